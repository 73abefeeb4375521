// Routing of the host's result requests, and the block connectivity.
#include <array>
#include <string_view>

#include "blocks/Blocks.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/ClassRegistry.h"
#include "reader/Components.h"
#include "reader/SimReader.h"
#include "streams/Stream.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

namespace {

struct DispatchRow {
  std::string_view className;
  std::string_view routineName;
  BlockRoutine routine;  // nullptr while the transfer is not part of the build
};

// Block class (as written in the catalogue) → transfer routine.
constexpr std::array<DispatchRow, 17> kBlockDispatch = {{
    {"Flash", "GetFlashResults", nullptr},
    {"Pump", "GetPumpResults", nullptr},
    {"Valve", "GetValveResults", nullptr},
    {"Mixer", "GetMixerResults", nullptr},
    {"Splitter", "GetSplitterResults", nullptr},
    {"Pipe", "GetPipeResults", nullptr},
    {"Expander", "GetExpanderResults", nullptr},
    {"Compressor", "GetCompressorResults", nullptr},
    {"Hx", "GetHxResults", nullptr},
    {"LngHx", "GetLngHxResults", nullptr},
    {"HxRig", "GetHxRigResults", nullptr},
    {"Column", "GetColumnResults", nullptr},
    {"SideColumn", "GetColumnResults", nullptr},
    {"Plug", "GetPlugReactorResults", nullptr},
    {"ConReactor", "GetConReactorResults", nullptr},
    {"EquReactor", "GetEquReactorResults", nullptr},
    {"Gibbs", "GetGibbsReactorResults", nullptr},
}};

// Matches the class name exactly, case included. The returned pointer refers to the static table
// and stays valid; nullptr means the class has no row.
const DispatchRow* findRoutine(const std::string& className) {
  for (const auto& row : kBlockDispatch)
    if (row.className == className) return &row;
  return nullptr;
}

}  // namespace

std::shared_ptr<IComponentResultSet> SimReader::ComponentResults(const std::string& strCompName) {
  AppendBatch logBatch;
  // An empty name or an inactive reader gives nullptr here, whereas a name that is merely unknown
  // gives an empty set.
  if (strCompName.empty() || !IsActive()) return nullptr;
  return GetComponentResults(strCompName);
}

std::shared_ptr<IStreamResultSet> SimReader::StreamResults(const std::string& strStreamId) {
  AppendBatch logBatch;
  if (strStreamId.empty() || !IsActive()) return nullptr;
  return GetStreamResults(strStreamId);
}

// Looks the identifier up in every block class of the catalogue and gathers what it finds in one
// set. Unlike the component and stream requests, it answers an empty identifier or an inactive
// reader with an empty set, not nullptr.
std::shared_ptr<IBlockResultSet> SimReader::BlockResults(const std::string& strBlockId,
                                                         const std::string&, const std::string&) {
  AppendBatch logBatch;
  if (strBlockId.empty() || !IsActive())
    return createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
  // Set before any routine runs, because the context is shared by the whole thread and may still
  // name the object of an earlier request.
  Context().currentObjectId = strBlockId;

  std::shared_ptr<IBlockResultSet> results;
  ISimDatabase& d = db("BlockResults");
  const Collection& classes = deref(catalogue_, "BlockResults: Catalogue").Blocks();
  const int32_t n = classes.Count();
  // Catalogue items count from 1. The loop does not stop at the first match, so an identifier
  // present in two classes adds both blocks to the same set.
  for (int32_t c = 1; c <= n; ++c) {
    const std::string& cls = classes.Item(c);
    if (!d.ObjectExists(cls, strBlockId)) continue;
    SimObjectRef object = d.ActivateObject(cls, strBlockId);
    if (!results) results = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
    const DispatchRow* row = findRoutine(cls);
    // A row without a routine is logged under its routine name, as in "Pump(P1) GetPumpResults is
    // not part of this build"; a class without a row is logged as "the transfer". The loop goes on
    // in both cases.
    if (row && row->routine) {
      row->routine(strBlockId, object, *results);
    } else {
      WriteLog("BlockResults: " + cls + "(" + strBlockId + ") " +
               std::string(row ? row->routineName : "the transfer") + " is not part of this build");
    }
  }
  // The heat curves are written through a reference, so a set must exist even when no class had
  // the block.
  if (!results) results = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
  GetHeatCurves(*results, strBlockId, "BLOCK");
  return results;
}

std::shared_ptr<IBlockConnectivity> SimReader::Connectivity(const std::string& strBlkId,
                                                            const std::string& strBlkType,
                                                            const std::string&) {
  AppendBatch logBatch;
  ISimDatabase& d = db("Connectivity");
  SimObjectRef block;
  if (d.ObjectExists(strBlkType, strBlkId)) {
    block = d.ActivateObject(strBlkType, strBlkId);
    // Only a block that exists but does not activate gives nullptr here; one the database lacks
    // goes on with a null object to the deref below.
    if (!block) return nullptr;
  }
  auto connectivity = createObjectAs<IBlockConnectivity>(progid::kBlockConnectivity);
  connectivity->SetBlockId(strBlkId);

  // Describes one direction of flow, so feeds and products can share the loop below: the attribute
  // holding the number of streams, the indexed attribute holding their identifiers, and how each
  // is reported.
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
    // An empty count converts to 0 and adds no streams; a null or non-numeric one raises error 13,
    // which is not caught here.
    const int32_t count = o.GetAttribute(side.countAttribute).toInt32();
    for (int32_t i = 0; i < count; ++i) {
      // The stream lists are indexed from 0, unlike the catalogue's items. The identifier is used
      // as read, without trimming blanks.
      const std::string streamId = o.GetAttribute(side.listAttribute, Variant(i)).toText();
      // A stream the block names but the database lacks is left out.
      if (d.ObjectExists("Stream", streamId) && d.ActivateObject("Stream", streamId))
        connectivity->AddStream(streamId, side.kind, side.isFeed, Variant());
    }
  }
  return connectivity;
}

}  // namespace qxsim
