/*
 * Copies a host result set into plain records that tests can compare, print on failure or reduce
 * to their names, keeping the set's order throughout.
 */
#pragma once
// Result entries read back from a host result set, for comparing against
// expected lists in tests.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "interfaces/HostLibrary.h"

namespace qxsim::testing {

struct Entry {
  std::string name, value, units, qualifier;
  friend bool operator==(const Entry&, const Entry&) = default;
  // Prints the brace form used in expected lists, without escaping quotes inside the values.
  friend std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{\"" << e.name << "\", \"" << e.value << "\", \"" << e.units << "\", \""
              << e.qualifier << "\"}";
  }
};

inline std::vector<Entry> entriesOf(const IResultSet& results) {
  std::vector<Entry> out;
  // Item() counts from 1, so Count() itself is the last index.
  for (int32_t i = 1; i <= results.Count(); ++i) {
    const auto item = results.Item(i);
    out.push_back({item->Name(), item->Value(), item->Units(), item->Qualifier()});
  }
  return out;
}

inline std::vector<std::string> namesOf(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.name);
  return out;
}

}  // namespace qxsim::testing
