// The host's result requests (components, streams, blocks) routed to their
// transfers, and the block connectivity.
#include "blocks/BlockKinds.h"
#include "blocks/Blocks.h"
#include "curves/HeatCurves.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/ClassRegistry.h"
#include "reader/Components.h"
#include "reader/SimReader.h"
#include "streams/Stream.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

// An empty name or an idle reader gives null before GetComponentResults runs, so the transfer
// starts only with a server set.
std::shared_ptr<IComponentResultSet> SimReader::ComponentResults(const std::string& strCompName) {
  AppendBatch logBatch;
  if (strCompName.empty() || !IsActive()) return nullptr;
  return GetComponentResults(strCompName);
}

std::shared_ptr<IStreamResultSet> SimReader::StreamResults(const std::string& strStreamId) {
  AppendBatch logBatch;
  if (strStreamId.empty() || !IsActive()) return nullptr;
  return GetStreamResults(strStreamId);
}

// Tries the id against every catalogue class and does not stop at the first hit: an id found under
// two classes can have both transfers written into the same result set. The unnamed parameters
// play no part in the search. An empty id or an idle reader gives a fresh set, where the two
// requests above give null.
std::shared_ptr<IBlockResultSet> SimReader::BlockResults(const std::string& strBlockId,
                                                         const std::string&, const std::string&) {
  AppendBatch logBatch;
  if (strBlockId.empty() || !IsActive())
    return createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
  Context().currentObjectId = strBlockId;

  std::shared_ptr<IBlockResultSet> results;
  ISimDatabase& d = db("BlockResults");
  const Collection& classes = deref(catalogue_, "BlockResults: Catalogue").Blocks();
  const int32_t n = classes.Count();
  for (int32_t c = 1; c <= n; ++c) {
    const std::string& cls = classes.Item(c);
    if (!d.ObjectExists(cls, strBlockId)) continue;
    SimObjectRef object = d.ActivateObject(cls, strBlockId);
    if (!results) results = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
    if (const BlockKind* kind = FindBlockKind(cls))
      RunBlockTransfer(*kind, strBlockId, object, *results);
  }
  // No class had the block. A set is still needed, since GetHeatCurves takes it by reference and
  // runs in either case.
  if (!results) results = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
  GetHeatCurves(*results, strBlockId, "BLOCK");
  return results;
}

// The block is looked up under the one type given, not across the catalogue as in BlockResults. A
// block that exists but does not activate gives null.
std::shared_ptr<IBlockConnectivity> SimReader::Connectivity(const std::string& strBlkId,
                                                            const std::string& strBlkType,
                                                            const std::string&) {
  AppendBatch logBatch;
  ISimDatabase& d = db("Connectivity");
  SimObjectRef block;
  if (d.ObjectExists(strBlkType, strBlkId)) {
    block = d.ActivateObject(strBlkType, strBlkId);
    if (!block) return nullptr;
  }
  auto connectivity = createObjectAs<IBlockConnectivity>(progid::kBlockConnectivity);
  connectivity->SetBlockId(strBlkId);

  // One row per direction, so a single loop reads both: countAttribute bounds the indexes used on
  // listAttribute, while kind and isFeed go to AddStream as they are.
  struct Side {
    const char* countAttribute;
    const char* listAttribute;
    const char* kind;
    bool isFeed;
  };
  // Feeds before products, each in the block's own order.
  for (const Side& side : {Side{"CurrentFeeds", "FeedData", "Feed", true},
                           Side{"CurrentProducts", "ProductData", "Product", false}}) {
    ISimObject& o = deref(block, side.countAttribute);
    const int32_t count = o.GetAttribute(side.countAttribute).toInt32();
    // List indexes start at 0: a CurrentFeeds of 2 reads FeedData 0 and 1, and a count of 0 adds
    // nothing.
    for (int32_t i = 0; i < count; ++i) {
      const std::string streamId = o.GetAttribute(side.listAttribute, Variant(i)).toText();
      // A stream the block names but the database lacks is left out.
      if (d.ObjectExists("Stream", streamId) && d.ActivateObject("Stream", streamId))
        connectivity->AddStream(streamId, side.kind, side.isFeed, Variant());
    }
  }
  return connectivity;
}

}  // namespace qxsim
