// Writes a synthetic diagnostic log of about SIZE megabytes for the
// `trace stats` benchmark: openings of generated traces one after another
// (each one as recording writes it, escapes and comment blocks included),
// with groups of access-error blocks in each, as a support case's log has.
//
// usage: bench_make_trace_log SIZE_MB OUT.log
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "support/TraceGenerator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bench_make_trace_log SIZE_MB OUT.log\n";
    return 2;
  }
  const unsigned long long target = std::strtoull(argv[1], nullptr, 10) << 20;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "cannot write " << argv[2] << '\n';
    return 1;
  }
  // Errors of the kind a user sends in: one attribute on a class, over and over.
  const auto errorBlock = [](const std::string& attribute, const std::string& id, const std::string& cls) {
    std::string block = "<!--\r\n     Error: The attribute (";
    block += attribute + ") for object " + id + " defined on " + cls + " can not be accessed\r\n     -->\r\n";
    return block;
  };
  unsigned long long written = 0, elements = 0;
  for (uint64_t seed = 1; written < target; ++seed) {
    qxsim::tracegen::Options o;
    o.elements = 200000;
    o.seed = seed;
    o.awkwardText = seed % 2 == 0;
    std::string text = qxsim::tracegen::Generate(o).text;
    elements += o.elements;
    const size_t close = text.rfind("</SimFile>");
    std::string errors;
    for (int i = 0; i < 40; ++i) errors += errorBlock("TrayLiquidMoleFracs", std::string("C").append(std::to_string(i % 3 + 1)), "COLUMN");
    for (int i = 0; i < 7; ++i) errors += errorBlock("BulkViscosity", std::string("S").append(std::to_string(i)), "SRBULKPROP");
    text.insert(close, errors);
    out << text;
    written += text.size();
  }
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << '\n';
    return 1;
  }
  std::cout << written << " bytes, " << elements << " elements\n";
  return 0;
}
