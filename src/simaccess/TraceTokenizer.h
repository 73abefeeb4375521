#pragma once
// The one tokenizer of trace text: every reader of a trace or a log — the
// replay index's scan, `trace stats`, the repair's line classification —
// splits the text into units of markup here, so they cannot disagree on
// what an element, an attribute or a reference is.
//
// It reads a text it is handed whole (a piece of a file made of whole
// lines, or one line) and gives one unit at a time: text between markup
// (only when it holds more than blanks), a start tag and its attributes one
// at a time, an end tag, a comment, a declaration. Names are XML's (letters,
// '_', ':' and 8-bit bytes to begin; digits, '-' and '.' too after that);
// blanks are ' ', tab, LF and CR. An attribute's value is handed out raw,
// as it stands between its quotes, with what it holds (references, tabs and
// line ends, NUL) so each consumer decides what it takes; AppendUnescaped
// (TraceFormat.h) is its one unescaping.
//
// What it cannot read — a '<' that begins no markup, a tag the text ends
// inside, something in a tag that is no attribute, a '<' in a value, an end
// tag that is not one — stops it: the unit is kUnreadable with its fault,
// and the Reporter, when there is one, is told where. The consumer decides
// what that means: the scan declines the text, the statistics count the line
// as malformed, the repair rewrites it. Nothing is allocated; the views
// point into the text, which must outlive them. Not for sharing between
// threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Simd.h"

namespace qxsim::trace {

namespace token {
inline constexpr uint8_t kBlank = 1;      // ' ' \t \n \r
inline constexpr uint8_t kNameStart = 2;  // letters, '_', ':', 8-bit bytes
inline constexpr uint8_t kNameChar = 4;   // those, digits, '-', '.'
inline constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (char c : {' ', '\t', '\n', '\r'}) t[static_cast<uint8_t>(c)] |= kBlank;
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
                       c >= 0x80;
    if (start) t[static_cast<size_t>(c)] |= kNameStart | kNameChar;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') t[static_cast<size_t>(c)] |= kNameChar;
  }
  return t;
}();
inline bool Is(char c, uint8_t k) { return (kClasses[static_cast<uint8_t>(c)] & k) != 0; }
}  // namespace token

// Why a unit cannot be read.
enum class TokenFault : uint8_t {
  kNone,
  kNoName,            // a '<' that begins no element, comment or declaration
  kTagUnfinished,     // the text ends inside a tag, between its attributes
  kSlashInTag,        // a '/' not followed by '>'
  kNoBlank,           // two attributes not set apart by blanks
  kNotAttribute,      // no name, or no '=' after it
  kNoQuotedValue,     // '=' and no quote after it
  kValueUnfinished,   // the text ends inside a value
  kLtInValue,         // a '<' inside a value
  kBadEndTag,         // "</" not followed by a name, blanks and '>'
  kDeclarationUnfinished,  // "<?" without its "?>"
};

// One attribute as written.
struct AttributeView {
  std::string_view name;
  std::string_view raw;  // between the quotes, references as written
  // What the value holds (kHolds… bits).
  uint8_t holds = 0;
};
inline constexpr uint8_t kHoldsReference = 1;  // an '&'
inline constexpr uint8_t kHoldsLineBreak = 2;  // a tab, LF or CR, which a parser makes blanks
inline constexpr uint8_t kHoldsNul = 4;

class TraceTokenizer {
 public:
  enum class Unit : uint8_t {
    kEnd,          // no more text
    kText,         // text between markup holding more than blanks: Text()
    kStartTag,     // Name(); then NextAttribute() up to its end, SelfClosing()
    kEndTag,       // Name()
    kComment,      // Text() between "<!--" and "-->"; Closed() whether the "-->" came
    kDeclaration,  // Text() between "<?" and "?>"
    kUnreadable,   // Fault(); the tokenizer reads no further
  };

  // Told of each unit that cannot be read: its offset in the text and why.
  class Reporter {
   public:
    virtual ~Reporter() = default;
    virtual void Unreadable(size_t offset, TokenFault fault) = 0;
  };

  explicit TraceTokenizer(std::string_view text, Reporter* reporter = nullptr)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), reporter_(reporter) {}

  // The next unit; the attributes of a start tag not read yet are read
  // over first (and can make it kUnreadable).
#if defined(__GNUC__)
  [[gnu::always_inline]]  // the loop of every reader runs through here
