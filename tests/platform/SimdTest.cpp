// The byte searches give the first byte a one-at-a-time reading gives, on
// every place of a stop across the sixteen-byte steps and on every byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/Simd.h"

namespace qxsim::simd {
namespace {

TEST(Simd, FindsTheFirstStopWhereverItStands) {
  const auto valueStop = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\'' || c == '&' || c == '<'; };
  for (int c = 0; c < 256; ++c) {
    for (size_t at : {0, 1, 15, 16, 17, 31, 33, 40}) {
      std::string text(41, 'a');
      text[at] = static_cast<char>(c);
      const char* begin = text.data();
      const char* end = begin + text.size();
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_EQ(FirstValueStop(begin, end) - begin, valueStop(u) ? static_cast<ptrdiff_t>(at) : 41)
          << "byte " << c << " at " << at;
      EXPECT_EQ(FirstOfOrNul(begin, end, '-') - begin, c == '-' || c == 0 ? static_cast<ptrdiff_t>(at) : 41)
          << "byte " << c << " at " << at;
    }
  }
}

}  // namespace
}  // namespace qxsim::simd
