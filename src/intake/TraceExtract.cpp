#include "intake/TraceExtract.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <thread>

#include "intake/Encoding.h"
#include "intake/Pieces.h"
#include "platform/CodePage.h"
#include "platform/FilePieces.h"
#include "platform/Progress.h"
#include "platform/Simd.h"
#include "intake/SelectionBlock.h"
#include "simaccess/TraceFormat.h"
#include "transfer/Log.h"

namespace qxsim::intake {

namespace {

constexpr std::string_view kCommentOpen = "<!--", kCommentClose = "-->";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Loops rather than find_first_not_of: that looks each character up in the
// set with a call of its own, and this runs on every line of a log.
std::string_view stripBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

size_t firstNonBlank(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && isBlank(s[b])) ++b;
  return b < s.size() ? b : std::string_view::npos;
}


// Offset in `line` of a `<SimFile` opening tag that follows other text, or npos.
size_t embeddedOpening(std::string_view line) {
  constexpr std::string_view kTag = "<SimFile";
  const size_t first = firstNonBlank(line);
  for (size_t p = line.find(kTag); p != std::string_view::npos; p = line.find(kTag, p + 1)) {
    if (p == first || p + kTag.size() >= line.size()) continue;
    const char c = line[p + kTag.size()];
    if (c == ' ' || c == '\t' || c == '>') return p;
  }
  return std::string_view::npos;
}

// Whether a line (without its line end) belongs to a comment block, given
// whether one was open before it; `inComment` becomes the state after it.
// Text inside a comment block is never markup, whatever it holds: a log
// written before comment texts were kept to one line may carry an
// identifier's line ends and a "<SimFile" in a block, and neither starts an
// opening there.
bool commentLine(std::string_view t, bool& inComment) {
  if (inComment) {
    if (t.find(kCommentClose) != std::string_view::npos) inComment = false;
    return true;
  }
  const size_t lead = firstNonBlank(t);
  // The first two bytes before the whole test: nearly every line is markup.
  if (lead == std::string_view::npos || lead + 1 >= t.size() || t[lead + 1] != '!' ||
      t.substr(lead, kCommentOpen.size()) != kCommentOpen)
    return false;
  inComment = t.find(kCommentClose, lead + kCommentOpen.size()) == std::string_view::npos;
  return true;
}

bool isOpeningLine(std::string_view s) {
  s = stripBlanks(s);
  constexpr std::string_view kTag = "<SimFile";
  if (s.substr(0, kTag.size()) != kTag || s.size() == kTag.size()) return false;
  const char c = s[kTag.size()];
  return c == ' ' || c == '\t' || c == '>';
}

bool isClosingLine(std::string_view s) { return stripBlanks(s) == "</SimFile>"; }

bool isCallLine(std::string_view s) {
  s = stripBlanks(s);
  for (std::string_view e : {trace::kDatabaseElement, trace::kObjectElement})
    if (s.size() > e.size() + 1 && s[0] == '<' && s.substr(1, e.size()) == e &&
        (s[e.size() + 1] == ' ' || s[e.size() + 1] == '\t'))
      return true;
  return false;
}

constexpr std::string_view kSelectionLine = "     qxsimread selection:";

// A line of a log as the pass over it reads it.
struct Line {
  uint64_t begin = 0, end = 0;  // the text, without its line end, as offsets in the log
  uint64_t next = 0;            // where the following line begins
  size_t number = 0;            // 1-based line of the log
  bool terminated = false;      // it had a line end
  bool comment = false;         // it is a line of a comment block (its first and last included)
  // Of a line read inside an open block: whether it holds the block's end
  // (found once, by the pass, for what follows to use).
  bool inBlock = false, closesBlock = false;
};

// What the pass keeps of one opening: where it lies, and what the listing
// shows of it. Nothing of its text but its first line.
struct Span {
  Line first, last;  // its <SimFile …> line, and its </SimFile> line or the last before the next opening
  bool closed = false;
  // The last line that is whole and outside any comment block: a write torn
  // off mid-line, or a block whose end never came, would leave the closing
  // line inside it (for one never closed).
  Line whole;
  bool wholeOpen = false, wholeStopped = false;
  std::string head;  // the text of its first line
  size_t elements = 0;
  bool damaged = false;
  uint64_t linesLost = 0;
  std::optional<std::string> selectionLine;  // its first selection block's text line
  bool selectionEnded = false;               // a line beginning "</SimFile>" came first
};

// The lines of a log fed in pieces of any size, each line marked as inside
// a comment block or not, gathered into openings; a caller that wants every
// line gets each through `sink`. Holds a line and an open comment block at
// a time, never the log.
//
// A block torn off by a failed write never gets its "-->": what follows it
// (the next opening, when the disk had room again) would read as its text.
// The writers never put "<!--" into a comment's text (its "--" is broken
// up), so a line that begins with "<!--" inside an open block means that
// block was torn: it ends where it was torn, and the lines after its first
// are read again as lines outside a comment (the torn text and the opening
// written after it share a line). Nothing a results file holds can make
// such a line, so this never turns comment text into an opening.
class LogScan {
 public:
  using Sink = std::function<void(const Line&, std::string_view)>;
  explicit LogScan(size_t firstNumber = 1, Sink sink = {}) : number_(firstNumber - 1), sink_(std::move(sink)) {}

  void feed(std::string_view piece) {
    // Where the piece holds a "<SimFile": found for the whole piece at
    // once, so a line without one (nearly all) is not searched for it.
    const char* const end = piece.data() + piece.size();
    const char* tag = findTag(piece.data(), end);
    // Where the lines that end in this piece stop: what follows is carried.
    const size_t lastLf = piece.rfind('\n');
    const char* const tail = piece.data() + (lastLf == std::string_view::npos ? 0 : lastLf + 1);
    while (!piece.empty()) {
      if (carry_.empty() && !inComment_ && piece.data() < tail) {
        // Whole lines outside comment blocks: as many as the bulk reading
        // takes, up to the first that holds a "<SimFile".
        while (tag && tag < piece.data()) tag = findTag(tag + 1, end);
        const char* stop = tail;
        if (tag && tag < tail) {
          const size_t lf = piece.substr(0, static_cast<size_t>(tag - piece.data())).rfind('\n');
          stop = piece.data() + (lf == std::string_view::npos ? 0 : lf + 1);
        }
        if (piece.data() < stop) {
          const size_t taken = static_cast<size_t>(bulk(piece.data(), stop) - piece.data());
          offset_ += taken;
          piece.remove_prefix(taken);
          if (piece.empty()) break;
        }
      }
      const char* lf = static_cast<const char*>(std::memchr(piece.data(), '\n', piece.size()));
      if (!lf) {
        carry_.append(piece);
        ownPending();
        return;
      }
      const size_t length = static_cast<size_t>(lf - piece.data());
      while (tag && tag + kTag.size() <= piece.data()) tag = findTag(tag + 1, end);
      const uint64_t lineStart = offset_;
      size_t whole = length;
      if (carry_.empty()) {
        tagged_ = tag && tag < lf;
        physical(piece.substr(0, length), lineStart, true, true);
      } else {
        carry_.append(piece.substr(0, length));
        whole = carry_.size();
        tagged_ = carry_.find(kTag) != std::string::npos;
        physical(carry_, lineStart, true, false);
        carry_.clear();
      }
      offset_ = lineStart + whole + 1;
      piece.remove_prefix(length + 1);
    }
    ownPending();
  }