#endif
  Unit Next() {
    if (inTag_) skipAttributes();
    if (fault_ != TokenFault::kNone) return Unit::kUnreadable;
    // Blanks between markup are no unit.
    const char* p = p_;
    while (p < end_ && token::Is(*p, token::kBlank)) ++p;
    unitBegin_ = p;
    if (p == end_) {
      p_ = p;
      return Unit::kEnd;
    }
    if (*p != '<') {
      const void* lt = std::memchr(p, '<', static_cast<size_t>(end_ - p));
      p_ = lt ? static_cast<const char*>(lt) : end_;
      text_ = std::string_view(p, static_cast<size_t>(p_ - p));
      return Unit::kText;
    }
    p_ = p + 1;
    if (p_ == end_) return fail(TokenFault::kNoName);
    switch (*p_) {
      case '!': return comment();
      case '?': return declaration();
      case '/': return endTag();
      default: return startTag();
    }
  }

  // The next attribute of the start tag just read; false at the tag's end
  // (SelfClosing() then tells "/>" from ">") and on a fault (Next() is then
  // kUnreadable, Fault() and AttributeName() say why).
  bool NextAttribute(AttributeView& a) {
    return NextAttribute(a, [](const char*, const char*) { return size_t{0}; });
  }
  // The same for a reader that knows some names: `known(p, end)` is told
  // where each name begins and gives the length of a name it knows that
  // stands there whole, or 0; a known name is not read a second time.
  template <class Known>
  bool NextAttribute(AttributeView& a, Known&& known) {
    if (!inTag_) return false;
    const char* p = p_;
    if (!attribute(p, a, known)) return false;
    p_ = p;
    return true;
  }

  // Every attribute of the start tag just read, each handed to
  // `take(const AttributeView&)`, which returns false to stop; `known` as
  // for NextAttribute. True at the tag's end; false when `take` stopped or
  // on a fault (Fault() then says which). The reading place stays in a
  // register from one attribute to the next: the loop every scan of a trace
  // spends its time in.
  template <class Known, class Take>
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  bool ForEachAttribute(Known&& known, Take&& take) {
    if (!inTag_) return fault_ == TokenFault::kNone;
    const char* p = p_;
    AttributeView a;
    while (attribute(p, a, known)) {
      if (!take(static_cast<const AttributeView&>(a))) {
        p_ = p;
        return false;
      }
    }
    return fault_ == TokenFault::kNone;
  }

  std::string_view Name() const { return name_; }  // of a tag
  std::string_view Text() const { return text_; }  // of text, a comment, a declaration
  bool SelfClosing() const { return selfClosing_; }
  bool Closed() const { return closed_; }   // of a comment
  bool HeldNul() const { return heldNul_; }  // of a comment or a declaration
  TokenFault Fault() const { return fault_; }
  // The attribute being read when the fault came (empty before its name).
  std::string_view AttributeName() const { return attributeName_; }
  // Where the last unit begins, and where reading stands, in the text.
  size_t UnitOffset() const { return static_cast<size_t>(unitBegin_ - begin_); }
  size_t Offset() const { return static_cast<size_t>(p_ - begin_); }

 private:
  // One attribute from `p` on, `p` moved past it; false at the tag's end
  // (stored) and on a fault. Only the end of a tag or a fault writes the
  // members.
  template <class Known>
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  bool attribute(const char*& at, AttributeView& a, Known& known) {
    const char* const before = at;
    const char* p = before;
    while (p < end_ && token::Is(*p, token::kBlank)) ++p;
    if (p == end_) return fail(TokenFault::kTagUnfinished, p), false;
    if (*p == '>' || *p == '/') {
      if (*p == '/' && (end_ - p < 2 || p[1] != '>')) return fail(TokenFault::kSlashInTag, p), false;
      selfClosing_ = *p == '/';
      p_ = p + (selfClosing_ ? 2 : 1);
      inTag_ = false;
      return false;
    }
    if (p == before) return fail(TokenFault::kNoBlank, p), false;
    if (!token::Is(*p, token::kNameStart)) return fail(TokenFault::kNotAttribute, p), false;
    const char* const name = p;
    const size_t length = known(p, end_);
    if (length && (static_cast<size_t>(end_ - p) == length || !token::Is(p[length], token::kNameChar))) {
      p += length;
    } else {
      ++p;
      while (p < end_ && token::Is(*p, token::kNameChar)) ++p;
    }
    const std::string_view attribute(name, static_cast<size_t>(p - name));
    a.name = attribute;
    while (p < end_ && token::Is(*p, token::kBlank)) ++p;
    if (p == end_ || *p != '=') return fail(TokenFault::kNotAttribute, p, attribute), false;
    ++p;
    while (p < end_ && token::Is(*p, token::kBlank)) ++p;
    if (p == end_ || (*p != '"' && *p != '\'')) return fail(TokenFault::kNoQuotedValue, p, attribute), false;
    const char quote = *p++;
    const char* const value = p;
    uint8_t holds = 0;
    while (true) {
      p = simd::FirstValueStop(p, end_);
      if (p == end_) return fail(TokenFault::kValueUnfinished, p, attribute), false;
      const char c = *p;
      if (c == quote) break;
      if (c == '&') holds |= kHoldsReference;
      else if (c == '<') return fail(TokenFault::kLtInValue, p, attribute), false;
      else if (c == '\t' || c == '\n' || c == '\r') holds |= kHoldsLineBreak;
      else if (c == '\0') holds |= kHoldsNul;
      ++p;  // the other quote, and the other control characters, are plain text
    }
    a.raw = std::string_view(value, static_cast<size_t>(p - value));
    a.holds = holds;
    at = p + 1;
    return true;
  }

