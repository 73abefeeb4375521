#pragma once
// The literal lookup of a recorded call: one XPath 1.0 query over the whole
// trace, first match in document order, as the trace format defines replay.
// It walks the document on every call, far too slow for replay itself; the
// tests and benchmarks hold the replay index (TraceIndex) against it.
//
//   //Database[@Function="op" and @ClassName="c" and …]
//   //Object[@Function="op" and @ClassName="c" and @Name="id" and (tag) and …]
//
// Values are written as XPath literals: "…", or '…' when the value holds a
// double quote, or concat() of pieces when it holds both quote kinds, so any
// value can be asked for. A second form passes the values as variables
// (pugi::xpath_variable_set), which needs no quoting at all.
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "simaccess/TraceFormat.h"

namespace qxsim::trace {

inline std::string XPathLiteral(std::string_view v) {
  auto quoted = [](std::string& out, std::string_view piece, char q) {
    out += q;
    out += piece;
    out += q;
  };
  std::string out;
  if (v.find('"') == std::string_view::npos) {
    quoted(out, v, '"');
  } else if (v.find('\'') == std::string_view::npos) {
    quoted(out, v, '\'');
  } else {
    out += "concat(";
    size_t start = 0;
    for (;;) {
      const size_t q = v.find('"', start);
      quoted(out, v.substr(start, q == std::string_view::npos ? q : q - start), '"');
      if (q == std::string_view::npos) break;
      out += ", '\"', ";
      start = q + 1;
    }
    out += ')';
  }
  return out;
}

// The query text with the values spliced in as literals; `trayFallback`
// leaves out the elements whose tag names a tray (the ones with the no-tray
// tag Column="" TrayNo="-1" stay).
inline std::string OracleQueryText(const TraceQuery& q, bool trayFallback = false) {
  const OpShape& shape = Shape(q.op);
  const QueryNames names = NamesOf(q.op, q.tagged && shape.taggable);
  std::string x = "//";
  x += ElementName(shape.element);
  x += "[@Function=";
  x += XPathLiteral(shape.function);
  for (size_t i = 0; i < names.count && i < q.count; ++i) {
    x += " and @";
    x += names.names[i];
    x += '=';
    x += XPathLiteral(q.values[i]);
  }
  if (trayFallback) {
    x += " and (not(@Column and @TrayNo) or (@Column=";
    x += XPathLiteral(kNoTrayColumn);
    x += " and @TrayNo=";
    x += XPathLiteral(kNoTrayNoText);
    x += "))";
  }
  x += "]";
  return x;
}

// First matching element by the literal query; empty when none.
inline pugi::xml_node OracleFind(const pugi::xml_document& doc, const TraceQuery& q,
                                 bool trayFallback = false) {
  const std::string text = OracleQueryText(q, trayFallback);
  return doc.select_node(text.c_str()).node();
}

// The same lookup with the values bound as XPath variables $v0, $v1, ….
inline pugi::xml_node OracleFindWithVariables(const pugi::xml_document& doc,
                                              const TraceQuery& q) {
  const OpShape& shape = Shape(q.op);
  const QueryNames names = NamesOf(q.op, q.tagged && shape.taggable);
  pugi::xpath_variable_set vars;
  vars.set("fn", std::string(shape.function).c_str());
  std::string x = "//";
  x += ElementName(shape.element);
  x += "[@Function=$fn";
  for (size_t i = 0; i < names.count && i < q.count; ++i) {
    std::string var = "v";
    var += std::to_string(i);
    vars.set(var.c_str(), q.values[i].c_str());
    x += " and @";
    x += names.names[i];
    x += "=$";
    x += var;
  }
  x += "]";
  return doc.select_node(x.c_str(), &vars).node();
}

// What replay answers for a call on the document: the tagged form first,
// then the untagged one among the elements whose tag names no tray.
inline pugi::xml_node OracleFindWithFallback(const pugi::xml_document& doc, const TraceQuery& q) {
  if (!q.tagged) return OracleFind(doc, q);
  if (pugi::xml_node n = OracleFind(doc, q)) return n;
  return OracleFind(doc, WithoutTag(q), true);
}

}  // namespace qxsim::trace