  void finish() {
    tagged_ = true;
    if (!carry_.empty()) physical(carry_, offset_, false, false);
    carry_.clear();
    for (const Pending& p : block_) commit(p.line, lineText(p));
    block_.clear();
    if (open_) {
      spans.push_back(std::move(current_));
      open_ = false;
    }
  }

  // A scan of text that follows other text at a line start, read on its
  // own: its lines before its first opening or closing line are taken to
  // belong to an opening left open before it (its first span), which join
  // gives to that opening, or drops when there is none.
  static LogScan following() {
    LogScan scan;
    scan.open_ = true;
    return scan;
  }

  // Joins the finished scan (by `following`) of the text from offset `at`
  // on, a line start, to this one, which has read the text before it and
  // is not finished: this one then holds what a scan of the whole text
  // holds. False, and nothing changed, when this one's state at `at` is not
  // the one `after` took: inside a comment block (or the lines of a torn
  // one), or a line not ended; the caller reads the rest itself then.
  bool join(LogScan& after, uint64_t at) {
    if (!carry_.empty() || inComment_ || !block_.empty() || after.spans.empty() ||
        (open_ && current_.wholeOpen && !current_.wholeStopped))
      return false;
    const size_t before = number_;
    const auto move = [&](Line& l) {
      l.begin += at;
      l.end += at;
      l.next += at;
      l.number += before;
    };
    // The lines of the first span, if any (its lines are unset, line 0, when
    // the text began with an opening or closing line).
    Span& lead = after.spans.front();
    const bool leadLines = lead.last.number != 0, leadWhole = lead.whole.number != 0;
    if (open_) {
      Span& s = current_;
      s.elements += lead.elements;
      s.damaged = s.damaged || lead.damaged;
      s.linesLost += lead.linesLost;
      if (leadLines) move(s.last = lead.last);
      s.closed = lead.closed;
      if (!s.wholeStopped) {
        if (leadWhole) move(s.whole = lead.whole);
        s.wholeOpen = lead.wholeOpen;
        s.wholeStopped = lead.wholeStopped;
      }
      if (!s.selectionLine && !s.selectionEnded) {
        s.selectionLine = std::move(lead.selectionLine);
        s.selectionEnded = lead.selectionEnded;
      }
      spans.push_back(std::move(s));
      open_ = false;
    }
    for (size_t i = 1; i < after.spans.size(); ++i) {
      Span& s = after.spans[i];
      for (Line* l : {&s.first, &s.last, &s.whole}) move(*l);
      spans.push_back(std::move(s));
    }
    for (RedirectNote& r : after.redirects) {
      r.line += before;
      redirects.push_back(std::move(r));
    }
    number_ += after.number_;
    offset_ = at + after.offset_;
    return true;
  }

  std::vector<Span> spans;
  std::vector<RedirectNote> redirects;

 private:
  // A line of an open block. Nearly every block ends in the piece it began
  // in: its lines are views of the piece until the piece is done, and copied
  // only when the block goes on past it.
  struct Pending {
    Line line;
    std::string_view view;
    std::string owned;
    bool isOwned = false;
    std::string_view raw() const { return isOwned ? std::string_view(owned) : view; }
  };
  static std::string_view lineText(const Pending& p) {
    return p.raw().substr(0, p.line.end - p.line.begin);
  }
  void ownPending() {
    for (Pending& p : block_)
      if (!p.isOwned) {
        p.owned.assign(p.view);
        p.isOwned = true;
      }
  }

  // The bulk reading: whole lines from `p` (a line start, nothing carried,
  // outside a comment block) up to `stop` (a line start), taken 64 bytes of
  // line ends at a time and each line by its first two bytes; a sink gets
  // each of them as the line by line reading would hand it on.
  // It takes markup lines that neither open nor close an opening and whole
  // comment blocks of plain text; a line it cannot read so (an opening or
  // closing line, leading blanks, a block holding markup or one of the
  // component's notes, a block whose end is not before `stop`) is left to
  // the line by line reading, which reads it exactly as before. Returns
  // where it stopped: a line start, at most `stop`.
  const char* bulk(const char* p, const char* stop) {
    const char* const from = p;
    LineEnds ends(p, stop);
    size_t lines = 0, elements = 0;
    const char *lastStart = nullptr, *lastEnd = nullptr;
    bool firstIsMarkup = false, lastIsBlock = false, lastOpensBlock = false;
    // A line [b, e) handed to the sink, its number `n`.
    const auto hand = [&](const char* b, const char* e, size_t n) {
      Line l;
      l.begin = offset_ + static_cast<uint64_t>(b - from);
      l.next = offset_ + static_cast<uint64_t>(e - from) + 1;
      l.number = number_ + n;
      l.terminated = true;
      std::string_view t(b, static_cast<size_t>(e - b));
      if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
      l.end = l.begin + t.size();
      sink_(l, t);
    };
    while (p < stop) {
      const char* e = ends.next();  // before `stop`: a line start follows a line end
      if (e == stop) break;
      const char c0 = *p, c1 = p + 1 < e ? p[1] : '\n';
      if (c0 != '<') break;
      const char* start = p;
      bool block = false;
      size_t count = 1;
      if (c1 == '!') {
        if (e - p < 4 || p[2] != '-' || p[3] != '-') break;
        const char* close = blockClose(p + 4, stop);
        if (!close) break;
        for (; e < close; ++count) {
          if (sink_) hand(start, e, lines + count);
          start = e + 1;
          e = ends.next();
        }
        block = true;
      } else if (c1 == 'S' || c1 == '/') {
        break;
      } else if ((c1 == 'D' || c1 == 'O') && isCallAt(p, e)) {
        ++elements;
      }
      if (lines == 0) firstIsMarkup = !block;
      lines += count;
      if (sink_) hand(start, e, lines);
      lastStart = start;
      lastEnd = e;
      lastIsBlock = block;
      lastOpensBlock = block && count == 1;
      p = e + 1;
    }
    if (lines == 0) return p;
    Line l;
    l.begin = offset_ + static_cast<uint64_t>(lastStart - from);
    l.next = offset_ + static_cast<uint64_t>(lastEnd - from) + 1;
    l.end = l.next - 1 - (lastEnd > lastStart && lastEnd[-1] == '\r' ? 1 : 0);
    l.number = number_ += lines;
    l.terminated = true;
    l.comment = lastIsBlock;
    l.inBlock = l.closesBlock = lastIsBlock && !lastOpensBlock;
    if (open_) {
      Span& s = current_;
      s.last = l;
      s.elements += elements;
      if (!s.wholeStopped) {
        // As the lines one by one: a markup line while a torn block was
        // open stops the whole lines; any other ends with a whole line.
        if (s.wholeOpen && firstIsMarkup) {
          s.wholeStopped = true;
        } else {
          s.whole = l;
          s.wholeOpen = false;
        }
      }
    }
    return p;
  }

