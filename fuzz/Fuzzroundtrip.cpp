// The round-trip property: a stand-in database dumped through `qxsimread
// dump` (recording its trace into the log), the opening cut out of the log,
// and the cut dumped again (replay) give the same JSON.
//
// The database is the template in roundtrip/template.json (a flash, a pump
// and a side column with its trays, six components, a heat curve, a stream
// calculated on request) changed by the fuzz input, so nearly every input
// loads:
//   byte 0   a new identifier for stream S1 (feed, heat curve), 0: kept
//   byte 1   a new identifier for stream S27 (a column product), 0: kept
//   byte 2   faults to inject, one bit a row of kFaults
//   then     triples: a value's position (16 bits, modulo the number of
//            values) and what to do with it (null, leave it out, a value of
//            the same kind from a table)
// A single replays as a double (the recorded type 4 is read back as a
// double, as hosts expect), so a large single's text may differ while its
// value does not: findings/roundtrip-single-as-double-text, not reported.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTool.h"
#include "intake/TraceExtract.h"
#include "roundtrip/Template.h"

namespace {

using nlohmann::ordered_json;
using namespace qxsim::fuzz;

constexpr int64_t kIntegers[] = {0, 1, -1, 2, 3, 5, 100, 32767, -32768, 1000};
constexpr double kDoubles[] = {0.0,     -0.0,   1.0,          -1.0,         0.5,
                               1e-5,    1e-30,  1e30,         -1e35,        -1e36,
                               -9.9e34, 3.4e38, 1.17549435e-38, 123456789.125, 0.1,
                               1.0 / 3, 6.02214076e23, 1e-45, -2.5e-8,  99999.99995,
                               2.0e9,   -2111111111.0, 273.15, 1e15,  -0.001};
const char* const kTexts[] = {"",    " ",     "A&B",     "<x>",          "\"q\"",  "it's",
                              "a--b", "-->",  "Vorw\xC3\xA4rmer", "\t",  "x\r\ny", "  PAD  ",
                              "&amp;", "]]>", "<!--",    "SRK01",        "NRTL01", "S2",
                              "F1",   "+27",  "1d3",     "\xE2\x82\xAC 5", "x\x7Fy", "-"};
const char* const kIdentifiers[] = {"S&1",  "S<1>", "S\"1\"", " S1 ", "Vorw\xC3\xA4rmer", "S-1--",
                                    "s1",   "S 1",  "A'B",    "x>y",  "\xE6\xB5\x81\xE3\x82\x8C"};

// Injected faults, each a list and a fault of docs/database-format.md.
const char* const kFaults[][2] = {
    {"object", R"({"call": "GetAttribute", "class": "Stream", "id": "S1", "attribute": "Temperature"})"},
    {"database", R"({"call": "ActivateObject", "class": "SrDecProp", "id": "S1", "result": null})"},
    {"database", R"({"call": "CopyTrayToStream", "tray": 3, "result": false})"},
    {"database", R"({"call": "CalculateStreamProps", "stream": "S2", "times": 1})"},
    {"object", R"({"call": "GetAttribute", "class": "SideColumn", "attribute": "TrayTemperatures", "index": 2, "error": 1004})"},
    {"object", R"({"call": "UnitCount", "class": "Stream", "attribute": "TotalComposition"})"},
    {"object", R"({"call": "GetAttributeDataType", "class": "Flash", "attribute": "TempCalc"})"},
    {"object", R"({"call": "Status", "class": "SrDecProp", "result": 1})"},
};

template <class T, size_t N>
const T& pick(const T (&table)[N], uint8_t choice) {
  return table[choice % N];
}

// Where a value sits: an object's member or an array's element.
struct Slot {
  ordered_json* parent;
  std::string key;  // member name; "" for an element
  size_t index;     // element position
  ordered_json& value() const { return key.empty() ? (*parent)[index] : (*parent)[key]; }
};

// The values of the objects, trays and calculations, in document order. The
// template is ours and shallow, so a recursive walk is fine here.
void collect(ordered_json& node, std::vector<Slot>& slots) {
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (it->is_structured()) collect(*it, slots);
      else slots.push_back({&node, it.key(), 0});
    }
  } else if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i) {
      if (node[i].is_structured()) collect(node[i], slots);
      else slots.push_back({&node, "", i});
    }
  }
}

// Removes every discarded member and element below `node`.
void prune(ordered_json& node) {
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end();) {
      if (it->is_discarded()) {
        it = node.erase(it);
      } else {
        prune(*it);
        ++it;
      }
    }
  } else if (node.is_array()) {
    for (size_t i = node.size(); i-- > 0;) {
      if (node[i].is_discarded()) node.erase(i);
      else prune(node[i]);
    }
  }
}

