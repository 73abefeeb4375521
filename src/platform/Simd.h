#pragma once
// Byte searches over text, sixteen bytes at a time where the target has the
// vector instructions for it (SSE2: every x86_64 compiler defines __SSE2__,
// an i686 one only when told to), one at a time otherwise. The choice is the
// compiler's macro, not the operating system: both paths give the same
// answer on every input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qxsim::simd {

#if defined(__SSE2__)
namespace detail {
// The position of the lowest set bit of a non-zero 16-bit mask.
inline unsigned lowestBit(int bits) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(bits)));
#else
  unsigned n = 0;
  while (!((bits >> n) & 1)) ++n;
  return n;
#endif
}
}  // namespace detail
#endif

// The first byte from `p` on that may end an attribute value's plain run: a
// quote of either kind, '&', '<' or a control character (0x00-0x1F); `end`
// when none comes.
inline const char* FirstValueStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\''), amp = _mm_set1_epi8('&'),
                lt = _mm_set1_epi8('<'), control = _mm_set1_epi8(0x1f);
  for (; end - p >= 16; p += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(c, dq), _mm_cmpeq_epi8(c, sq));
    const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(c, amp), _mm_cmpeq_epi8(c, lt));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(c, control), c);
    const int bits = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, markup), controls));
    if (bits) return p + detail::lowestBit(bits);
  }
#endif
  for (; p < end; ++p) {
    const auto u = static_cast<unsigned char>(*p);
    if (u < 0x20 || u == '"' || u == '\'' || u == '&' || u == '<') break;
  }
  return p;
}

// The first `c` or NUL from `p` on; `end` when neither comes.
inline const char* FirstOfOrNul(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c), nul = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int bits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, wanted), _mm_cmpeq_epi8(b, nul)));
    if (bits) return p + detail::lowestBit(bits);
  }
#endif
  while (p < end && *p != c && *p != '\0') ++p;
  return p;
}

// Where `needle` first stands whole from `p` on; `end` when nowhere. Its
// first and last bytes are compared sixteen places at a time and the rest
// only where both match, so a needle whose first byte begins every line
// ("<SimFile" in a trace) costs no call per line.
inline const char* Find(const char* p, const char* end, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0) return p;
  if (static_cast<size_t>(end - p) < n) return end;
  if (n == 1) {
    const void* at = std::memchr(p, needle[0], static_cast<size_t>(end - p));
    return at ? static_cast<const char*>(at) : end;
  }
  const char* const last = end - n;  // the last place it can begin
  const char head = needle[0], tail = needle[n - 1];
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(head), lastByte = _mm_set1_epi8(tail);
  const auto pairs = [&](const char* at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n - 1));
    return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte));
  };
  // The places of sixteen where both bytes match, compared whole.
  const auto whole = [&](const char* at, int bits) -> const char* {
    for (; bits; bits &= bits - 1) {
      const char* const candidate = at + detail::lowestBit(bits);
      if (std::memcmp(candidate + 1, needle.data() + 1, n - 2) == 0) return candidate;
    }
    return nullptr;
  };
  // Sixty-four places a round (nearly every round of a long text matches
  // nowhere), the sixteen of a round that does looked at one by one.
  for (; last - p >= 63; p += 64) {
    const __m128i m0 = pairs(p), m1 = pairs(p + 16), m2 = pairs(p + 32), m3 = pairs(p + 48);
    if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3)))) continue;
    const __m128i m[4] = {m0, m1, m2, m3};
    for (int i = 0; i < 4; ++i)
      if (const char* at = whole(p + 16 * i, _mm_movemask_epi8(m[i]))) return at;
  }
  for (; last - p >= 15; p += 16)
    if (const char* at = whole(p, _mm_movemask_epi8(pairs(p)))) return at;
#endif
  for (; p <= last; ++p)
    if (*p == head && p[n - 1] == tail && std::memcmp(p + 1, needle.data() + 1, n - 2) == 0) return p;
  return end;
}

// Of the 64 bytes from `p` on: bit i set where p[i] is `c`; the bits of the
// bytes at or above 0x80 are or'ed into `high`. For finding every line of a
// text, and whether it is ASCII, in one sweep.
inline uint64_t Mask64(const char* p, char c, uint64_t& high) {
  uint64_t bits = 0, top = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (int i = 0; i < 4; ++i) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, wanted)))) << (16 * i);
    top |= static_cast<unsigned>(_mm_movemask_epi8(b));
  }
#else
  for (int i = 0; i < 64; ++i) {
    bits |= static_cast<uint64_t>(p[i] == c) << i;
    top |= static_cast<unsigned char>(p[i]) >> 7;
  }
#endif
  high |= top;
  return bits;
}

// A bit for every `c` among the 64 bytes from `p` on (bit i: p[i]); all 64
// must be readable. A pass over a whole piece takes its lines 64 bytes at a
// time this way, and visits only the bits.
inline uint64_t ByteMask64(const char* p, char c) {
  uint64_t high = 0;  // left unread: the compiler drops its sweep
  return Mask64(p, c, high);
}

// The position of the lowest set bit of a non-zero mask.
inline unsigned LowestBit64(uint64_t bits) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(bits));
#else
  unsigned n = 0;
  while (!((bits >> n) & 1)) ++n;
  return n;
#endif
}

// The first byte from `p` on that is one of `a`, `b`, `c`, `d`; `end` when
// none comes.
inline const char* FirstOfFour(const char* p, const char* end, char a, char b, char c, char d) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c),
                vd = _mm_set1_epi8(d);
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb));
    const __m128i cd = _mm_or_si128(_mm_cmpeq_epi8(x, vc), _mm_cmpeq_epi8(x, vd));
    const int bits = _mm_movemask_epi8(_mm_or_si128(ab, cd));
    if (bits) return p + detail::lowestBit(bits);
  }
#endif
  while (p < end && *p != a && *p != b && *p != c && *p != d) ++p;
  return p;
}

// Fetches the cache line at `p` ahead of its use; nothing where the compiler
// has no way to ask.
inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace qxsim::simd
