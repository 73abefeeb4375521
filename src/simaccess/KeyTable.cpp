#include "simaccess/KeyTable.h"

namespace qxsim::trace {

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