ordered_json mutated(Choices& in) {
  ordered_json db = ordered_json::parse(kRoundTripTemplate);
  const uint8_t renameS1 = in.byte(), renameS27 = in.byte(), faults = in.byte();

  for (size_t f = 0; f < std::size(kFaults); ++f)
    if (faults & (1u << f)) db["faults"][kFaults[f][0]].push_back(ordered_json::parse(kFaults[f][1]));

  std::vector<Slot> slots;
  for (const char* part : {"classes", "trays", "calculated"}) collect(db[part], slots);
  while (!in.empty()) {
    const Slot& slot = slots[in.word() % slots.size()];
    const uint8_t op = in.byte();
    ordered_json& v = slot.value();
    if (op % 8 == 0) {
      v = nullptr;
    } else if (op % 8 == 1) {
      // Removed afterwards in one pass: an object's members sit in one
      // vector, so erasing one now would move the containers of later slots.
      v = ordered_json(ordered_json::value_t::discarded);
    } else if (v.is_number_integer()) {
      v = pick(kIntegers, op / 8);
    } else if (v.is_number() || v.is_null()) {
      v = pick(kDoubles, op / 8);
    } else if (v.is_string()) {
      v = pick(kTexts, op / 8);
    }
  }
  prune(db);

  if (renameS1) renameEverywhere(db, "S1", pick(kIdentifiers, static_cast<uint8_t>(renameS1 - 1)));
  if (renameS27) renameEverywhere(db, "S27", pick(kIdentifiers, static_cast<uint8_t>(renameS27 - 1)));
  return db;
}

// A number text read back as a single: the same number as `text` holds,
// within single precision.
bool sameSingle(const std::string& recorded, const std::string& replayed) {
  auto number = [](const std::string& text, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    out = std::strtod(begin, &end);
    return end != begin && *end == '\0';
  };
  double a = 0, b = 0;
  return number(recorded, a) && number(replayed, b) && static_cast<float>(a) == static_cast<float>(b);
}

// The two dumps differ only where a value recorded as a single (its text of
// 7 digits, in the exponent form from 1E+07 on) replays as a double with the
// text of a double: a replay fault saved as
// findings/roundtrip-single-as-double-text, not reported again.
bool differOnlyInSingleText(const ordered_json& recorded, const ordered_json& replayed) {
  if (recorded.type() != replayed.type()) return false;
  if (recorded.is_string())
    return recorded == replayed ||
           sameSingle(recorded.get_ref<const std::string&>(), replayed.get_ref<const std::string&>());
  if (recorded.is_array() || recorded.is_object()) {
    if (recorded.size() != replayed.size()) return false;
    auto a = recorded.begin();
    for (auto b = replayed.begin(); b != replayed.end(); ++a, ++b) {
      if (recorded.is_object() && a.key() != b.key()) return false;
      if (!differOnlyInSingleText(*a, *b)) return false;
    }
    return true;
  }
  return recorded == replayed;
}

std::string firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = a.rfind('\n', i) == std::string::npos ? 0 : a.rfind('\n', i) + 1;
  auto lineAt = [&](const std::string& s) { return s.substr(from, s.find('\n', i) - from); };
  return "recorded: " + lineAt(a) + "\nreplayed: " + lineAt(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Choices in(data, size);
  const ordered_json db = mutated(in);
  const std::string prz = writeFile("run.prz", db.dump(1));

  const auto recorded = dumpFile(prz);
  if (!recorded.opened) return 0;  // the change made a document the stand-in refuses
  const std::string recordedJson = renderChecked(recorded.result);

  const std::string log = readFile(tempFolder() + "/sim-qx.log");
  const auto cut = qxsim::intake::extractOpening(log);
  if (!cut.ok) fail("the recording cannot be cut out of its log: " + cut.error);
  if (cut.openings != 1) fail("one recording made " + std::to_string(cut.openings) + " openings");
  if (cut.closedHere || cut.droppedPartialLine) fail("the recording left its opening unclosed");

  const auto replayed = dumpFile(writeFile("run.xml", cut.document));
  if (!replayed.opened) fail("the recorded trace does not open");
  const std::string replayedJson = renderChecked(replayed.result);
  if (replayedJson != recordedJson && 
      !differOnlyInSingleText(ordered_json::parse(recordedJson), ordered_json::parse(replayedJson)))
    fail("the replay differs from the recording\n" + firstDifference(recordedJson, replayedJson));
  return 0;
}
