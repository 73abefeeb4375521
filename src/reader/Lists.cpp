// The identifier lists handed to the host. None of them catches errors: a
// failing database call reaches the host, which then receives no list.
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/ClassRegistry.h"
#include "reader/SimReader.h"

namespace qxsim {

std::shared_ptr<IStreamIdList> SimReader::StreamIDS() {
  AppendBatch logBatch;
  std::shared_ptr<IStreamIdList> list;
  if (IsActive()) {
    ISimDatabase& d = db("StreamIDS");
    const int16_t n = d.GetObjectCount("Stream");
    for (int32_t i = 0; i < n; ++i) {
      const std::string id = d.GetObjectNames("Stream", i);
      if (!list) list = createObjectAs<IStreamIdList>(progid::kStreamIdList);
      list->Add(trimBlanks(id));
    }
  }
  return list ? list : createObjectAs<IStreamIdList>(progid::kStreamIdList);
}

std::shared_ptr<IBlockIdList> SimReader::BlockIDS() {
  AppendBatch logBatch;
  std::shared_ptr<IBlockIdList> list;
  if (IsActive()) {
    ISimDatabase& d = db("BlockIDS");
    const Collection& classes = deref(catalogue_, "BlockIDS: Catalogue").Blocks();
    for (int32_t c = 1; c <= classes.Count(); ++c) {
      const std::string& cls = classes.Item(c);
      const int16_t n = d.GetObjectCount(cls);
      for (int32_t i = 0; i < n; ++i) {
        // Listed as the database gives it, blanks and all: the host asks for
        // the block's results with exactly this identifier.
        const std::string id = d.GetObjectNames(cls, i);
        if (!list) list = createObjectAs<IBlockIdList>(progid::kBlockIdList);
        list->Add(id, "", cls, id);
      }
    }
  }
  return list ? list : createObjectAs<IBlockIdList>(progid::kBlockIdList);
}

std::shared_ptr<IComponentIdList> SimReader::ComponentIDs() {
  AppendBatch logBatch;
  std::shared_ptr<IComponentIdList> list;
  if (IsActive()) {
    ISimDatabase& d = db("ComponentIDs");
    const int16_t n = d.GetObjectCount("CompIn");
    for (int32_t i = 0; i < n; ++i) {
      const std::string name = d.GetObjectNames("CompIn", i);
      auto comp = d.ActivateObject("CompIn", name);
      ISimObject& o = deref(comp, "CompIn.ComponentNameIn");
      const std::string compName = o.GetAttribute("ComponentNameIn").toText();
      const std::string libId = o.GetAttribute("ComponentLibIdIn").toText();
      if (!list) list = createObjectAs<IComponentIdList>(progid::kComponentIdList);
      list->Add(trimBlanks(compName), trimBlanks(libId));
    }
  }
  return list ? list : createObjectAs<IComponentIdList>(progid::kComponentIdList);
}

}  // namespace qxsim
