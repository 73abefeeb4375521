#pragma once
// Synthetic call traces of realistic shape, for the replay benchmarks and the
// index-against-oracle tests.
//
// A trace is one opening as the recording wrappers write it: the SimFile
// line, the run data's object counts and names, then object visits (the
// ObjectExists and ActivateObject of ClassHasResults and the writers' call
// patterns: GetAttributeDataType, Status, GetAttribute, GetAttributeUOM,
// Status; vectors with UnitCount and indexed reads), with the writers'
// comment blocks between the elements, and now and then a column's trays
// through the temporary stream "TMPSTRM" (CreateObject, CopyTrayToStream,
// CalculateStreamProps, tagged elements; some written without the tag, as
// older traces are). About 85% of the elements are Object elements, over a
// few hundred objects and attributes; values read again later differ from
// the first reading, so only the first match gives the recorded answer.
//
// Lines are made by the trace writer's own functions (simaccess/
// TraceFormat.h), so the generated text is exactly the recorded format. The
// same seed gives the same trace.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Variant.h"
#include "simaccess/TraceFormat.h"
#include "transfer/Log.h"

namespace qxsim::tracegen {

struct Options {
  size_t elements = 10000;   // Database and Object elements to write
  uint64_t seed = 1;
  size_t objects = 300;      // distinct object identifiers
  size_t attributes = 200;   // distinct attribute names
  bool comments = true;      // the writers' comment blocks between elements
  bool awkwardText = false;  // names and values holding " ' < > & and control characters
  // Recorded calls kept as queries: 0 keeps every one, otherwise a uniform
  // sample of that many.
  size_t sampleQueries = 0;
};

struct Trace {
  std::string text;  // the document, CR LF line ends
  size_t elements = 0;
  size_t objectElements = 0;
  size_t taggedElements = 0;
  size_t commentBlocks = 0;
  std::vector<trace::TraceQuery> recorded;  // lookups of recorded calls
};

namespace detail {

using trace::Op;
using trace::TraceQuery;

struct ObjectRef {
  std::string className;
  std::string id;
};

class Generator {
 public:
  explicit Generator(const Options& o) : opt_(o), rng_(o.seed) {
    out_.text.reserve(opt_.elements * 190 + 256);
    makePools();
  }

  Trace run() {
    line(trace::SimFileOpenLine(pick(fileNames())));
    runData();
    while (!full()) {
      const unsigned r = below(1000);
      if (r < 12) columnSection();
      else if (r < 110 && !history_.empty()) repeatRead();
      else visit();
    }
    line(std::string(trace::kSimFileCloseLine));
    return std::move(out_);
  }

 private:
  const Options& opt_;
  std::mt19937_64 rng_;
  Trace out_;
  std::vector<ObjectRef> objects_;
  std::vector<std::string> attributes_;
  size_t seen_ = 0;  // recorded calls offered to the sample

  struct Read {
    size_t object;
    size_t attribute;
  };
  std::vector<Read> history_;

  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  bool chance(unsigned perThousand) { return below(1000) < perThousand; }
  template <class V>
  const typename V::value_type& pick(const V& v) {
    return v[below(static_cast<unsigned>(v.size()))];
  }
  bool full() const { return out_.elements >= opt_.elements; }

  static std::vector<std::string> fileNames() {
    return {"C:\\Runs\\plant.pr1", "/data/runs/refinery.prz", "run.xml"};
  }

  std::string awkward(std::string base) {
    if (!opt_.awkwardText || !chance(150)) return base;
    static const char* const kInserts[] = {"\"", "'", "<", ">", "&", "&amp;", "\t", "\n",
                                           "\r", "\"'", "]", "=", "\xE9", " ", "$v0"};
    base.insert(below(static_cast<unsigned>(base.size() + 1)), kInserts[below(15)]);
    return base;
  }

  void makePools() {
    static const char* const kClasses[] = {"Stream", "SrBulkProp", "SrVapProp", "SrLiqProp",
                                           "Flash", "Column", "HeatExchanger", "Pump",
                                           "Compressor", "Valve", "Mixer", "Splitter"};
    static const char* const kPrefix[] = {"S", "S", "S", "S", "F", "C", "E", "P",
                                          "K", "V", "M", "X"};
    for (size_t i = 0; i < opt_.objects; ++i) {
      const size_t c = i % 12;
      objects_.push_back({kClasses[c], awkward(kPrefix[c] + std::to_string(i / 12 + 1))});
    }
    static const char* const kNames[] = {
        "Temperature", "Pressure", "VapFrac", "MoleRate", "MassRate", "Enthalpy",
        "Entropy", "MolWeight", "Density", "Viscosity", "ThermalCond", "SurfTension",
        "CompMoleFrac", "CompMoleRate", "StdLiqVolRate", "Duty", "PressDrop", "Head",
        "Efficiency", "Work", "TrayTemperature", "TrayPressure", "VapMoleRate",
        "LiqMoleRate", "Cp", "Cv", "Zfactor", "ThermoMethod", "Description", "PhaseFlag"};
    for (size_t i = 0; i < opt_.attributes; ++i) {
      std::string n = i < 30 ? kNames[i] : kNames[i % 30] + std::to_string(i / 30);
      attributes_.push_back(awkward(std::move(n)));
    }
  }

