// The component's in-process server entry points: the class factory of
// SimReader, self-registration and unloading.
#include <windows.h>
#include <olectl.h>

#include <mutex>

#include "SimServer380.h"
#include "com/Outside.h"
#include "com/Server.h"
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

ClassFactory readerFactory(CreateReaderObject);

const InprocClass& readerClass() {
  static const InprocClass c{CLSID_SimReader, L"SimReader", L"QXSimRead.SimReader.1",
                             L"QXSimRead.SimReader", {}, &LIBID_SimServer380};
  return c;
}

void unregisterAll() {
  UnregisterInprocClass(readerClass());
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
  if (clsid != CLSID_SimReader) return CLASS_E_CLASSNOTAVAILABLE;
  try {
    prepareComponent();
  } catch (...) {
    return E_UNEXPECTED;
  }
  return readerFactory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return CanUnload() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  if (!RegisterInprocClass(readerClass())) return SELFREG_E_CLASS;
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
