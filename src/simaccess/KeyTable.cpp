#include "simaccess/KeyTable.h"

#include <cstring>

namespace qxsim::trace {

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// The bytes of a text, eight at a time; the hasher mixes the result in.
uint64_t bytesHash(std::string_view v) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ v.size();
  const char* p = v.data();
  size_t n = v.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  if (n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

KeyHasher::KeyHasher(uint64_t seed) : h_(mix(seed)) {}

void KeyHasher::Add(std::string_view text) { h_ = mix(h_ ^ bytesHash(text)); }

void KeyTable::Reset(size_t keys) {
  size_t n = kMinSlots;
  while (n * kLoadTenths < keys * 10) n *= 2;
  slots_.assign(n, Slot{});
}

void KeyTable::Clear() { std::vector<Slot>().swap(slots_); }

void KeyTable::grow() {
  std::vector<Slot> bigger(slots_.size() * 2);
  const size_t mask = bigger.size() - 1;
  for (const Slot& s : slots_) {
    if (!s.ref) continue;
    size_t i = s.check & mask;
    while (bigger[i].ref) i = (i + 1) & mask;
    bigger[i] = s;
  }
  slots_.swap(bigger);
}

}  // namespace qxsim::trace
