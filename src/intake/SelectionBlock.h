#pragma once
// The host's selection recorded in the opening it belongs to. Right after the
// open returns, before the first request, a run that asks for part of the
// results (--only, --id) writes one comment block through the component's
// WriteLog:
//
//   qxsimread selection: only=blocks id="V1" id="P-1"
//
// `only=` names the kind (components, streams or blocks), each `id="…"` one
// identifier, in the order given; inside the quotes `\\` stands for a
// backslash, `\"` for a quote and `\-` for a "-" right after another, so the
// text never holds "--". The block's text is escaped as every comment text
// (docs/trace-format.md), so any identifier reads back exactly. A run of
// everything writes no block: an opening without one is a whole run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxsim::intake {

enum class ObjectKind { Components, Streams, Blocks };

// The part of a run a host asks for.
struct Selection {
  std::optional<ObjectKind> only;  // none: every kind
  std::vector<std::string> ids;    // empty: every object; else exact identifiers
  bool wants(ObjectKind kind) const { return !only || *only == kind; }
};


inline constexpr std::string_view kSelectionPrefix = "qxsimread selection:";

// The word of a kind: components, streams or blocks.
const char* kindWord(ObjectKind kind);

// Whether the selection asks for part of the run.
inline bool isPartial(const Selection& s) { return s.only.has_value() || !s.ids.empty(); }

// The block's text for a selection (before comment escaping).
std::string selectionText(const Selection& selection);

// The selection a block's text (comment escaping undone) names; none when
// it is no selection text.
std::optional<Selection> parseSelectionText(std::string_view text);

// The selection the first selection block of `text` names (a log's opening
// or a trace, as written: one line per comment text); none when it holds
// none. Looks no further than the end of the first opening.
std::optional<Selection> findSelection(std::string_view text);
// The escaped text of that block, as written (after its lead), the same way.
std::optional<std::string_view> findSelectionText(std::string_view text);

// A selection block's text line as the log holds it: five blanks, then the
// escaped text, which begins with kSelectionPrefix.
inline constexpr std::string_view kTextLead = "     ";

// The selection as the command line would give it: --only blocks --id V1.
std::string describeSelection(const Selection& selection);

}  // namespace qxsim::intake
