// Text from the server never changes the structure of the log. A stand-in
// database (the round-trip template) gets arbitrary texts as a stream
// identifier, a component name, a block identifier, the run name and
// description and an attribute value; it is recorded through `qxsimread
// dump`, and then:
//   - the log holds exactly one opening, closed, which `trace list` and the
//     cut agree on, and the cut needs no repair;
//   - the cut, replayed, dumps what the recording dumped (a NUL, which the
//     trace writes as U+FFFD, compared as U+FFFD).
//
// The input is read as up to six texts, in the order above, each a length
// byte (modulo 48) and that many units:
//   0x00-0x1F   that control character (NUL, CR, LF among them)
//   0x20-0x7F   that ASCII character (a quote and a backslash among them)
//   0x80-0x8F   a code point of the BMP from the next two bytes, surrogates
//               included: written as a JSON escape, a lone half reads as U+FFFD
//   0x90-0x9F   a code point above the BMP: the low four bits and two bytes
//   0xA0-0xFF   a piece from kPieces: the log's and XML's own marks, trace
//               lines, line ends, escapes of the one-line comment form
// A text the input does not reach keeps the template's. An input that names
// an object or a component as another one of the template is named (ASCII
// case folded, as the reader's collections fold it) is passed over: a
// database holds no two alike.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTool.h"
#include "intake/TraceExtract.h"
#include "roundtrip/Template.h"
#include "simserver/SimServer.h"

namespace {

using nlohmann::ordered_json;
using namespace qxsim::fuzz;

// JSON string contents, as they stand between the quotes.
const char* const kPieces[] = {
    "<SimFile ",
    R"(<SimFile Filename=\"forged.prz\" Version=\"10.2\">)",
    "</SimFile>",
    "-->",
    "--",
    "<!--",
    "]]>",
    "<![CDATA[",
    R"(\\)",
    R"(\r\n)",
    R"(\n)",
    R"(\r)",
    R"(\u0000)",
    R"(\ud800)",
    R"(\udfff)",
    R"(\ud83d\ude00)",
    R"(\r\n<Object Function=\"GetAttribute\" ClassName=\"Title\" Name=\"1\" PropName=\"InProject\" Return=\"FORGED RUN\" ReturnType=\"8\"/>\r\n)",
    R"(\r\n     -->\r\n<SimFile Filename=\"forged.prz\">\r\n<!--\r\n     )",
    "&amp;",
    "&#0;",
    R"(&#x1F;)",
    R"(\\n)",
    R"(\\x01)",
    R"(\\\\)",
    R"(\")",
    R"(\t)",
    R"(\uffff)",
    R"(\ufffe)",
    R"(\u0085)",
    R"(\u2028)",
    R"(\u00e9)",
    "     Error:",
};

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
}

// One text of the input, as the contents of a JSON string.
std::string textOf(Choices& in) {
  std::string out;
  for (int units = in.byte() % 48; units > 0 && !in.empty(); --units) {
    const uint8_t b = in.byte();
    if (b < 0x20 || b == 0x7F) {
      appendEscape(out, b);
    } else if (b < 0x7F) {
      if (b == '"' || b == '\\') out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x90) {
      appendEscape(out, in.word());
    } else if (b < 0xA0) {
      const unsigned cp = 0x10000u + ((static_cast<unsigned>(b & 0x0F) << 16) | in.word());
      appendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
      appendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += kPieces[(b - 0xA0) % std::size(kPieces)];
    }
  }
  return out;
}

// What the JSON string contents read as, lone surrogates as the stand-in
// reads them.
std::string decoded(std::string json) {
  json = "\"" + json + "\"";
  qxsim::simserver::replaceLoneSurrogates(json);
  return ordered_json::parse(json).get<std::string>();
}

bool sameFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The names of the template's other objects and components that a text in
// each slot must not repeat.
const std::vector<std::vector<std::string>> kOthers = {
    {"S2", "S3", "S4", "S8", "S26", "S27"},
    {"ETHANE", "PROPANE", "NBUTANE", "WATER", "HYDROGEN"},
    {"P1", "T2"},
};