  // The "-->" that ends a comment block whose text begins at `p`, when
  // nothing in it before that needs the line by line reading: markup (a
  // "<!--" of a torn block, a "</SimFile>"), the selection and loss blocks
  // ("qxsimread"), a redirect note ("This opening's log is"). Null when
  // there is such a thing or no end before `stop`.
  static const char* blockClose(const char* p, const char* stop) {
    constexpr std::string_view kOwnNote = "qxsimread", kRedirectMark = "'s log is ";
    static_assert(kLossPrefix.substr(0, kOwnNote.size()) == kOwnNote);
    static_assert(kRedirectPrefix.find(kRedirectMark) != std::string_view::npos);
    const char* const text = p;
    for (;; ++p) {
      p = simd::FirstOfFour(p, stop, '>', '<', 'q', '\'');
      if (p == stop) return nullptr;
      const auto left = static_cast<size_t>(stop - p);
      switch (*p) {
        case '>':
          if (p - text >= 2 && p[-1] == '-' && p[-2] == '-') return p - 2;
          break;
        case 'q':
          if (left < kOwnNote.size() || std::string_view(p, kOwnNote.size()) == kOwnNote) return nullptr;
          break;
        case '\'':
          if (left < kRedirectMark.size() || std::string_view(p, kRedirectMark.size()) == kRedirectMark)
            return nullptr;
          break;
        default:
          return nullptr;
      }
    }
  }

  // Whether the line [p, e) (a line end at `e`), which begins "<D" or "<O",
  // is a recorded call, as isCallLine reads it.
  static bool isCallAt(const char* p, const char* e) {
    return p[1] == 'D' ? isCallOf<trace::kDatabaseElement.size()>(trace::kDatabaseElement, p, e)
                       : isCallOf<trace::kObjectElement.size()>(trace::kObjectElement, p, e);
  }
  // The size a template argument, so the compare is a few instructions.
  template <size_t kName>
  static bool isCallOf(std::string_view name, const char* p, const char* e) {
    constexpr size_t n = kName + 1;  // with its '<'
    const auto length = static_cast<size_t>(e - p);
    if (length <= n + 1 || std::memcmp(p + 1, name.data(), kName) != 0 || !isBlank(p[n])) return false;
    // A name and a blank, then text: nearly every line is settled here.
    const char c = p[n + 1];
    if (!isBlank(c) && c != '\r') return true;
    std::string_view t(p, length);
    if (t.back() == '\r') t.remove_suffix(1);
    return isCallLine(t);
  }

  // The line ends ('\n') of [p, stop) in order, found 64 bytes at a time.
  class LineEnds {
   public:
    LineEnds(const char* p, const char* stop) : at_(p), stop_(stop) { load(); }
    // The next line end; `stop` when none is left.
    const char* next() {
      while (bits_ == 0) {
        at_ += kWidth;
        if (at_ >= stop_) return stop_;
        load();
      }
      const char* const e = at_ + simd::LowestBit64(bits_);
      bits_ &= bits_ - 1;
      return e;
    }

   private:
    static constexpr size_t kWidth = 64;
    void load() {
      if (stop_ - at_ >= static_cast<ptrdiff_t>(kWidth)) {
        bits_ = simd::ByteMask64(at_, '\n');
        return;
      }
      bits_ = 0;
      for (const char* q = at_; q < stop_; ++q) bits_ |= static_cast<uint64_t>(*q == '\n') << (q - at_);
    }
    const char* at_;
    const char* stop_;
    uint64_t bits_ = 0;
  };

  // One line as read (without its "\n"), beginning at `begin` in the log;
  // `stable`: its text lasts until the piece is done.
  void physical(std::string_view raw, uint64_t begin, bool terminated, bool stable) {
    Line l;
    l.begin = begin;
    l.number = ++number_;
    l.terminated = terminated;
    l.end = begin + raw.size();
    l.next = l.end + (terminated ? 1 : 0);
    std::string_view t = raw;
    if (!t.empty() && t.back() == '\r') {
      t.remove_suffix(1);
      --l.end;
    }
    const size_t lead = inComment_ && block_.size() >= 2 ? firstNonBlank(t) : std::string_view::npos;
    if (lead != std::string_view::npos && t[lead] == '<' &&
        t.substr(lead, kCommentOpen.size()) == kCommentOpen) {
      // Torn: read the block's later lines again, outside it.
      inComment_ = false;
      ownPending();
      std::vector<Pending> again(std::make_move_iterator(block_.begin() + 1),
                                 std::make_move_iterator(block_.end()));
      const Pending first = std::move(block_.front());
      block_.clear();
      commit(first.line, lineText(first));
      number_ = again.front().line.number - 1;
      const std::string current(raw);
      const bool tagged = tagged_;
      tagged_ = true;  // lines read again are searched one by one
      for (const Pending& p : again) physical(p.raw(), p.line.begin, p.line.terminated, false);
      tagged_ = tagged;
      physical(current, begin, terminated, false);
      return;
    }
    const bool wasInComment = inComment_;
    l.comment = commentLine(t, inComment_);
    l.inBlock = wasInComment;
    l.closesBlock = wasInComment && !inComment_;
    if (inComment_) {
      // Kept until the block ends: a torn one is read again.
      Pending p;
      p.line = l;
      if (stable) {
        p.view = raw;
      } else {
        p.owned.assign(raw);
        p.isOwned = true;
      }
      block_.push_back(std::move(p));
      return;
    }
    if (wasInComment) {
      for (const Pending& p : block_) commit(p.line, lineText(p));
      block_.clear();
    }
    // A torn batch and the opening written after it share one line: the
    // torn part is a line without its end, the opening a line of its own.
    for (size_t at; !l.comment && tagged_ && (at = embeddedOpening(t)) != std::string_view::npos;) {
      Line torn = l;
      torn.end = torn.next = l.begin + at;
      torn.terminated = false;
      commit(torn, t.substr(0, at));
      l.begin += at;
      t.remove_prefix(at);
    }
    commit(l, t);
  }

  // A line in its final reading: the openings, the listing, the notes.
  void commit(const Line& l, std::string_view t) {
    // The full tests only where the first bytes allow them: this runs on
    // every line of the log.
    const size_t lead = firstNonBlank(t);
    const char c0 = lead == std::string_view::npos ? '\0' : t[lead];
    const char c1 = lead != std::string_view::npos && lead + 1 < t.size() ? t[lead + 1] : '\0';
    const bool markup = !l.comment && c0 == '<';
    const bool opens = markup && c1 == 'S' && isOpeningLine(t);
    if (open_) {
      if (markup && c1 == '/' && isClosingLine(t)) {
        current_.last = l;
        current_.closed = true;
        spans.push_back(std::move(current_));
        open_ = false;
      } else if (opens) {
        spans.push_back(std::move(current_));
        open_ = false;
      } else {
        addToOpening(l, t, markup && (c1 == 'D' || c1 == 'O'));
      }
    }
    if (!open_ && opens) {
      current_ = Span{};
      current_.first = current_.last = current_.whole = l;
      current_.head = std::string(t);
      open_ = true;
    }
    const bool opensComment = c0 == '<' && c1 == '!' && t.substr(lead, kCommentOpen.size()) == kCommentOpen;
    if (l.comment) redirectNote(l, t, opensComment);
    recent_[committed_ % kRecent] = {l.number, opensComment};
    ++committed_;
    if (sink_) sink_(l, t);
  }

