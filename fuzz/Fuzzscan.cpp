// A fuzzed text through both ways replay indexes a trace: scanned straight
// from the text (whole, and in small pieces as a file is read), and built
// over the document pugixml parses from it (after the NUL rule, with the
// options the load uses). Whenever the scan takes a text, pugixml must take
// it too and all the indexes must hold the same keys in the same order with
// the same answers; a text the scan declines is parsed, so it needs no check
// here.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "FuzzSupport.h"
#include "simaccess/TraceFormat.h"
#include "simaccess/TraceIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The text in small pieces, as a file is read, cut at lines of markup.
  qxsim::trace::TraceIndex inPieces;
  size_t at = 0;
  auto read = [&text, &at](char* into, size_t n) -> ptrdiff_t {
    const size_t got = std::min(n, text.size() - at);
    std::memcpy(into, text.data() + at, got);
    at += got;
    return static_cast<ptrdiff_t>(got);
  };
  // A text with refused calls is read a second time.
  auto rewind = [&at] {
    at = 0;
    return true;
  };
  const bool piecesTaken = inPieces.Scan(read, 16 + size % 97, 0, {}, rewind);
  qxsim::trace::TraceIndex scanned;
  if (!scanned.Scan(text, size / 60)) {
    if (piecesTaken) qxsim::fuzz::fail("the text was taken in pieces but not whole");
    return 0;
  }
  if (piecesTaken && inPieces.Describe() != scanned.Describe())
    qxsim::fuzz::fail("the text read in pieces gives another index than read whole");

  std::string copy(text);
  const size_t used = qxsim::trace::ReplaceNulReferences(copy.data(), copy.size());
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(copy.data(), used, pugi::parse_default, pugi::encoding_utf8);
  if (!parsed)
    qxsim::fuzz::fail(std::string("the scan took a text pugixml refuses: ") + parsed.description() +
                      " at offset " + std::to_string(parsed.offset));
  qxsim::trace::TraceIndex built;
  const auto result = built.Build(doc);
  if (!result.ok) qxsim::fuzz::fail("the scan took a text the index refuses: " + result.description);
  const std::string a = scanned.Describe(), b = built.Describe();
  if (a != b) qxsim::fuzz::fail("scanned and built indexes differ:\n--- scanned\n" + a + "--- built\n" + b);
  return 0;
}