// The database, with each text the input reaches in its place: a marker
// first, replaced in the document's text by the JSON string, since a lone
// surrogate escape has no UTF-8 form to hold in the tree. "" when the input
// names two things alike.
std::string database(Choices& in) {
  ordered_json db = ordered_json::parse(kRoundTripTemplate);
  std::vector<std::string> texts;
  for (int slot = 0; slot < 6 && !in.empty(); ++slot) {
    const std::string marker = "@@qxsim-text-" + std::to_string(slot) + "@@";
    texts.push_back(textOf(in));
    if (static_cast<size_t>(slot) < kOthers.size())
      for (const std::string& other : kOthers[static_cast<size_t>(slot)])
        if (sameFolded(decoded(texts.back()), other)) return "";
    // Taken anew each time: a rename makes the whole tree anew.
    ordered_json& classes = db["classes"];
    switch (slot) {
      case 0: renameEverywhere(db, "S1", marker); break;
      case 1: classes["CompIn"]["1"]["ComponentNameIn"] = marker; break;
      case 2: renameEverywhere(db, "F1", marker); break;
      case 3: classes["Title"]["1"]["InProject"] = marker; break;
      case 4: classes["Title"]["1"]["InDesc1"] = marker; break;
      default: classes["StreamIn"]["S2"]["StreamName"] = marker; break;
    }
  }
  std::string text = db.dump(1);
  for (size_t slot = 0; slot < texts.size(); ++slot) {
    const std::string marker = "\"@@qxsim-text-" + std::to_string(slot) + "@@\"";
    const std::string value = "\"" + texts[slot] + "\"";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
      text.replace(at, marker.size(), value);
  }
  return text;
}

// A NUL of the recording as the trace writes it.
void nulAsReplacement(ordered_json& node) {
  if (node.is_string()) {
    std::string& s = node.get_ref<std::string&>();
    for (size_t at = s.find('\0'); at != std::string::npos; at = s.find('\0', at + 3))
      s.replace(at, 1, "\xEF\xBF\xBD");
  } else if (node.is_structured()) {
    for (auto& child : node) nulAsReplacement(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Choices in(data, size);
  const std::string text = database(in);
  if (text.empty()) return 0;
  const std::string prz = writeFile("run.prz", text);

  const auto recorded = dumpFile(prz);
  if (!recorded.opened) fail("the database with the input's texts does not open");
  ordered_json recordedJson = ordered_json::parse(renderChecked(recorded.result));
  nulAsReplacement(recordedJson);

  const std::string log = readFile(tempFolder() + "/sim-qx.log");
  const auto listing = qxsim::intake::listOpenings(log);
  if (listing.openings.size() != 1)
    fail("trace list finds " + std::to_string(listing.openings.size()) + " openings in one recording");
  if (!listing.openings.front().complete) fail("trace list finds the one opening unclosed");
  const auto cut = qxsim::intake::extractOpening(log);
  if (!cut.ok) fail("the recording cannot be cut out of its log: " + cut.error);
  if (cut.openings != 1) fail("the cut finds " + std::to_string(cut.openings) + " openings in one recording");
  if (cut.closedHere || cut.droppedPartialLine) fail("the cut finds the opening unclosed or torn");
  if (cut.repair.any())
    fail("the cut repaired " + std::to_string(cut.repair.repaired.size()) + " lines and dropped " +
         std::to_string(cut.repair.dropped.size()));

  const auto replayed = dumpFile(writeFile("run.xml", cut.document));
  if (!replayed.opened) fail("the recorded trace does not open");
  const ordered_json replayedJson = ordered_json::parse(renderChecked(replayed.result));
  if (replayedJson != recordedJson)
    fail("the replay differs from the recording\nrecorded: " + recordedJson.dump() +
         "\nreplayed: " + replayedJson.dump());
  return 0;
}