  void line(const std::string& l) {
    out_.text += l;
    out_.text += "\r\n";
  }

  void comment(const std::string& text) {
    if (!opt_.comments) return;
    out_.text += "<!--\r\n     ";
    out_.text += CommentSafe(text);
    out_.text += "\r\n     -->\r\n";
    ++out_.commentBlocks;
  }

  void keep(const TraceQuery& q) {
    ++seen_;
    if (opt_.sampleQueries == 0) {
      out_.recorded.push_back(q);
    } else if (out_.recorded.size() < opt_.sampleQueries) {
      out_.recorded.push_back(q);
    } else {
      const uint64_t j = rng_() % seen_;
      if (j < opt_.sampleQueries) out_.recorded[j] = q;
    }
  }

  void database(const TraceQuery& q, const std::string& ret) {
    if (full()) return;
    line(trace::DatabaseLine(q, ret));
    ++out_.elements;
    keep(q);
  }

  // An object call, tagged when `tag` is set.
  void object(const TraceQuery& q, const std::string& ret, int type) {
    if (full()) return;
    line(trace::ObjectLine(q, ret, type));
    ++out_.elements;
    ++out_.objectElements;
    if (q.tagged) ++out_.taggedElements;
    keep(q);
  }

  struct Value {
    std::string text;
    int type;
    std::string dataType;
  };

  Value value() {
    const unsigned r = below(100);
    const double x = static_cast<double>(rng_() % 2000000) / 97.0 - 3000.0;
    if (r < 60) return {plainText(Variant(x)), 5, "DOUBLE"};
    if (r < 70) return {plainText(Variant(static_cast<float>(x))), 4, "REAL"};
    if (r < 80) return {std::to_string(static_cast<int>(rng_() % 60000) - 30000), 2, "INTEGER"};
    if (r < 84) return {std::to_string(static_cast<int64_t>(rng_() % 4000000000ULL) - 2000000000), 3,
                        "INTEGER"};
    if (r < 94) return {awkward("SRK" + std::to_string(rng_() % 40)), 8, "STRING"};
    if (r < 97) return {"", 0, "DOUBLE"};
    return {chance(500) ? "True" : "False", 11, "INTEGER"};
  }

  std::string unit() {
    static const char* const kUnits[] = {"TEMP", "PRES", "MRAT", "ENTH", "", "DENS", "VISC",
                                         "MASS", "DUTY", ""};
    return kUnits[below(10)];
  }

  void status(const ObjectRef& o, const std::string& tagCol, int16_t tray) {
    object(tagged(trace::ObjectQuery(Op::Status, o.className, o.id, {}), tagCol, tray), "0", 2);
  }

  TraceQuery tagged(TraceQuery q, const std::string& col, int16_t tray) {
    return col.empty() ? q : trace::WithTag(q, col, tray);
  }

  // One attribute read in WriteScalarAttribute's pattern, or a vector.
  void read(const ObjectRef& o, const std::string& a, const std::string& col = "",
            int16_t tray = -1) {
    const Value v = value();
    const std::string tag = o.className;
    object(tagged(trace::ObjectQuery(Op::GetAttributeDataType, o.className, o.id, {a}), col, tray),
           v.dataType, 8);
    status(o, col, tray);
    if (chance(100)) {  // a vector attribute
      const int n = 1 + static_cast<int>(below(6));
      object(tagged(trace::ObjectQuery(Op::UnitCount, o.className, o.id, {a}), col, tray),
             std::to_string(n), 2);
      for (int i = 0; i < n; ++i) {
        const Value e = value();
        object(tagged(trace::ObjectQuery(Op::GetAttribute, o.className, o.id,
                                         {a, std::to_string(i)}),
                      col, tray),
               e.text, e.type);
        if (!e.text.empty()) {
          const std::string u = unit();
          object(tagged(trace::ObjectQuery(Op::GetAttributeUOM, o.className, o.id, {a}), col,
                        tray),
                 u, 8);
          comment("WriteVectorAttribute: " + tag + "::" + a + "(" + std::to_string(i + 1) +
                  ") = " + e.text + " (" + u + ")");
        }
      }
      status(o, col, tray);
      return;
    }
    object(tagged(trace::ObjectQuery(Op::GetAttribute, o.className, o.id, {a, "-1"}), col, tray),
           v.text, v.type);
    if (v.text.empty()) {
      comment("WriteScalarAttribute: " + tag + "::" + a + " is EMPTY (" + v.dataType + ")");
    } else {
      const std::string u = unit();
      object(tagged(trace::ObjectQuery(Op::GetAttributeUOM, o.className, o.id, {a}), col, tray),
             u, 8);
      comment("WriteScalarAttribute " + tag + "::" + a + " = " + v.text + " (" + u + ")");
      comment("WriteScalarAttribute - after StringizeValue...");
      comment("WriteScalarAttribute - set dbname");
    }
    status(o, col, tray);
  }