  // `mayCall`: it is markup beginning "<D" or "<O".
  void addToOpening(const Line& l, std::string_view t, bool mayCall) {
    Span& s = current_;
    s.last = l;
    if (!s.wholeStopped) {
      // A line outside a comment while a block is open: the block was torn,
      // and what follows it is the torn rest.
      if (s.wholeOpen && !l.comment) {
        s.wholeStopped = true;
      } else {
        s.wholeOpen = l.comment && (l.inBlock ? !l.closesBlock : t.find(kCommentClose) == std::string_view::npos);
        if (!s.wholeOpen && l.terminated) s.whole = l;
      }
    }
    if (!l.comment) {
      if (mayCall && isCallLine(t)) ++s.elements;
    } else if (const size_t lead = firstNonBlank(t);
               const auto lost = lead == std::string_view::npos || t[lead] != 'q' ? std::nullopt : linesLostIn(t)) {
      s.damaged = true;
      s.linesLost += *lost;
    }
    if (!s.selectionLine && !s.selectionEnded && !t.empty() && (t[0] == '<' || t[0] == ' ')) {
      // A byte each first: this runs on nearly every line of an opening
      // that has no selection block.
      if (t.size() > 1 && t[1] == '/' && t.substr(0, 10) == "</SimFile>") {
        s.selectionEnded = true;
      } else if (t.size() > kTextLead.size() && t[kTextLead.size()] == 'q' &&
                 t.substr(0, kSelectionLine.size()) == kSelectionLine) {
        s.selectionLine = std::string(t);
      }
    }
  }

  // The component's note that an opening's log went to a sibling file.
  void redirectNote(const Line& l, std::string_view t, bool opensHere) {
    if (t.size() < kRedirectPrefix.size() + kRedirectSuffix.size()) return;
    const size_t at = t.find(kRedirectPrefix);
    if (at == std::string_view::npos) return;
    const size_t from = at + kRedirectPrefix.size();
    const size_t to = t.rfind(kRedirectSuffix);
    if (to == std::string_view::npos || to < from) return;
    // The note stands in a comment block; name the line that opens it.
    size_t open = committed_;
    size_t number = l.number;
    if (!opensHere) {
      while (open > 0 && committed_ - open < kRecent) {
        --open;
        number = recent_[open % kRecent].number;
        if (recent_[open % kRecent].opensComment || committed_ - open >= kRecent) break;
      }
    }
    redirects.push_back({number, sanitizeUtf8(
        decodeText(UnescapeCommentText(t.substr(from, to - from)), std::nullopt).text)});
  }

  static constexpr std::string_view kTag = "<SimFile";
  // The search compares a tag's first and last bytes sixteen places at a
  // time: every line of a log begins with its '<'.
  static const char* findTag(const char* from, const char* end) {
    if (from >= end) return nullptr;
    const char* const at = simd::Find(from, end, kTag);
    return at == end ? nullptr : at;
  }
  bool tagged_ = true;  // the line being read may hold a "<SimFile"

  static constexpr size_t kRecent = 4;
  struct Recent {
    size_t number = 0;
    bool opensComment = false;
  };
  size_t number_;
  Sink sink_;
  std::string carry_;
  uint64_t offset_ = 0;  // where the text not read yet (carry_ included) begins
  bool inComment_ = false;
  std::vector<Pending> block_;  // the lines of an open comment block
  bool open_ = false;
  Span current_;
  Recent recent_[kRecent];
  size_t committed_ = 0;
};

// Line and column (1-based) of a byte offset in a text.
std::pair<size_t, size_t> lineAndColumn(std::string_view text, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  return {line, offset - lineStart + 1};
}

std::string attributeOf(std::string_view openingLine, std::string_view name) {
  std::string element(stripBlanks(openingLine));
  if (element.empty() || element.back() != '>') return "";
  element.pop_back();
  element += "/>";
  element.resize(trace::ReplaceUnfitReferences(element.data(), element.size()));
  pugi::xml_document doc;
  if (!doc.load_buffer(element.data(), element.size(), pugi::parse_default, pugi::encoding_utf8))
    return "";
  return doc.document_element().attribute(std::string(name).c_str()).value();
}

}  // namespace

namespace {
// Offset of `needle` in `text` from `from`, or npos. The standard search
// (memchr for the first letter, then a compare) is as fast over a log as
// the C library's memmem, which Windows lacks.
size_t findIn(std::string_view text, std::string_view needle, size_t from = 0) {
  if (from >= text.size()) return std::string_view::npos;
  const char* const end = text.data() + text.size();
  const char* const at = simd::Find(text.data() + from, end, needle);
  return at == end ? std::string_view::npos : static_cast<size_t>(at - text.data());
}
}  // namespace

void TextShapeScan::feed(std::string_view piece) {
  if (!started_ && !piece.empty()) {
    started_ = true;
    std::string_view head = piece.substr(0, 4096);
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    const size_t lead = head.find_first_not_of(" \t\r\n");
    shape_.declared = lead != std::string_view::npos && head.substr(lead, 5) == "<?xml";
  }
  if (done() || piece.empty()) return;
  const size_t lastLf = piece.rfind('\n');
  if (lastLf == std::string_view::npos) {
    if (carry_.size() < (1 << 20)) carry_.append(piece);
    return;
  }
  size_t from = 0;
  if (!carry_.empty()) {
    from = piece.find('\n') + 1;
    carry_.append(piece.substr(0, from));
    lines(carry_);
    carry_.clear();
  }
  lines(piece.substr(from, lastLf + 1 - from));
  carry_.assign(piece.substr(lastLf + 1));
}

TextShape TextShapeScan::finish() {
  if (!carry_.empty() && !done()) lines(carry_ + "\n");
  carry_.clear();
  if (opened_ && !closed_) shape_.torn = true;
  return shape_;
}

