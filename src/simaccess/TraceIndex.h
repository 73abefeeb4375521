#pragma once
// The replay index: built once over a loaded trace, it answers each lookup of
// a recorded call with the first matching element in document order, the
// same element the literal XPath query of the call selects
// (simaccess/ReplayOracle.h), in constant time instead of a walk over the
// whole document.
//
// Matching is by subset: an element matches when it is a Database or Object
// element with the call's Function and every attribute of the query with an
// equal value; any other attributes it carries (Return, ReturnType, the
// temporary object's tag for an untagged query, anything else) do not count.
// Every element is entered once for each query form it can answer (an
// element of a call that can be tagged answers the tagged and the untagged
// form), and only the first element per key in document order is kept, with
// the first one whose tag names no tray beside it (the fallback's answer).
//
// The index refers into the document's nodes: the document must stay
// unchanged and alive while the index is used. Not thread-safe for building;
// lookups on a built index may run concurrently.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "simaccess/TraceFormat.h"

namespace qxsim::trace {

class TraceIndex {
 public:
  // Why a document cannot be indexed: pugixml lets an element repeat an
  // attribute, which XML forbids and which would make the first match
  // ambiguous; such a document counts as ill-formed.
  struct BuildResult {
    bool ok = true;
    std::string description;  // "" when ok
    ptrdiff_t offset = 0;     // offset of the offending element in the input
  };

  // Replaces the index with one over `doc`, walking the tree iteratively (a
  // deeply nested document cannot exhaust the stack). On failure the index
  // is left empty.
  BuildResult Build(const pugi::xml_document& doc);

  void Clear();

  // The first element in document order that matches the query; an empty
  // node when none does (also for values holding NUL, which no element can).
  // With `trayFallback`, an untagged query answers only from elements whose
  // tag names no tray: no Column and TrayNo pair, or the no-tray tag
  // Column="" TrayNo="-1" (trace::NamesATray). That is the fallback of a
  // tagged call, which must not take another tray's element for its own.
  pugi::xml_node Find(const TraceQuery& query, bool trayFallback = false) const;

  // The same lookup with the texts replay needs: the element's Return and
  // ReturnType (nullptr when it has none). `found` is false on a miss.
  struct Answer {
    bool found = false;
    pugi::xml_node element;
    const char* returnText = nullptr;
    const char* returnType = nullptr;
  };
  Answer Lookup(const TraceQuery& query, bool trayFallback = false) const;

  size_t Entries() const { return entries_; }    // distinct keys held
  size_t Slots() const { return slots_.size(); }  // table size
  size_t MemoryBytes() const {
    return slots_.capacity() * sizeof(Slot) + arena_.capacity();
  }

 private:
  // Open addressing over distinct keys. Each key's first element and its
  // values are kept in the arena, so a lookup compares against compact
  // bytes and never walks the document:
  //   [element][Return][ReturnType] (pointers) of the first match, the same
  //   of the first match without a tag, then the values, each followed by
  //   NUL (parsed values hold none).
  struct Slot {
    uint64_t key = 0;    // hash of the query form; bit 0 is the tagged flag
    uint64_t entry = 0;  // arena offset + 1; 0 = empty
  };
  const char* findEntry(const TraceQuery& query) const;

  std::vector<Slot> slots_;
  std::vector<char> arena_;
  size_t entries_ = 0;
};

}  // namespace qxsim::trace
