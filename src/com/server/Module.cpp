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

void unregisterAll() {
  for (const Creatable& c : classes()) UnregisterInprocClass(c.registration);
  UnRegisterTypeLib(LIBID_SimServer380, 1, 0, LOCALE_NEUTRAL, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
}

}  // namespace
}  // namespace qxsim::com

using namespace qxsim::com;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetThisModule(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    for (const Creatable& c : classes()) {
      if (clsid != c.registration.clsid) continue;
      prepareComponent();
      return c.factory->QueryInterface(iid, out);
    }
  } catch (...) {
    return E_UNEXPECTED;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return CanUnload() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  for (const Creatable& c : classes()) {
    if (!RegisterInprocClass(c.registration)) {
      unregisterAll();
      return SELFREG_E_CLASS;
    }
  }
  if (FAILED(RegisterTypeLibrary(ModulePath()))) {
    unregisterAll();
    return SELFREG_E_TYPELIB;
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  unregisterAll();
  return S_OK;
}