// Whole lines: the openings, the closing line, the selection and every `&`
// found by searches over all of them; the lines one by one only where a
// text without a declaration is checked for lines that are not well-formed.
void TextShapeScan::lines(std::string_view r) {
  constexpr std::string_view kOpen = "<SimFile", kClose = "</SimFile>";
  size_t openedAt = opened_ ? 0 : std::string_view::npos;
  for (size_t at = findIn(r, kOpen); at != std::string_view::npos && !done(); at = findIn(r, kOpen, at + 1)) {
    const char after = at + kOpen.size() < r.size() ? r[at + kOpen.size()] : '\0';
    if (after != ' ' && after != '\t' && after != '\r' && after != '\n' && after != '>') continue;
    if (++shape_.openings > 1 || closed_) shape_.openings = 2;
    const size_t lineStart = at == 0 ? 0 : r.rfind('\n', at - 1) + 1;
    if (!stripBlanks(r.substr(lineStart, at - lineStart)).empty()) shape_.torn = true;
    if (!opened_) {
      opened_ = true;
      openedAt = at;
    }
  }
  if (done() || !opened_) return;
  size_t closeAt = std::string_view::npos;
  if (!closed_) {
    closeAt = findIn(r, kClose, openedAt);
    if (closeAt != std::string_view::npos) closed_ = true;
  }
  if (!shape_.selectionText && (closeAt != std::string_view::npos || !closed_)) {
    const std::string_view inOpening = r.substr(openedAt, closeAt == std::string_view::npos ? std::string_view::npos : closeAt - openedAt);
    size_t at = inOpening.substr(0, kSelectionLine.size()) == kSelectionLine ? 0 : std::string_view::npos;
    if (at == std::string_view::npos) {
      at = findIn(inOpening, "\n" + std::string(kSelectionLine));
      if (at != std::string_view::npos) ++at;
    }
    if (at != std::string_view::npos) {
      std::string_view l = inOpening.substr(at + kTextLead.size(), inOpening.find('\n', at) - at - kTextLead.size());
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      shape_.selectionText = std::string(l);
    }
  }
  if (!shape_.clean) return;
  for (const char* p = r.data(); (p = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(r.data() + r.size() - p)))); ++p)
    if (!isReference(r, static_cast<size_t>(p - r.data()))) {
      shape_.clean = false;
      return;
    }
  if (shape_.declared) return;
  for (size_t pos = 0; pos < r.size() && shape_.clean;) {
    const size_t lf = r.find('\n', pos);
    line(r.substr(pos, lf - pos));
    pos = lf + 1;
  }
}

// A line of a text without a declaration: is it well-formed on its own, and
// a comment's text free of "--"?
void TextShapeScan::line(std::string_view t) {
  if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
  const bool wasInComment = inComment_;
  if (commentLine(t, inComment_)) {
    std::string_view body = t;
    if (!wasInComment) body.remove_prefix(body.find(kCommentOpen) + kCommentOpen.size());
    const size_t end = inComment_ ? std::string_view::npos : body.find(kCommentClose);
    if (end != std::string_view::npos) body = body.substr(0, end);
    if (body.find("--") != std::string_view::npos ||
        (end != std::string_view::npos && !body.empty() && body.back() == '-'))
      shape_.clean = false;
  } else if (!stripBlanks(t).empty() && !isWellFormedLine(t)) {
    shape_.clean = false;
  }
}

TraceCut extractOpening(std::string_view log, std::optional<int> wanted) {
  ExtractOptions o;
  o.opening = wanted;
  return extractOpening(log, o);
}

