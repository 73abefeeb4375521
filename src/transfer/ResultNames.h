#pragma once
// One row of the catalogue of result names, the vocabulary the host maps:
// a name pattern as the host receives it, with its placeholders spelled out,
// and how, with which unit and when the entry is written. Each transfer
// describes its own rows beside its tables (streams, blocks, curves,
// components), so the catalogue and the transfers read the same data.
#include <string>
#include <string_view>
#include <vector>

#include "transfer/AttributeWriters.h"

namespace qxsim {

// A part of a pattern that stands for several texts. A number placeholder
// ("(n)", "(p)") has no choices: it stands for any item number from 1. A word
// placeholder ("{P}") names its choices and when each applies.
struct NamePlaceholder {
  std::string token;
  std::vector<std::string> choices;
  std::string meaning;
};

struct ResultNamePattern {
  std::string kind;         // "component", "stream" or "block"
  std::string objectClass;  // the class whose transfer writes it
  std::string logTag;       // the tag it is logged, and an error recovered, under
  std::string pattern;
  std::vector<NamePlaceholder> placeholders;
  std::string qualifier;    // what the entry's qualifier holds; "" for none
  std::string value;        // how the value is made
  std::string unit;         // the unit written
  std::string condition;    // when the entry is written
};

// The wording the transfers' descriptions share.
inline std::string ReadFromWords(std::string_view attribute) {
  return "read from " + std::string(attribute);
}
inline constexpr std::string_view kUnitAsRead = "as read";
inline constexpr std::string_view kPresentCondition = "the value is present";

// The unit of an entry a scalar writer adds: as read, or the mole-rate unit
// when the simulator names none for a mole rate.
inline std::string ScalarUnitWords(std::string_view attribute) {
  std::string unit(kUnitAsRead);
  if (TakesMoleRateUnit(attribute)) unit += "; " + std::string(kMoleRateUnit) + " when none";
  return unit;
}

}  // namespace qxsim
