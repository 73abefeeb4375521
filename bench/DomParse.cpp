// The yardstick of `trace stats`: the same file parsed into a pugixml DOM
// (as replay loads a trace), then its elements counted.
//
// usage: bench_dom_parse FILE
#include <iostream>
#include <pugixml.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_dom_parse FILE\n";
    return 2;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_file(argv[1], pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    std::cerr << argv[1] << ": " << r.description() << " at offset " << r.offset << '\n';
    return 1;
  }
  unsigned long long elements = 0;
  for (pugi::xml_node opening : doc.children())
    for (pugi::xml_node e = opening.first_child(); e; e = e.next_sibling()) ++elements;
  std::cout << elements << " elements\n";
  return 0;
}
