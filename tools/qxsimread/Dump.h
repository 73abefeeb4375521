#pragma once
// What `qxsimread dump` asks of a reader, and what it got back. The walk over
// an open reader is kept apart from the wiring of the host (HostRun.h) so it
// can be driven with any IQXMapperReader.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/QXMapperReader.h"
#include "intake/SelectionBlock.h"

namespace qxsim::tool {

struct Entry {
  std::string name, value, units, qualifier;
};

struct ComponentDump {
  std::string name, libraryId;
  std::vector<Entry> results;
};

struct StreamDump {
  std::string id;
  std::vector<Entry> results;
};

struct BlockDump {
  std::string id, blockClass;
  std::vector<Entry> results;
  std::vector<std::string> feeds, products;
};

struct RunInfo {
  std::string name, date, description;
};

struct DumpResult {
  std::string file;
  RunInfo run;
  std::vector<ComponentDump> components;
  std::vector<StreamDump> streams;
  std::vector<BlockDump> blocks;
};

// The users' files as the component reads them: selections, code pages,
// logs and their openings.
using namespace intake;

// Where the walk reports what went wrong and how far it got.
struct Diagnostics {
  std::ostream& err;
  bool progress = false;  // the objects done, on the thread's progress line (Progress.h)
  int failures = 0;       // requests that raised
};

// Asks an open reader for its run data, then every component, stream and
// block (results and connectivity) in the order a host asks, limited by the
// selection. A request that raises is reported on diag.err with the object's
// identifier and counted; the walk goes on with the next request. Selected
// identifiers that no list held are reported and counted as failures too.
DumpResult collectResults(IQXMapperReader& reader, const Selection& selection, Diagnostics& diag);

// The entries of a result set in the order added; none gives no entries.
std::vector<Entry> entriesOf(const IResultSet* set);

}  // namespace qxsim::tool
