#include "streams/Stream.h"

#include "platform/ClassRegistry.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

std::shared_ptr<IStreamResultSet> GetStreamResults(const std::string& streamId) {
  Context().currentObjectId = streamId;
  auto results = createObjectAs<IStreamResultSet>(progid::kStreamResultSet);
  // The class transfers of a stream are not part of this build yet.
  WriteLog("GetStreamResults: " + streamId + " has no stream transfer in this build");
  return results;
}

}  // namespace qxsim
