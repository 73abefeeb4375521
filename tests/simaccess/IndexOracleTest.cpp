// The replay index against the literal XPath lookup on generated traces:
// for every recorded call, its tagged and untagged forms, near misses and
// plain misses, both give the same element (or none), and the wrapper's
// answer (tag first, then untagged) is the oracle's.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "SimAccessFixture.h"
#include "support/TraceGenerator.h"
#include "support/ReplayOracle.h"
#include "simaccess/ReplayValue.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/TraceIndex.h"

namespace qxsim::testing {
namespace {

using trace::Element;
using trace::TraceQuery;

std::string Describe(const TraceQuery& q) { return trace::OracleQueryText(q); }

std::string Outcome(const std::function<Variant()>& f) {
  try {
    const Variant v = f();
    return std::to_string(v.typeCode()) + ":" + v.toText();
  } catch (const AutomationError& e) {
    return "error " + std::to_string(e.number());
  }
}

// A generated trace as older and newer recorders leave it: the first tray of
// every column with the no-tray tag (as every tray of a trace written before
// trays were tagged), and some activations of the temporary stream with a
// tray's tag.
std::string WithOlderAndDatabaseTags(std::string text) {
  static const std::regex firstTray(R"(Column="C[0-9]+" TrayNo="1" )");
  text = std::regex_replace(text, firstTray, R"(Column="" TrayNo="-1" )");
  const std::string activation = R"(Name="TMPSTRM" Return = )";
  size_t n = 0;
  for (size_t p = text.find(activation); p != std::string::npos; p = text.find(activation, p + 1))
    if (n++ % 3 == 0) text.insert(p + 15, R"(Column="C1" TrayNo="2" )");
  return text;
}

// Every lookup the replay of a trace can make, and more.
std::vector<TraceQuery> QueriesFor(const tracegen::Trace& t, uint64_t seed) {
  std::vector<TraceQuery> qs;
  for (const TraceQuery& q : t.recorded) {
    qs.push_back(q);
    if (trace::Shape(q.op).taggable) {
      if (q.tagged) {
        qs.push_back(trace::WithoutTag(q));
        TraceQuery other = q;
        other.values[3] += "0";  // a tray never recorded
        qs.push_back(other);
      } else {
        qs.push_back(trace::WithTag(q, "C1", 1));
        qs.push_back(trace::WithTag(q, "C1", 2));
        qs.push_back(trace::WithTag(q, trace::kNoTrayColumn, trace::kNoTrayNo));
      }
    }
    TraceQuery near = q;
    if (near.count > 0) near.values[near.count - 1] += "x";
    qs.push_back(near);
  }
  for (TraceQuery& q : tracegen::MissQueries(300, seed)) qs.push_back(std::move(q));
  return qs;
}

struct GenCase {
  size_t elements;
  uint64_t seed;
  bool awkward;
};
void PrintTo(const GenCase& c, std::ostream* os) {
  *os << c.elements << " elements, seed " << c.seed << (c.awkward ? ", awkward text" : "");
}

class IndexAgreesWithOracle : public TraceFixture,
                              public ::testing::WithParamInterface<GenCase> {};

TEST_P(IndexAgreesWithOracle, OnEveryQuery) {
  tracegen::Options o;
  o.elements = GetParam().elements;
  o.seed = GetParam().seed;
  o.awkwardText = GetParam().awkward;
  o.objects = 60;  // few objects: many repeated calls
  o.attributes = 40;
  const tracegen::Trace t = tracegen::Generate(o);
  const std::string text = GetParam().seed % 2 ? WithOlderAndDatabaseTags(t.text) : t.text;
  if (GetParam().seed % 2) {
    EXPECT_NE(text.find(R"(Name="TMPSTRM" Column="" TrayNo="-1" )"), std::string::npos);
    EXPECT_NE(text.find(R"(Name="TMPSTRM" Column="C1" TrayNo="2" Return = )"), std::string::npos);
  }
  WriteFile("gen.xml", text);

  auto db = std::make_shared<SimDatabase>();
  db->SetDebug(true);
  ASSERT_TRUE(db->OpenFile(Path("gen"))) << LogText();
  const pugi::xml_document& doc = *db->XmlDOM();
  trace::TraceIndex index;
  ASSERT_TRUE(index.Build(doc).ok);
  // The wrapper read the text without a document: the same keys and answers.
  trace::TraceIndex scanned;
  // Character references included: the scan decodes them as the parser does.
  ASSERT_TRUE(scanned.Scan(text)) << "a recorded trace is read straight from its text";
  EXPECT_EQ(scanned.Describe(), index.Describe());

  const std::vector<TraceQuery> queries = QueriesFor(t, o.seed);
  size_t hits = 0, mismatches = 0;
  std::set<std::string> distinct;
  for (const TraceQuery& q : queries) {
    const pugi::xml_node byIndex = index.Find(q);
    const pugi::xml_node byXPath = trace::OracleFind(doc, q);
    const pugi::xml_node byVariables = trace::OracleFindWithVariables(doc, q);
    hits += byXPath ? 1 : 0;
    if (byIndex != byXPath || byVariables != byXPath) {
      if (++mismatches <= 5)
        ADD_FAILURE() << Describe(q) << "\n index at " << (byIndex ? byIndex.offset_debug() : -1)
                      << ", XPath at " << (byXPath ? byXPath.offset_debug() : -1)
                      << ", variables at " << (byVariables ? byVariables.offset_debug() : -1);
    }
    if (trace::Shape(q.op).taggable && !q.tagged &&
        index.Find(q, true) != trace::OracleFind(doc, q, true) && ++mismatches <= 5)
      ADD_FAILURE() << Describe(q) << "\n differs among the elements that name no tray";
    if (trace::Shape(q.op).taggable) {
      const std::string wrapper = Outcome([&] { return db->ReplayObjectCall(q); });
      const std::string oracle =
          Outcome([&] { return trace::ReturnValue(q.op, trace::OracleFindWithFallback(doc, q)); });
      if (wrapper != oracle && ++mismatches <= 5)
        ADD_FAILURE() << Describe(q) << "\n wrapper " << wrapper << ", oracle " << oracle;
    }
  }
  for (const TraceQuery& q : t.recorded) distinct.insert(Describe(q));
  EXPECT_EQ(mismatches, 0u) << "of " << queries.size() << " queries";
  // Not vacuous: recorded calls are found, and some were recorded twice.
  EXPECT_GE(hits, t.recorded.size());
  EXPECT_LT(distinct.size(), t.recorded.size());
}

// Replay asks in recorded order and tries the keys after its previous hit
// first: that must give the table's answer whatever the order, also for a
// repeated call (whose answer stands far back), a near miss between two hits,
// the fallback form, and with a table that had to grow from a small start.
TEST_P(IndexAgreesWithOracle, ThroughACursorInAnyOrder) {
  tracegen::Options o;
  o.elements = GetParam().elements;
  o.seed = GetParam().seed;
  o.awkwardText = GetParam().awkward;
  o.objects = 60;
  o.attributes = 40;
  const tracegen::Trace t = tracegen::Generate(o);
  const std::string text = GetParam().seed % 2 ? WithOlderAndDatabaseTags(t.text) : t.text;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
  trace::TraceIndex sized, grown;
  ASSERT_TRUE(sized.Build(doc, 4 * t.elements).ok);
  ASSERT_TRUE(grown.Build(doc, 1).ok);
  EXPECT_EQ(sized.Entries(), grown.Entries());
  EXPECT_LT(sized.Entries(), t.elements) << "repeated calls share a key";

  auto same = [](const trace::TraceIndex::Answer& a, const trace::TraceIndex::Answer& b) {
    return a.found == b.found && a.element == b.element && a.returnText == b.returnText &&
           a.returnType == b.returnType;
  };
  const std::vector<TraceQuery> mixed = QueriesFor(t, o.seed);
  size_t mismatches = 0, asked = 0;
  for (const std::vector<TraceQuery>* order : {&t.recorded, &mixed}) {
    for (const trace::TraceIndex* index : {&sized, &grown}) {
      trace::TraceIndex::Cursor cursor;
      for (const TraceQuery& q : *order) {
        for (bool fallback : {false, true}) {
          ++asked;
          const auto byCursor = index->Lookup(trace::QueryView(q), fallback, &cursor);
          const auto byTable = index->Lookup(q, fallback);
          if (!same(byCursor, byTable) && ++mismatches <= 5)
            ADD_FAILURE() << Describe(q) << (fallback ? " (fallback)" : "")
                          << ": the cursor found another answer than the table";
          // The fallback is a form of untagged lookups only.
          if (index == &sized && (!fallback || !q.tagged) &&
              byTable.element != trace::OracleFind(doc, q, fallback) && ++mismatches <= 5)
            ADD_FAILURE() << Describe(q) << (fallback ? " (fallback)" : "")
                          << ": the table differs from the oracle";
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << asked << " lookups";
}

INSTANTIATE_TEST_SUITE_P(Traces, IndexAgreesWithOracle,
                         ::testing::Values(GenCase{800, 1, false}, GenCase{800, 2, false},
                                           GenCase{800, 3, true}, GenCase{800, 4, true},
                                           GenCase{2000, 5, false}, GenCase{2000, 6, true}),
                         [](const auto& tc) {
                           std::string name = "n";
                           name += std::to_string(tc.param.elements);
                           name += "_seed";
                           name += std::to_string(tc.param.seed);
                           name += tc.param.awkward ? "_awkward" : "_plain";
                           return name;
                         });

TEST(TraceGenerator, HasTheShapeOfARecordedRun) {
  tracegen::Options o;
  o.elements = 20000;
  const tracegen::Trace t = tracegen::Generate(o);
  EXPECT_EQ(t.elements, o.elements);
  EXPECT_EQ(t.recorded.size(), o.elements);
  const double objectShare = static_cast<double>(t.objectElements) / static_cast<double>(t.elements);
  EXPECT_GT(objectShare, 0.80);
  EXPECT_LT(objectShare, 0.90);
  EXPECT_GT(t.taggedElements, 0u);
  EXPECT_GT(t.commentBlocks, t.elements / 4);
  EXPECT_EQ(t.text, tracegen::Generate(o).text) << "the same seed gives the same trace";

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(t.text.data(), t.text.size(), pugi::parse_default,
                              pugi::encoding_utf8));
  size_t elements = 0;
  for (pugi::xml_node n : doc.child("SimFile").children()) elements += n ? 1 : 0;
  EXPECT_EQ(elements, t.elements);
}

TEST(TraceIndexWalk, DeeplyNestedDocumentNeedsNoRecursion) {
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  text += R"(<Database Function="GetObjectCount" ClassName="Deep" Return="1"/>)";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(text.data(), text.size()));
  trace::TraceIndex index, scanned;
  ASSERT_TRUE(index.Build(doc).ok);
  EXPECT_TRUE(index.Find(trace::DatabaseQuery(trace::Op::GetObjectCount, {"Deep"})));
  ASSERT_TRUE(scanned.Scan(text));
  EXPECT_EQ(scanned.Describe(), index.Describe());
}

}  // namespace
}  // namespace qxsim::testing
