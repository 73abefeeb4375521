#pragma once
// The replay index: built once over a loaded trace, it answers each lookup of
// a recorded call with the first matching element in document order, the
// same element the literal XPath query of the call selects
// (tests/support/ReplayOracle.h), in constant time instead of a walk over the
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
// Each key's entry holds its values and the answers of its first element.
// Beside the table, the index keeps the recorded order itself: the key of
// every form of every call, in document order, repeated calls included, so
// a replay that makes its calls in the order they were recorded finds each
// answer at the next place of that order instead of in the table.
//
// A key one of whose elements records a call the server refused (Error and
// Description in place of the answer) answers in recorded order instead: the
// n-th call of it through one cursor gets its n-th element, the last one
// repeating (only elements whose tag names no tray count for the fallback).
// Such keys keep every element's answer, gathered as the trace is read; only
// a key whose refusal comes after it was entered twice already needs its
// earlier elements again, from a second pass over the trace (a trace without
// one is read once).
//
// Each entry keeps its own copy of its first element's Return and ReturnType
// texts (and of its no-tray answer's), so the answers sit next to the key a
// replay compares, and an index scanned from the text (Scan) needs neither a
// document nor the text once built. An index built over a document also
// hands out the answering elements: that document must then stay unchanged
// and alive while the index is used. Not thread-safe for building; lookups
// on a built index may run concurrently, each with its own cursor.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "simaccess/EntryArena.h"
#include "simaccess/KeyTable.h"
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
  // deeply nested document cannot exhaust the stack). `expectedElements`, when
  // known (an upper bound on the document's elements), sets the table's
  // first size; it grows as it fills either way. On failure the index is left
  // empty.
  BuildResult Build(const pugi::xml_document& doc, size_t expectedElements = 0);

  // The same index read straight from a trace's text, without a document:
  // what Build gives over the document pugixml parses from `text` with the
  // replay's options, entry for entry (fuzz/Fuzzscan.cpp holds the two side
  // by side on any input). The text is read by the one tokenizer of trace
  // text (TraceTokenizer.h), and only the plain form the recorder writes is
  // taken: a declaration, comments, one root, elements with names and
  // attributes, values in either quote with the five named entities and
  // character references (decimal or hexadecimal, one that names no
  // character XML carries read as U+FFFD: AppendUnescaped), blanks and line
  // ends between the markup. Anything else — a reference the parser would
  // keep as it stands, a tab or line end inside a value, text, a CDATA
  // section, a document type, a repeated attribute, a NUL, a tag left open,
  // anything ill-formed — is declined: false, the index empty, and the
  // caller parses the document and builds over it, which keeps the parser's
  // own word on what the text holds. Answers then carry no element. The text
  // need not outlive the index.
  bool Scan(std::string_view text, size_t expectedElements = 0);
  // The same over a text handed over in pieces: `read` fills up to n bytes
  // and returns how many (0 at the end, less than 0 on an error, which
  // declines), into a buffer of about `piece` bytes that is used again for
  // each piece, so no part of a large text is held for long; `seen`, when
  // given, is shown each piece of whole lines before it goes. A reader of a
  // file therefore reads it once, into memory already at hand, and a file
  // cut short while it is read gives a torn text (declined), never a fault.
  // A text where a key first answers in recorded order at its third
  // element or later (see above) is read a second time, after
  // `rewind` (false, or none given, declines; so does a text that reads
  // back otherwise); `seen` is shown the first reading only.
  bool Scan(const std::function<ptrdiff_t(char*, size_t)>& read, size_t piece,
            size_t expectedElements = 0,
            const std::function<void(std::string_view)>& seen = {},
            const std::function<bool()>& rewind = {});

  void Clear();

  // The same lookup with the texts replay needs: the element's Return and
  // ReturnType, or, for a call the server refused, its Error and Description
  // (nullptr when it has none). `found` is false on a miss.
  struct Answer {
    bool found = false;
    pugi::xml_node element;
    const char* returnText = nullptr;
    const char* returnType = nullptr;
    const char* error = nullptr;
    const char* description = nullptr;
  };

  // Where one caller stands in the recorded order. Calls replay in the order
  // they were recorded, so the keys recorded right after the previous hit
  // are tried before the table; any key held answers with its first element
  // in document order, so the answer is the table's all the same. A call
  // answered by the table moves the cursor only forward, to just after the
  // key's first place: a call made out of order (a repeated or an unrecorded
  // one) leaves the cursor where the recorded order goes on.
  // It also counts the calls made of each key that answers in recorded
  // order. One per sequence of calls (a replay wrapper); not shared across
  // threads.
  struct Cursor {
    uint32_t next = 0;  // the place in the recorded order tried first
    // Calls made so far of each key in recorded order (its entry, and
    // whether through the fallback, in bit 0).
    std::unordered_map<uint64_t, uint32_t> inOrderCalls;
  };

  // The first element in document order that matches the query; an empty
  // node when none does (also for values holding NUL, which no element can).
  // Without a cursor a key in recorded order answers with its first element.
  // With `trayFallback`, an untagged query answers only from elements whose
  // tag names no tray: no Column and TrayNo pair, or the no-tray tag
  // Column="" TrayNo="-1" (trace::NamesATray). That is the fallback of a
  // tagged call, which must not take another tray's element for its own.
  pugi::xml_node Find(const TraceQuery& query, bool trayFallback = false) const;
  Answer Lookup(const TraceQuery& query, bool trayFallback = false) const;
  // The same over the caller's texts, allocating nothing; with a cursor, the
  // keys after its previous hit first (and the cursor moves to this hit).
  Answer Lookup(const QueryView& query, bool trayFallback = false,
                Cursor* cursor = nullptr) const;

  // Every key in the order entered with its answers, one line each (a key
  // in recorded order with each element's answer): equal texts for equal
  // indexes, whether built or scanned.
  std::string Describe() const;

  size_t Entries() const { return entries_; }    // distinct keys held
  size_t Slots() const { return table_.Size(); }  // table size
  size_t MemoryBytes() const;

 private:
  struct Entry;
  struct Recorded;
  struct NoTray;
  struct ElementFields;
  struct Pending;
  struct Batch;
  // A key in recorded order: each of its elements, in document order.
  struct InOrder {
    struct Recording {
      uint32_t place = 0;  // in the recorded order
      const pugi::xml_node_struct* element = nullptr;
      uint8_t flags = 0;  // which texts there are
      bool namesTray = false;
      std::string texts;  // those texts, each followed by NUL
    };
    std::vector<Recording> all;
    std::vector<uint32_t> noTray;  // of all, those whose tag names no tray
  };
  class Scanner;

  // First sizes of the table and the recorded order for a bound on the elements.
  void reserve(size_t expectedElements);
  bool newEntry(size_t valueBytes, Entry*& entry, uint32_t& ref);
  const Entry* at(uint32_t ref) const { return reinterpret_cast<const Entry*>(arena_.At(ref)); }
  uint32_t findEntry(const QueryView& query, uint64_t hash) const;
  uint32_t nextInOrder(const QueryView& query, Cursor& cursor) const;
  // The recording that answers this call of a key in recorded order (the
  // cursor counts it); nullptr when the key has none (for the fallback).
  [[gnu::noinline]] const InOrder::Recording* inOrderRecording(uint32_t ref, bool fallback,
                                                               Cursor* cursor) const;
  static bool prepare(const ElementFields& f, Op op, bool tagged, Pending& form);
  bool enter(const Pending& form);
  // One element's answer to a key in recorded order, at its place.
  static void record(InOrder& k, size_t place, const Pending& form);
  // The key's first element, from its entry: the key turned out to answer in
  // order at its second element.
  void recordFirst(uint32_t ref, const Entry& e);
  // The second pass: the form at the next place of the recorded order, kept
  // when its key answers in order; false when it is not the form entered
  // there (the text changed in between).
  bool gather(const Pending& form);
  // Before and after the second pass; false when it did not meet every place.
  void beginGathering();
  bool endGathering();
  bool enterBatch(Batch& batch);
  // Queues the forms of one element's call (none for an element that is no
  // call) and enters the queue when it is full; false when the index is full.
  bool enterElement(const ElementFields& f, std::string_view elementName,
                    Batch& batch);

  // Each distinct key's slot, naming its entry in the arena.
  KeyTable table_;
  // Entries in chunks that never move, in the order they were entered
  // (document order of their first elements).
  EntryArena arena_;
  size_t entries_ = 0;
  // The recorded order: the entry of each form entered, in document order.
  std::vector<uint32_t> order_;
  // Keys in recorded order: each one's elements (by entry), and whether some
  // key's earlier elements were not kept, so a second pass must gather them.
  std::unordered_map<uint32_t, InOrder> inOrder_;
  bool regather_ = false;
  bool gathering_ = false;
  size_t gatherPlace_ = 0;
};

}  // namespace qxsim::trace
