// Arbitrary bytes as a diagnostic log through `qxsimread trace extract`, and
// the cut replayed through the whole dump. A cut that is handed out loads as
// XML, names an opening the log holds, comes back unchanged when it is cut
// again, and replays without a crash.
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTool.h"
#include "intake/TraceExtract.h"

namespace {

void replayCut(const qxsim::intake::TraceCut& cut) {
  using namespace qxsim::fuzz;
  if (!cut.ok) return;
  if (cut.opening < 1 || cut.opening > cut.openings)
    fail("the cut names opening " + std::to_string(cut.opening) + " of " +
         std::to_string(cut.openings));
  pugi::xml_document doc;
  const auto loaded = doc.load_buffer(cut.document.data(), cut.document.size());
  if (!loaded)
    fail(std::string("a cut that was handed out does not load: ") + loaded.description() +
         " at offset " + std::to_string(loaded.offset));
  if (std::string_view(doc.document_element().name()) != "SimFile")
    fail("the cut's root is not a SimFile element");
  // A cut is a log of one whole opening: cutting it again changes nothing.
  const auto again = qxsim::intake::extractOpening(cut.document);
  if (!again.ok) fail("a cut cannot be cut again: " + again.error);
  if (again.openings != 1 || again.closedHere || again.document != cut.document)
    fail("cutting a cut again gives another document (" + std::to_string(again.openings) +
         " openings)");
  const auto outcome = dumpFile(writeFile("cut.xml", cut.document));
  renderChecked(outcome.result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const auto last = qxsim::intake::extractOpening(log);
  replayCut(last);
  if (last.openings > 1) replayCut(qxsim::intake::extractOpening(log, 1));
  return 0;
}
