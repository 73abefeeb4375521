#pragma once
// The names of the composition passes of a stream's "Stream" object, in
// output order: which composition each pass reads and the word its entries
// are named with. Private to src/streams (StreamCompositions.cpp, the
// catalogue of result names) and its tests.
#include <array>
#include <string_view>

namespace qxsim {

struct CompositionPassNames {
  std::string_view attribute;  // the composition read; names the zero rows too
  std::string_view phaseWord;  // q: "Comp" + q + "RefName", q + "CompMoleRate", …
};

inline constexpr CompositionPassNames kBulkComposition = {"TotalComposition", "Bulk"};
inline constexpr CompositionPassNames kVaporComposition = {"VaporComposition", "Vapor"};
// Both liquids together; a single liquid's entries are named by the liquid
// prefix: prefix + kCompositionSuffix, and the prefix as the phase word.
inline constexpr CompositionPassNames kLiquidComposition = {"LiquidComposition", "Liquid"};
inline constexpr CompositionPassNames kSolidComposition = {"SolidComposition", "Solid"};

inline constexpr std::string_view kCompositionSuffix = "Composition";
// The reference entries of a composition: kReferenceWord + q + "RefName" / "DbName".
inline constexpr std::string_view kReferenceWord = "Comp";

}  // namespace qxsim