  void runData() {
    static const char* const kClasses[] = {"Stream", "Flash", "Column", "Component"};
    for (const char* c : kClasses) {
      const size_t n = std::min<size_t>(objects_.size() / 12, 40);
      database(trace::DatabaseQuery(Op::GetObjectCount, {c}), std::to_string(n));
      for (size_t i = 0; i < n; ++i) {
        std::string name(1, c[0]);
        name += std::to_string(i + 1);
        database(trace::DatabaseQuery(Op::GetObjectNames, {c, std::to_string(i)}), name);
      }
    }
  }

  void visit() {
    const size_t oi = below(static_cast<unsigned>(objects_.size()));
    const ObjectRef& o = objects_[oi];
    const bool exists = !chance(80);
    database(trace::DatabaseQuery(Op::ObjectExists, {o.className, o.id}),
             exists ? "True" : "False");
    if (!exists) {
      comment("ClassHasResults: " + o.className + "(" + o.id + ") = False");
      return;
    }
    database(trace::DatabaseQuery(Op::ActivateObject, {o.className, o.id}), "True");
    status(o, "", -1);
    comment("ClassHasResults: " + o.className + "(" + o.id + ") = True");
    const unsigned reads = 1 + below(4);
    for (unsigned k = 0; k < reads && !full(); ++k) {
      const size_t ai = below(static_cast<unsigned>(attributes_.size()));
      history_.push_back({oi, ai});
      read(o, attributes_[ai]);
    }
  }

  // The same attribute read again later: a new value, which replay never
  // gives back.
  void repeatRead() {
    const Read& r = pick(history_);
    const ObjectRef o = objects_[r.object];
    database(trace::DatabaseQuery(Op::ActivateObject, {o.className, o.id}), "True");
    read(o, attributes_[r.attribute]);
  }

  void columnSection() {
    std::string col = "C";
    col += std::to_string(1 + below(6));
    const bool taggedTrace = !chance(300);  // some traces predate the tag
    database(trace::DatabaseQuery(Op::CreateObject, {"Stream", "TMPSTRM"}), "True");
    const int trays = 2 + static_cast<int>(below(10));
    for (int t = 1; t <= trays && !full(); ++t) {
      const auto tray = static_cast<int16_t>(t);
      database(trace::DatabaseQuery(Op::CopyTrayToStream,
                                    {col, std::to_string(t), "1", "0", "0", "TMPSTRM"}),
               "True");
      database(trace::DatabaseQuery(Op::CalculateStreamProps, {"TMPSTRM"}), "True");
      for (const char* cls : {"SrBulkProp", "SrVapProp"}) {
        const ObjectRef p{cls, "TMPSTRM"};
        database(trace::DatabaseQuery(Op::ActivateObject, {cls, "TMPSTRM"}), "True");
        for (int k = 0; k < 2; ++k)
          read(p, attributes_[below(static_cast<unsigned>(std::min<size_t>(attributes_.size(), 30)))],
               taggedTrace ? col : "", tray);
      }
    }
  }
};

}  // namespace detail

inline Trace Generate(const Options& options) { return detail::Generator(options).run(); }

// Lookups that no generated trace holds: unknown identifiers, attributes and
// indices, and tags of trays never recorded, for every operation.
inline std::vector<trace::TraceQuery> MissQueries(size_t n, uint64_t seed) {
  using trace::Op;
  std::mt19937_64 rng(seed);
  std::vector<trace::TraceQuery> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(rng() % 100000);
    switch (i % 8) {
      case 0: out.push_back(trace::DatabaseQuery(Op::GetObjectCount, {"NoClass" + k})); break;
      case 1: out.push_back(trace::DatabaseQuery(Op::ObjectExists, {"Stream", "Q" + k})); break;
      case 2: out.push_back(trace::DatabaseQuery(Op::GetObjectNames, {"Stream", "9" + k})); break;
      case 3:
        out.push_back(trace::ObjectQuery(Op::GetAttribute, "Stream", "S1", {"Nope" + k, "-1"}));
        break;
      case 4: out.push_back(trace::ObjectQuery(Op::Status, "Stream", "Q" + k, {})); break;
      case 5:
        out.push_back(trace::WithTag(
            trace::ObjectQuery(Op::GetAttributeUOM, "SrBulkProp", "TMPSTRM", {"Temperature"}),
            "C9" + k, 99));
        break;
      case 6:
        out.push_back(trace::DatabaseQuery(Op::CopyTrayToStream,
                                           {"C1", "999", "1", "0", "0", "T" + k}));
        break;
      default:
        out.push_back(trace::ObjectQuery(Op::GetAttribute, "Stream", "S1", {"Temperature", "7" + k}));
    }
  }
  return out;
}

}  // namespace qxsim::tracegen
