// The component's in-process server entry points: the class factories of
// its five creatable classes, self-registration and unloading.
#include <windows.h>
#include <olectl.h>

#include <mutex>
#include <string>
#include <vector>

#include "SimServer380.h"
#include "com/Outside.h"
#include "com/Server.h"
#include "com/server/ComponentObjects.h"
#include "com/server/ReaderObject.h"
#include "reader/Registration.h"

namespace qxsim::com {
namespace {

// What the component creates on its own is found in its own table; the host's
// library and the simulator's server through COM. Done once, at the first
// request for a class, not in DllMain, which must not call COM.
void prepareComponent() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerComponentClasses();
    InstallOutsideCreation();
  });
}

// The five creatable classes: each registered under its CLSID, its ProgID
// with version and without, and made by its own factory.
struct Creatable {
  InprocClass registration;
  ClassFactory* factory;
};
Creatable creatable(const GUID& clsid, const wchar_t* name, ClassFactory::Create create) {
  const std::wstring independent = std::wstring(L"QXSimRead.") + name;
  return {{clsid, name, independent + L".1", independent, {}, &LIBID_SimServer380},
          new ClassFactory(std::move(create))};
}
const std::vector<Creatable>& classes() {
  static const std::vector<Creatable> all = {
      creatable(CLSID_SimReader, L"SimReader", CreateReaderObject),
      creatable(CLSID_clsSimClasses, L"clsSimClasses", CreateClassesObject),
      creatable(CLSID_SimDatabase, L"SimDatabase", CreateDatabaseObject),
      creatable(CLSID_SimMockApp, L"SimMockApp", CreateMockAppObject),
      creatable(CLSID_SimObject, L"SimObject", CreateSimObjectObject),
  };
  return all;
}

void unregisterAll() { UnregisterServer(classes(), LIBID_SimServer380); }

}  // namespace
}  // namespace qxsim::com

using namespace qxsim::com;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return ClassObject(iid, out, [&]() -> IClassFactory* {
    for (const Creatable& c : classes()) {
      if (clsid != c.registration.clsid) continue;
      prepareComponent();
      return c.factory;
    }
    return nullptr;
  });
}

STDAPI DllRegisterServer() { return RegisterServer(classes(), unregisterAll); }

STDAPI DllUnregisterServer() {
  unregisterAll();
  return S_OK;
}
