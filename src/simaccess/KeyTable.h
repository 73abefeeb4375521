#pragma once
// The replay index's hash table: open addressing over distinct keys, each
// slot 8 bytes, 32 bits of its key's hash and the reference of the key's
// entry (EntryArena; 0 = empty). A slot's place comes from those 32 bits, so
// the table doubles without looking at an entry, and the bits above the
// table's size tell most other keys apart before an entry is read. The
// table never holds the keys: the caller says whether the entry a slot
// names holds the one looked for. Also the hash of a key's texts.
// Not thread-safe for changes; lookups may run concurrently.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Simd.h"

namespace qxsim::trace {

// The hash of a key: a seed (its kind) and its texts in order, added one by
// one. Inline: every element of a trace is hashed once for each form.
class KeyHasher {
 public:
  explicit KeyHasher(uint64_t seed) : h_(mix(seed)) {}
  void Add(std::string_view text) { h_ = mix(h_ ^ bytesHash(text)); }
  uint64_t Value() const { return h_; }

 private:
  static uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  }
  // The bytes of a text, eight at a time.
  static uint64_t bytesHash(std::string_view v) {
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

  uint64_t h_;
};

class KeyTable {
 public:
  struct Slot {
    uint32_t check = 0;
    uint32_t ref = 0;
  };

  // An empty table sized for about `keys` keys (it grows as it fills).
  void Reset(size_t keys);
  void Clear();

  // The reference of the key with this hash for which `holds(ref)` is true;
  // 0 when none.
  template <class Holds>
  uint32_t Find(uint64_t hash, Holds&& holds) const {
    const uint32_t check = checkOf(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t i = check & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.ref) return 0;
      if (s.check == check && holds(s.ref)) return s.ref;
    }
  }

  // The slot of the key with this hash for which `holds(ref)` is true, or
  // the empty slot where it goes (its ref 0: the caller fills it in with
  // Fill). The table first grows when one more key would fill it too far;
  // `keys` is how many it holds.
  template <class Holds>
  Slot& Probe(uint64_t hash, size_t keys, Holds&& holds) {
    if ((keys + 1) * 10 > slots_.size() * kLoadTenths) grow();
    const uint32_t check = checkOf(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t i = check & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.ref || (s.check == check && holds(s.ref))) return s;
    }
  }
  static void Fill(Slot& s, uint64_t hash, uint32_t ref) { s = {checkOf(hash), ref}; }

  // The first slot a hash is looked for at, fetched ahead of its use; the
  // reference it holds when its check is the hash's (else 0), for the
  // caller to fetch the entry too.
  void Prefetch(uint64_t hash) const { simd::Prefetch(&slots_[checkOf(hash) & (slots_.size() - 1)]); }
  uint32_t HomeRef(uint64_t hash) const {
    const Slot& s = slots_[checkOf(hash) & (slots_.size() - 1)];
    return s.ref && s.check == checkOf(hash) ? s.ref : 0;
  }

  size_t Size() const { return slots_.size(); }
  size_t MemoryBytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  // At most this full before it doubles (tenths).
  static constexpr size_t kLoadTenths = 7;
  static constexpr size_t kMinSlots = 1024;

  static uint32_t checkOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  void grow();

  std::vector<Slot> slots_;
};

}  // namespace qxsim::trace
