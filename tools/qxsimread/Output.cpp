#include "qxsimread/Output.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

namespace qxsim::tool {

namespace {

using Json = nlohmann::ordered_json;

Json entriesJson(const std::vector<Entry>& entries) {
  Json list = Json::array();
  for (const auto& e : entries) {
    Json j = Json::object();
    j["name"] = e.name;
    j["value"] = e.value;
    j["units"] = e.units;
    j["qualifier"] = e.qualifier;
    list.push_back(std::move(j));
  }
  return list;
}

Json textList(const std::vector<std::string>& items) {
  Json list = Json::array();
  for (const auto& s : items) list.push_back(s);
  return list;
}

// Width of a text as a terminal shows it: UTF-8 continuation bytes take no
// column of their own.
size_t columns(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A cell on one line: line breaks and tabs would tear the table apart.
std::string cell(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

void rstrip(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

template <size_t N>
void appendAligned(std::string& out, const std::vector<std::array<std::string, N>>& rows) {
  std::array<size_t, N> width{};
  for (const auto& r : rows)
    for (size_t i = 0; i < N; ++i) width[i] = std::max(width[i], columns(r[i]));
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < N; ++i) {
      line += r[i];
      if (i + 1 < N) line.append(width[i] - columns(r[i]) + 2, ' ');
    }
    rstrip(line);
    out += line;
    out += '\n';
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += cell(s);
  }
  return out;
}

}  // namespace

std::string toJson(const DumpResult& r) {
  Json doc = Json::object();
  doc["file"] = r.file;
  doc["run"] = Json::object();
  doc["run"]["name"] = r.run.name;
  doc["run"]["date"] = r.run.date;
  doc["run"]["description"] = r.run.description;

  Json components = Json::array();
  for (const auto& c : r.components) {
    Json j = Json::object();
    j["name"] = c.name;
    j["libraryId"] = c.libraryId;
    j["results"] = entriesJson(c.results);
    components.push_back(std::move(j));
  }
  doc["components"] = std::move(components);

  Json streams = Json::array();
  for (const auto& s : r.streams) {
    Json j = Json::object();
    j["id"] = s.id;
    j["results"] = entriesJson(s.results);
    streams.push_back(std::move(j));
  }
  doc["streams"] = std::move(streams);

  Json blocks = Json::array();
  for (const auto& b : r.blocks) {
    Json j = Json::object();
    j["id"] = b.id;
    j["class"] = b.blockClass;
    j["results"] = entriesJson(b.results);
    j["feeds"] = textList(b.feeds);
    j["products"] = textList(b.products);
    blocks.push_back(std::move(j));
  }
  doc["blocks"] = std::move(blocks);

  // Results are 8-bit text in the simulator's code page; replacing what is
  // not UTF-8 keeps the output valid JSON instead of failing the dump.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string toCsv(const DumpResult& r) {
  std::string out = "kind,id,name,value,units,qualifier\r\n";
  auto rows = [&](const char* kind, const std::string& id, const std::vector<Entry>& entries) {
    for (const auto& e : entries) {
      out += kind;
      for (const std::string* f : {&id, &e.name, &e.value, &e.units, &e.qualifier}) {
        out += ',';
        out += csvField(*f);
      }
      out += "\r\n";
    }
  };
  for (const auto& c : r.components) rows("component", c.name, c.results);
  for (const auto& s : r.streams) rows("stream", s.id, s.results);
  for (const auto& b : r.blocks) rows("block", b.id, b.results);
  return out;
}

std::string toTable(const DumpResult& r) {
  std::string out;
  appendAligned<2>(out, {{"File", cell(r.file)},
                         {"Run", cell(r.run.name)},
                         {"Date", cell(r.run.date)},
                         {"Description", cell(r.run.description)}});

  std::vector<std::array<std::string, 6>> rows{{"KIND", "ID", "NAME", "VALUE", "UNITS", "QUALIFIER"}};
  auto add = [&](const char* kind, const std::string& id, const std::vector<Entry>& entries) {
    if (entries.empty()) rows.push_back({kind, cell(id), "(no results)", "", "", ""});
    for (const auto& e : entries)
      rows.push_back({kind, cell(id), cell(e.name), cell(e.value), cell(e.units), cell(e.qualifier)});
  };
  for (const auto& c : r.components) add("component", c.name, c.results);
  for (const auto& s : r.streams) add("stream", s.id, s.results);
  for (const auto& b : r.blocks) add("block", b.id, b.results);
  if (rows.size() > 1) {
    out += '\n';
    appendAligned<6>(out, rows);
  }

  if (!r.blocks.empty()) {
    std::vector<std::array<std::string, 4>> conn{{"BLOCK", "CLASS", "FEEDS", "PRODUCTS"}};
    for (const auto& b : r.blocks)
      conn.push_back({cell(b.id), cell(b.blockClass), joined(b.feeds), joined(b.products)});
    out += '\n';
    appendAligned<4>(out, conn);
  }
  return out;
}

std::string render(const DumpResult& result, OutputFormat format) {
  switch (format) {
    case OutputFormat::Csv:
      return toCsv(result);
    case OutputFormat::Table:
      return toTable(result);
    case OutputFormat::Json:
      break;
  }
  return toJson(result);
}

}  // namespace qxsim::tool