#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  void skipAttributes() {
    AttributeView skipped;
    while (NextAttribute(skipped)) {
    }
  }

  // Out of the way of the loops that read what can be read.
#if defined(__GNUC__)
  [[gnu::cold, gnu::noinline]]
#endif
  Unit fail(TokenFault f) {
    fault_ = f;
    attributeName_ = {};
    inTag_ = false;
    if (reporter_) reporter_->Unreadable(UnitOffset(), f);
    return Unit::kUnreadable;
  }

#if defined(__GNUC__)
  [[gnu::cold, gnu::noinline]]
#endif
  Unit fail(TokenFault f, const char* at, std::string_view attribute = {}) {
    p_ = at;
    fail(f);
    attributeName_ = attribute;
    return Unit::kUnreadable;
  }

  // Text from `from` up to the first `close`; false when it never comes.
  // Whether a NUL stood in between is kept.
  bool until(const char* from, std::string_view close) {
    heldNul_ = false;
    for (const char* p = from;; ++p) {
      p = simd::FirstOfOrNul(p, end_, close[0]);
      if (p == end_) {
        text_ = std::string_view(from, static_cast<size_t>(end_ - from));
        p_ = end_;
        return false;
      }
      if (*p == '\0' && close[0] != '\0') {
        heldNul_ = true;
        continue;
      }
      if (static_cast<size_t>(end_ - p) >= close.size() &&
          std::memcmp(p, close.data(), close.size()) == 0) {
        text_ = std::string_view(from, static_cast<size_t>(p - from));
        p_ = p + close.size();
        return true;
      }
    }
  }

  Unit comment() {
    if (end_ - p_ < 3 || p_[1] != '-' || p_[2] != '-') return fail(TokenFault::kNoName);
    closed_ = until(p_ + 3, "-->");
    return Unit::kComment;
  }

  Unit declaration() {
    // From the '?': "<?>" ends where it begins.
    const char* const from = p_;
    if (!until(from, "?>")) return fail(TokenFault::kDeclarationUnfinished);
    if (!text_.empty()) text_.remove_prefix(1);
    return Unit::kDeclaration;
  }

  bool readName() {
    const char* p = p_;
    if (p == end_ || !token::Is(*p, token::kNameStart)) return false;
    const char* const from = p++;
    while (p < end_ && token::Is(*p, token::kNameChar)) ++p;
    name_ = std::string_view(from, static_cast<size_t>(p - from));
    p_ = p;
    return true;
  }

  Unit endTag() {
    ++p_;
    if (!readName()) return fail(TokenFault::kBadEndTag);
    while (p_ < end_ && token::Is(*p_, token::kBlank)) ++p_;
    if (p_ == end_ || *p_ != '>') return fail(TokenFault::kBadEndTag);
    ++p_;
    return Unit::kEndTag;
  }

  Unit startTag() {
    if (!readName()) return fail(TokenFault::kNoName);
    inTag_ = true;
    selfClosing_ = false;
    return Unit::kStartTag;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* unitBegin_ = nullptr;
  Reporter* reporter_;
  std::string_view name_, text_, attributeName_;
  TokenFault fault_ = TokenFault::kNone;
  bool inTag_ = false;
  bool selfClosing_ = false;
  bool closed_ = false;
  bool heldNul_ = false;
};

}  // namespace qxsim::trace