namespace {

// Refuses an opening number the log does not hold; true when it does.
bool checkOpening(int opening, int openings, TraceCut& cut) {
  cut.openings = openings;
  if (openings == 0) {
    cut.error = "the log holds no opening (no <SimFile …> line)";
    return false;
  }
  if (opening < 1 || opening > openings) {
    cut.error = "opening " + std::to_string(opening) + " is out of range: the log holds " +
                std::to_string(openings) + (openings == 1 ? " opening" : " openings") +
                " (1.." + std::to_string(openings) + ")";
    return false;
  }
  return true;
}

// Where a cut goes when it is not held: each piece of the document as it is
// made, and a new start of the document (what was written is void) when
// the opening's bytes turn out not to be UTF-8 and are read again decoded.
struct CutSink {
  std::function<void(std::string_view)> write;
  std::function<void()> restart;
};

// Cuts opening `s` (as the pass over the log found it) into the document,
// repairing its lines as `feed` hands its bytes to a scan, in pieces of any
// size: from its first line through its last, nothing before or after.
// With a sink, the document goes to it a piece at a time, decoded on the
// way, and is not loaded to check it (its replay reads it anyway); without
// one it is held in cut.document and checked.
TraceCut cutOpening(const Span& s, const std::function<bool(LogScan&)>& feed, int opening,
                    int openings, const ExtractOptions& options, const CutSink* sink = nullptr) {
  TraceCut cut;
  cut.openings = openings;
  cut.firstLine = s.first.number;
  cut.lastLine = s.last.number;
  cut.droppedPartialLine = !s.closed && s.whole.begin < s.last.begin;
  // The scan's offsets are of the opening's bytes; the span's of the log.
  const uint64_t lastKept = (cut.droppedPartialLine ? s.whole.begin : s.last.begin) - s.first.begin;
  constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  const bool namedUtf8 = options.encoding && isUtf8Name(*options.encoding);

  // A streamed cut is read as UTF-8 while it is UTF-8, and read again in the
  // code page from its start when a line is not (unless UTF-8 was named:
  // then what is not readable is marked, line by line).
  bool decode = sink && options.encoding && !namedUtf8;
  for (;;) {
    cut.repair = {};
    // The opening's bytes, repaired line by line; `origin` keeps the log line
    // of every line of the document, for the messages.
    std::string body;
    std::vector<size_t>& origin = cut.logLines;
    origin.assign(1, 0);  // the declaration
    const bool keepLines = !sink || options.keepLogLines;
    RepairState state;
    bool openingLineLost = false, notUtf8 = false, selectionEnded = false;
    size_t illFormedLine = 0, lastNumber = s.first.number;
    std::optional<std::string> selectionLine;
    std::string name = decode && options.encoding ? *options.encoding : std::string();
    CodePageCarry carry;
    std::string decoded;
    bool start = true;
    if (decode) {
      CodePageResult probe = decodeCodePage(name, {}, carry, decoded, false);
      if (!probe.known) {
        cut.error = "unknown encoding \"" + name + "\" (any name that iconv --list shows will do)";
        return cut;
      }
      cut.encoding = probe.name;
    } else {
      cut.encoding = "UTF-8";
    }
    // A streamed piece goes on once it has grown past this.
    constexpr size_t kFlush = size_t{1} << 20;
    auto flush = [&](bool last) {
      if (!sink || notUtf8) return;
      std::string_view text = body;
      if (decode) {
        if (start && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        decoded.clear();
        cut.undecodable += decodeCodePage(name, text, carry, decoded, last).undecodable;
        text = decoded;
      }
      if (start) sink->write(kDeclaration);
      start = false;
      sink->write(text);
      body.clear();
    };
    auto emit = [&](std::string_view t) {
      if (sink && !decode && !isValidUtf8(t)) {
        if (!namedUtf8) notUtf8 = true;
        if (notUtf8) return;
        body += sanitizeUtf8(t);
      } else if (!notUtf8) {
        body += t;
      }
      if (sink && !selectionLine && !selectionEnded) {
        if (t.substr(0, 10) == "</SimFile>") {
          selectionEnded = true;
        } else if (t.substr(0, kSelectionLine.size()) == kSelectionLine) {
          selectionLine = std::string(t.substr(kTextLead.size()));
        }
      }
      body += "\r\n";
      if (body.size() >= kFlush) flush(false);
    };
    std::string repaired;  // a line the repair rewrote
    LogScan scan(s.first.number, [&](const Line& l, std::string_view t) {
      if (l.begin > lastKept || notUtf8) return;
      const size_t number = l.number;
      lastNumber = number;
      if (options.repair) {
        const LineFate fate = repairLineInto(t, state, repaired);
        if (fate == LineFate::Dropped) {
          cut.repair.dropped.push_back(number);
          if (l.begin == 0) openingLineLost = true;
          return;
        }
        if (fate == LineFate::Repaired) cut.repair.repaired.push_back(number);
        emit(fate == LineFate::Repaired ? std::string_view(repaired) : t);
      } else {
        // The parser lets a bare `&` and the like pass: the repair's reading
        // is the strict one, so it finds what must not be replayed as it is.
        if (repairLineInto(t, state, repaired) != LineFate::Kept && !illFormedLine) illFormedLine = number;
        emit(t);
      }
      if (keepLines) origin.push_back(number);
    });
    if (!feed(scan)) {
      cut.error = "cannot read the log";
      return cut;
    }
    scan.finish();
    if (notUtf8) {
      // Not UTF-8 after all: the whole cut again, in the code page.
      sink->restart();
      decode = true;
      cut.undecodable = 0;
      continue;
    }
    if (!s.closed) {
      emit("</SimFile>");
      if (keepLines) origin.push_back(lastNumber);
      cut.closedHere = true;
    }

    auto refuse = [&](const std::string& why) {
      cut.error = "opening " + std::to_string(opening) + " does not cut into a loadable document: " +
                  why;
      cut.document.clear();
      return cut;
    };
    // What no repair mends.
    const auto lost = [&]() -> std::optional<std::string> {
      if (openingLineLost)
        return "its <SimFile> line (line " + std::to_string(cut.firstLine) +
               " of the log) cannot be read";
      if (illFormedLine)
        return "line " + std::to_string(illFormedLine) +
               " of the log is not well-formed (a bare & or < in a value, a quote inside a "
               "value, -- in a comment, or a line of no known form); leave out --no-repair to "
               "mend it";
      return std::nullopt;
    };
    if (sink) {
      if (const auto why = lost()) return refuse(*why);
      flush(true);
      if (selectionLine && decode) selectionLine = decodeText(*selectionLine, name).text;
      cut.selectionText = std::move(selectionLine);
      cut.ok = true;
      cut.opening = opening;
      return cut;
    }

    // The cut is held once (a large opening is the case that matters): UTF-8
    // is taken over as it is, other text decoded into the document.
    std::string& doc = cut.document;
    if ((!options.encoding || namedUtf8) && isValidUtf8(body)) {
      cut.encoding = "UTF-8";
      body.insert(0, kDeclaration);
      doc = std::move(body);
    } else {
      Decoded d = decodeText(body, options.encoding);
      if (!d.ok) {
        cut.error = d.error;
        return cut;
      }
      body = std::string();
      cut.encoding = d.encoding;
      cut.undecodable = d.undecodable;
      doc = kDeclaration;
      doc += d.text;
    }
    if (const auto why = lost()) return refuse(*why);
    // What replay could not load is no replayable document.
    pugi::xml_document check;
    const pugi::xml_parse_result loaded =
        check.load_buffer(doc.data(), doc.size(), pugi::parse_minimal, pugi::encoding_utf8);
    if (!loaded) {
      const auto [docLine, column] = lineAndColumn(doc, static_cast<size_t>(loaded.offset));
      const size_t logLine = docLine - 1 < origin.size() ? origin[docLine - 1] : cut.lastLine;
      return refuse(std::string(loaded.description()) + " at line " + std::to_string(logLine) +
                    ", column " + std::to_string(column) + " of the log" +
                    (options.repair ? "" : " (try it without --no-repair)"));
    }
    cut.ok = true;
    cut.opening = opening;
    return cut;
  }
}

// The openings of a log held whole.
std::vector<Span> spansOf(std::string_view log) {
  LogScan scan;
  scan.feed(log);
  scan.finish();
  return std::move(scan.spans);
}

}  // namespace

TraceCut extractOpening(std::string_view log, const ExtractOptions& options) {
  const std::vector<Span> spans = spansOf(log);
  const int openings = static_cast<int>(spans.size());
  const int opening = options.opening.value_or(openings);
  TraceCut cut;
  if (!checkOpening(opening, openings, cut)) return cut;
  const Span& s = spans[static_cast<size_t>(opening - 1)];
  const std::string_view text = log.substr(s.first.begin, s.last.next - s.first.begin);
  return cutOpening(s, [&](LogScan& scan) { scan.feed(text); return true; }, opening, openings,
                    options);
}

std::optional<uint64_t> linesLostIn(std::string_view text) {
  text = stripBlanks(text);
  if (text.substr(0, kLossPrefix.size()) != kLossPrefix) return std::nullopt;
  uint64_t n = 0;
  for (char c : text.substr(kLossPrefix.size())) {
    if (c == ',') continue;
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

namespace {

LogListing listingOf(LogScan& scan) {
  LogListing out;
  int number = 0;
  for (const Span& s : scan.spans) {
    OpeningInfo o;
    o.number = ++number;
    // An opening line written unescaped is read as the repair would mend it.
    RepairState state;
    const std::string head = repairLine(s.head, state).text;
    o.fileName = sanitizeUtf8(decodeText(attributeOf(head, trace::attr::kFilename), std::nullopt).text);
    o.version = sanitizeUtf8(attributeOf(head, trace::attr::kVersion));
    o.firstLine = s.first.number;
    o.lastLine = s.last.number;
    o.complete = s.closed;
    o.bytes = static_cast<size_t>(s.last.next - s.first.begin);
    o.elements = s.elements;
    o.damaged = s.damaged;
    o.linesLost = s.linesLost;
    if (s.selectionLine)
      o.selection = parseSelectionText(UnescapeCommentText(std::string_view(*s.selectionLine).substr(kTextLead.size())));
    if (o.selection) {
      for (std::string& id : o.selection->ids) id = sanitizeUtf8(decodeText(id, std::nullopt).text);
    }
    out.openings.push_back(std::move(o));
  }
  out.redirects = std::move(scan.redirects);
  return out;
}

}  // namespace

namespace {

// The phases of the steps over a log, as a progress line shows them.
constexpr std::string_view kReadingLog = "reading the log";
constexpr std::string_view kCuttingOpening = "cutting the opening out of the log";
constexpr std::string_view kListingOpenings = "listing the openings";

// The pass's pieces: it runs beside a dump (the last opening's scan), whose
// peak its buffers add to, and larger pieces make it no faster.
constexpr size_t kPassPiece = size_t{1} << 20;

// Feeds the bytes [from, to) of the file to `scan`, telling `onPiece` (if
// any) of each piece's size; false when they cannot all be read.
bool scanRange(const FileHandle& file, uint64_t from, uint64_t to, LogScan& scan,
               const std::function<void(size_t)>& onPiece = {}) {
  if (!file.valid()) return false;
  const PieceBuffer buffer(kPassPiece);
  for (uint64_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kPassPiece, to - at));
    const size_t got = readPieceAt(file, at, buffer.data(), want);
    if (got != want) return false;
    scan.feed(std::string_view(buffer.data(), got));
    at += got;
    if (onPiece) onPiece(got);
  }
  return true;
}

// A log at least this large is read as two halves at once.
constexpr uint64_t kHalvesFrom = uint64_t{64} << 20;

// Where the line after the middle of the file begins; 0 when no line ends
// near it.
uint64_t lineStartAfterMiddle(const FileHandle& file, uint64_t size) {
  std::string near(size_t{64} << 10, '\0');
  const uint64_t middle = size / 2;
  const size_t got = readPieceAt(file, middle, near.data(), near.size());
  const size_t lf = std::string_view(near).substr(0, got).find('\n');
  return lf == std::string_view::npos ? 0 : middle + lf + 1;
}

// Feeds the whole file to `scan` and finishes it, its progress told when
// `report`; false when it cannot be opened. A large log's second half is
// read on a thread of its own and joined to the first (read again after
// it when the first ends where the second could not begin: inside a
// comment block).
bool scanFile(const std::string& path, LogScan& scan, bool report = true) {
  const FileHandle file = openForPieces(path);
  if (!file.valid()) return false;
  std::error_code ec;
  const uint64_t total = std::filesystem::file_size(path, ec);
  const uint64_t split = ec || total < kHalvesFrom ? 0 : lineStartAfterMiddle(file, total);
  std::atomic<uint64_t> done{0};
  const auto told = [&](size_t got) {
    done += got;
    if (report) reportProgress(kReadingLog, done, ec ? 0 : total);
  };
  if (split == 0) {
    const PieceBuffer buffer(kPassPiece);
    for (size_t got; (got = readPiece(file, buffer.data(), kPassPiece)) > 0;) {
      scan.feed(std::string_view(buffer.data(), got));
      told(got);
    }
    scan.finish();
    return true;
  }
  LogScan after = LogScan::following();
  bool afterRead = false;
  std::thread second([&] {
    try {
      const FileHandle own = openForPieces(path);
      afterRead = scanRange(own, split, total, after, [&](size_t got) { done += got; });
      after.finish();
    } catch (...) {
      afterRead = false;
    }
  });
  bool firstRead = false;
  try {
    firstRead = scanRange(file, 0, split, scan, told);
  } catch (...) {
    second.join();
    throw;
  }
  second.join();
  if (!firstRead) return false;
  if (!afterRead || !scan.join(after, split)) {
    if (!scanRange(file, split, total, scan)) return false;
  }
  scan.finish();
  return true;
}

// Where the last opening of a log seems to lie, found from its end: the
// last "<SimFile" that could open one, and the pass from its line to the
// end of the log. Its line numbers count from 1 at its first line. It is a
// guess: a "<SimFile" inside a comment block, or an opening line the pass
// reads otherwise, makes it wrong, and only the pass over the whole log
// says; none when nothing is found near enough to the end.
// Where the line of the last "<SimFile" that could open an opening begins,
// found by reading back from the end of the log: the guess's first step.
std::optional<uint64_t> lastOpeningStart(const FileHandle& file, uint64_t size) {
  constexpr std::string_view kTag = "<SimFile";
  const PieceBuffer buffer;
  // Pieces from the end back, each overlapping the one after it by a tag,
  // up to a few of them (a last opening larger than that is left to the
  // pass).
  constexpr int kPieces = 64;
  uint64_t end = size;
  for (int round = 0; round < kPieces && end > 0; ++round) {
    const uint64_t at = end > PieceBuffer::kSize ? end - PieceBuffer::kSize : 0;
    const size_t got = readPieceAt(file, at, buffer.data(), static_cast<size_t>(end - at));
    if (got != end - at) return std::nullopt;
    const std::string_view piece(buffer.data(), got);
    // The last tag of the piece that a blank or '>' follows.
    size_t tag = std::string_view::npos;
    for (size_t from = 0;;) {
      const char* const found = simd::Find(piece.data() + from, piece.data() + piece.size(), kTag);
      const auto pos = static_cast<size_t>(found - piece.data());
      if (pos == piece.size()) break;
      if (pos + kTag.size() < piece.size()) {
        const char c = piece[pos + kTag.size()];
        if (c == ' ' || c == '\t' || c == '>') tag = pos;
      }
      from = pos + 1;
    }
    if (tag != std::string_view::npos) {
      // An opening begins its line when only blanks stand before it there.
      const size_t lf = piece.substr(0, tag).rfind('\n');
      if (lf == std::string_view::npos && at > 0) return std::nullopt;  // a line longer than a piece
      const size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
      const bool leads = stripBlanks(piece.substr(lineStart, tag - lineStart)).empty();
      return at + (leads ? lineStart : tag);
    }
    if (at == 0) return std::nullopt;
    end = at + kTag.size();
  }
  return std::nullopt;
}

std::optional<Span> lastOpeningFromEnd(const FileHandle& file, uint64_t size) {
  const std::optional<uint64_t> start = lastOpeningStart(file, size);
  if (!start) return std::nullopt;
  const uint64_t begin = *start;
  LogScan scan;
  if (!scanRange(file, begin, size, scan)) return std::nullopt;
  scan.finish();
  if (scan.spans.size() != 1 || scan.spans[0].first.begin != 0) return std::nullopt;
  Span span = std::move(scan.spans[0]);
  for (Line* l : {&span.first, &span.last, &span.whole}) {
    l->begin += begin;
    l->end += begin;
    l->next += begin;
  }
  return span;
}

// Whether a guess at an opening's place is where the pass found it: the
// bytes, the lines and what the cut reads of them.
bool sameOpening(const Span& guess, const Span& found) {
  return guess.first.begin == found.first.begin && guess.last.begin == found.last.begin &&
         guess.last.next == found.last.next && guess.whole.begin == found.whole.begin &&
         guess.closed == found.closed &&
         guess.last.number - guess.first.number == found.last.number - found.first.number;
}

// A cut made with line numbers counted from `made` at its first line, moved
// to count from `first`.
void renumber(TraceCut& cut, size_t made, size_t first) {
  const auto move = [&](size_t& n) { n = n - made + first; };
  move(cut.firstLine);
  move(cut.lastLine);
  for (size_t& n : cut.logLines)
    if (n != 0) move(n);
  for (size_t& n : cut.repair.repaired) move(n);
  for (size_t& n : cut.repair.dropped) move(n);
}

}  // namespace

std::optional<LogListing> listOpeningsOfFile(const std::string& path) {
  LogScan scan;
  if (!scanFile(path, scan)) return std::nullopt;
  reportProgress(kListingOpenings, 0, 0);
  return listingOf(scan);
}

namespace {

// What a reader takes of an opening, in the place of its cut: the cut's
// account of it, with nothing repaired and nothing written. None when the
// opening's bytes are not what its lines give as they are (a torn end that
// holds its selection block, an opening line that closes itself).
std::optional<OpeningBytes> bytesOfOpening(const Span& s) {
  const bool dropped = !s.closed && s.whole.begin < s.last.begin;
  if (dropped && s.selectionLine) return std::nullopt;
  if (stripBlanks(s.head).ends_with("/>")) return std::nullopt;
  return OpeningBytes{s.first.begin, dropped ? s.whole.next : s.last.next, !s.closed};
}

TraceCut streamedCut(const Span& s, int opening, int openings) {
  TraceCut cut;
  cut.ok = cut.streamed = true;
  cut.opening = opening;
  cut.openings = openings;
  cut.firstLine = s.first.number;
  cut.lastLine = s.last.number;
  cut.closedHere = !s.closed;
  cut.droppedPartialLine = !s.closed && s.whole.begin < s.last.begin;
  cut.encoding = "UTF-8";
  cut.head = s.head;
  if (s.selectionLine) cut.selectionText = s.selectionLine->substr(kTextLead.size());
  return cut;
}

TraceCut cutOpeningOfFile(const std::string& path, const ExtractOptions& options,
                          const CutSink* sink, const OpeningReader* read = nullptr) {
  TraceCut cut;
  const FileHandle file = openForPieces(path);
  if (!file.valid()) {
    cut.error = "cannot read the log " + path;
    return cut;
  }
  // The opening's bytes alone, a piece at a time.
  const auto cutSpan = [&](const Span& s, int opening, int openings, bool offer = true) {
    if (offer && read && *read)
      if (std::optional<OpeningBytes> bytes = bytesOfOpening(s); bytes && (*read)(*bytes))
        return streamedCut(s, opening, openings);
    TraceCut cutOf = cutOpening(
        s, [&](LogScan& cutScan) { return scanRange(file, s.first.begin, s.last.next, cutScan); },
        opening, openings, options, sink);
    if (!cutOf.ok && cutOf.error == "cannot read the log") cutOf.error += " " + path;
    return cutOf;
  };
  LogScan scan;
  std::optional<TraceCut> early;
  std::optional<Span> guess;
  std::optional<OpeningBytes> streamedGuess, declined;  // taken by the reader, or not
  if (!options.opening) {
    // The last opening (the one asked for by default) is looked for from
    // the log's end and cut while the pass over the whole log runs beside
    // it: the pass alone says how many openings there are, where the line
    // numbers start and whether the guess was right; a wrong one is cut
    // again where the pass found it.
    bool scanned = false;
    std::thread pass([&] {
      try {
        scanned = scanFile(path, scan, false);
      } catch (...) {
        scanned = false;
      }
    });
    try {
      reportProgress(kReadingLog, 0, 0);
      std::error_code ec;
      const uint64_t size = std::filesystem::file_size(path, ec);
      // A reader is offered the bytes from the guess's start to its closing
      // line, which it finds on its way: the guess's pass over the opening
      // is left to the pass over the whole log, which the range must match.
      if (!ec && read && *read)
        if (const std::optional<uint64_t> start = lastOpeningStart(file, size)) {
          reportProgress(kCuttingOpening, 0, 0);
          streamedGuess.emplace(OpeningBytes{*start, 0, false});
          if (!(*read)(*streamedGuess)) {
            declined = *streamedGuess;
            streamedGuess.reset();
          }
        }
      if (!ec && !streamedGuess) guess = lastOpeningFromEnd(file, size);
      if (guess) {
        // Offered again only where the guess's own pass ends it elsewhere
        // (never closed, or a closing line the pass reads as comment text).
        const std::optional<OpeningBytes> bytes = bytesOfOpening(*guess);
        const bool offerGuess = !declined || !bytes || bytes->close || bytes->end != declined->end;
        reportProgress(kCuttingOpening, 0, 0);
        early = cutSpan(*guess, 0, 0, offerGuess);
      }
    } catch (...) {
      pass.join();
      throw;
    }
    pass.join();
    if (!scanned) {
      cut.error = "cannot read the log " + path;
      return cut;
    }
  } else if (!scanFile(path, scan)) {
    cut.error = "cannot read the log " + path;
    return cut;
  }
  const int openings = static_cast<int>(scan.spans.size());
  const int opening = options.opening.value_or(openings);
  if (!checkOpening(opening, openings, cut)) {
    if (early && sink) sink->restart();
    return cut;
  }
  const Span& s = scan.spans[static_cast<size_t>(opening - 1)];
  if (streamedGuess) {
    const std::optional<OpeningBytes> bytes = bytesOfOpening(s);
    if (bytes && !bytes->close && bytes->begin == streamedGuess->begin && bytes->end == streamedGuess->end)
      return streamedCut(s, opening, openings);
  }
  if (early) {
    if (early->ok && sameOpening(*guess, s)) {
      renumber(*early, guess->first.number, s.first.number);
      early->opening = opening;
      early->openings = openings;
      return std::move(*early);
    }
    // What was written of the guess is void.
    if (sink) sink->restart();
  }
  reportProgress(kCuttingOpening, 0, 0);
  return cutSpan(s, opening, openings);
}

}  // namespace

TraceCut extractOpeningOfFile(const std::string& path, const ExtractOptions& options) {
  return cutOpeningOfFile(path, options, nullptr);
}

TraceCut writeOpeningOfFile(const std::string& path, const ExtractOptions& options,
                            const std::function<void(std::string_view)>& write,
                            const std::function<void()>& restart,
                            const OpeningReader& read) {
  const CutSink sink{write, restart};
  return cutOpeningOfFile(path, options, &sink, &read);
}

LogListing listOpenings(std::string_view log, size_t piece, size_t split) {
  const auto feed = [piece](LogScan& scan, std::string_view text) {
    if (piece >= text.size()) {
      scan.feed(text);
      return;
    }
    // Each piece in one buffer, overwritten by the next, as a file's are.
    std::string buffer;
    for (size_t at = 0; at < text.size(); at += piece) {
      buffer.assign(text.substr(at, piece));
      scan.feed(buffer);
      std::fill(buffer.begin(), buffer.end(), '\0');
    }
  };
  LogScan scan;
  if (split < log.size()) {
    // From the first line start at or after `split`, read on its own.
    const size_t lf = split == 0 ? std::string_view::npos : log.find('\n', split - 1);
    const size_t at = split == 0 ? 0 : lf == std::string_view::npos ? log.size() : lf + 1;
    feed(scan, log.substr(0, at));
    LogScan after = LogScan::following();
    feed(after, log.substr(at));
    after.finish();
    if (!scan.join(after, at)) feed(scan, log.substr(at));
  } else {
    feed(scan, log);
  }
  scan.finish();
  return listingOf(scan);
}

std::string listingJson(const LogListing& listing) {
  using Json = nlohmann::ordered_json;
  Json openings = Json::array();
  for (const OpeningInfo& o : listing.openings) {
    Json selection = nullptr;
    if (o.selection) {
      selection = {{"only", o.selection->only ? Json(kindWord(*o.selection->only)) : Json()},
                   {"ids", o.selection->ids}};
    }
    openings.push_back({{"number", o.number},
                        {"file", o.fileName},
                        {"version", o.version},
                        {"firstLine", o.firstLine},
                        {"lastLine", o.lastLine},
                        {"calls", o.elements},
                        {"bytes", o.bytes},
                        {"state", o.damaged ? "damaged" : o.complete ? "complete" : "torn"},
                        {"complete", o.complete},
                        {"linesLost", o.damaged ? Json(o.linesLost) : Json()},
                        {"selection", selection}});
  }
  Json redirects = Json::array();
  for (const RedirectNote& r : listing.redirects) redirects.push_back({{"line", r.line}, {"path", r.path}});
  return Json{{"openings", openings}, {"redirects", redirects}}.dump(2) + "\n";
}

}  // namespace qxsim::intake
