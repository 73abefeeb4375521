/*
 * Recovers from a failed attribute by logging it, then activating the object afresh.
 */
#include "transfer/Utilities.h"

#include "platform/AutomationError.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

void ReportAttributeError(SimObjectRef& object, const std::string& className,
                          const std::string& objectId, const std::string& attribute) {
  LogAttributeError(className, attribute, objectId);
  auto db = CurrentReader().Database();
  // Assigned last, so if activation throws, the caller keeps its old object.
  object = deref(db, "ReportAttributeError: Database").ActivateObject(className, objectId);
}

}  // namespace qxsim
