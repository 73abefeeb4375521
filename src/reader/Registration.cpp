/*
 * Ties each ProgID to a factory that makes a new shared object whenever it runs. SimReader takes
 * its ProgID from a shared constant, while the others are spelled out here.
 */
#include "reader/Registration.h"

#include "platform/ClassRegistry.h"
#include "reader/SimClasses.h"
#include "reader/SimReader.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "simaccess/SimObject.h"

namespace qxsim {

void registerComponentClasses() {
  registerClass(progid::kSimReader, [] { return std::make_shared<SimReader>(); });
  registerClass("QXSimRead.clsSimClasses", [] { return std::make_shared<SimClasses>(); });
  registerClass("QXSimRead.SimDatabase", [] { return std::make_shared<SimDatabase>(); });
  registerClass("QXSimRead.SimMockApp", [] { return std::make_shared<SimMockApp>(); });
  registerClass("QXSimRead.SimObject", [] { return std::make_shared<SimObject>(); });
}

}  // namespace qxsim
