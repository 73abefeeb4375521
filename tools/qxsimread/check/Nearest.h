#pragma once
// What `trace check` knows of a loaded trace besides the replay's own index:
// the call elements in document order, their line numbers, and, for a call
// that found no recorded element, the recorded elements nearest to it.
//
// Everything here refers into the document's nodes: the document must stay
// alive and unchanged while these are used. One thread at a time.
#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "simaccess/TraceFormat.h"

namespace qxsim::check {

// A Database or Object element of a Function this system calls, with what
// the check reads of it, taken in one pass over its attributes: the values
// under the names of its operation's fullest form (the tagged one, where
// there is one) and its answer, nullptr where it lacks one (of a name given
// twice, the first, as the document's own look-up finds). A value that is
// there is a view with a place (data() not nullptr), "" included.
struct CallElement {
  pugi::xml_node node;
  trace::Op op;
  std::array<std::string_view, trace::kMaxQueryValues> values{};
  const char* returned = nullptr;
  const char* returnType = nullptr;
  const char* error = nullptr;
  const char* description = nullptr;
};

// The call elements of a document in document order (walked iteratively).
std::vector<CallElement> CallElements(const pugi::xml_document& doc);

// The query form an element answers exactly: with its tag when its
// operation takes one and it carries both Column and TrayNo, else without.
// nullopt when it lacks one of the form's attributes. OwnForm holds the
// values as they stand in the document, with a hash of the whole form.
struct OwnForm {
  trace::Op op;
  bool tagged = false;
  uint8_t count = 0;
  std::array<std::string_view, trace::kMaxQueryValues> values;
  uint64_t hash = 0;
  bool operator==(const OwnForm& o) const;  // the same form and values
};
std::optional<OwnForm> OwnFormOf(const CallElement& e);
std::optional<trace::TraceQuery> OwnQuery(const CallElement& e);

// The line (1-based) on which each element begins in the text the document
// was parsed from. The parser leaves no trustworthy line breaks in its own
// buffer (it decodes values in place), so the lines are counted over that
// text itself, read on the first question. 0 when the element is not found
// where its offset points (another text, or one whose NUL references were
// replaced before parsing, which moves the offsets after them).
class LineMap {
 public:
  // The text at `path`, read when a line is first asked for.
  explicit LineMap(std::string path) : path_(std::move(path)) {}
  // The text given. When it was made from another file line by line (an
  // opening cut out of a log), `origin` holds that file's line of each of
  // its lines, and the lines given out are that file's (0 for a line that
  // stands for none).
  static LineMap OfText(std::string text, std::vector<size_t> origin = {});
  size_t LineOf(pugi::xml_node element);
  // The line of a byte offset in the text (1-based).
  size_t LineAt(size_t offset);
  // The text itself ("" when it could not be read).
  const std::string& Text();

 private:
  void load();
  std::string path_;
  bool loaded_ = false;
  std::string text_;
  std::vector<size_t> breaks_;  // offsets of the line feeds
  std::vector<size_t> origin_;
};

// One attribute in which a recorded element differs from the call.
struct Difference {
  std::string attribute;
  std::string asked;
  std::optional<std::string> recorded;  // nullopt: the element lacks it
};

struct NearElement {
  pugi::xml_node node;
  std::vector<Difference> differences;  // in the order of the call's attributes
  // The element's Return is there but "": it would answer with nothing.
  bool emptyReturn = false;
};

// The recorded elements nearest to a call. Nearest means, in this order:
// fewest attributes that differ (a tag's Column and TrayNo count as one);
// the less telling attribute differs (Index, then PropName, then the tray,
// then the identifier, then the class); the closer value (whole numbers by
// distance, texts by edits); a Return that is not empty; the earlier
// element. Of the `most` kept, the best of each way of differing (the set of
// attributes that differ) come first, so another attribute of the object and
// the same attribute of another object both show; the rest are the next
// nearest. They are given nearest first.
//
// Candidates are the elements that differ in one attribute (or in the tag
// alone, for a tagged call); when there are none, every element of the same
// operation and first value (the class, for most calls). Each such set is
// scored whole when it is small; of a larger one, the elements whose
// differing value sorts nearest the asked one (whole numbers by value, then
// texts in byte order), so the work per miss stays bounded however often the
// trace repeats a call's shape. Of the last resort, the earliest in document
// order. The tables of an operation are built on its first miss (each
// element's attributes read once), so a replay that misses nothing pays
// nothing for them.
class NearestIndex {
 public:
  explicit NearestIndex(const std::vector<CallElement>& calls) : calls_(calls) {}
  std::vector<NearElement> Find(const trace::TraceQuery& call, size_t most = 3);
  // Builds the tables of these operations now, side by side (one thread for
  // each, up to a few); Find then builds nothing for them.
  void Prepare(const std::vector<trace::Op>& ops);

 private:
  struct Entry {
    uint64_t key;
    uint32_t member;  // the element's place among its operation's elements
    bool operator<(const Entry& o) const { return key < o.key || (key == o.key && member < o.member); }
  };
  // A value's place in the order a large set is searched in: whole numbers
  // by value before texts in byte order; then the element.
  struct Ordered {
    bool text;
    long long number;
    std::string_view value;
    uint32_t member;
    bool operator<(const Ordered& o) const;
  };
  struct Tables {
    std::vector<uint32_t> calls;  // the operation's elements, in document order
    // Sorted by key, each key's entries in document order; `starts` gives
    // where the keys of each value of their top bits begin.
    std::vector<Entry> entries;
    std::vector<uint32_t> starts;
    // Of a large key (by its first entry), its elements in the order of the
    // value they differ in from the key's calls.
    std::unordered_map<uint32_t, std::vector<Ordered>> valueOrder;
  };
  Tables& tablesOf(trace::Op op);
  void collect(Tables& t, uint64_t key, std::optional<size_t> field, std::string_view asked,
               std::vector<uint32_t>& into);

  const std::vector<CallElement>& calls_;
  std::array<std::optional<Tables>, trace::kOpCount> tables_;
};

// The element as one line of text, as the trace holds it (escaped).
std::string ElementText(pugi::xml_node element);

// A call as Function and its query attributes: GetAttribute ClassName="…" ….
std::string CallText(const trace::TraceQuery& call);

}  // namespace qxsim::check
