#pragma once
// What every in-process server of this project shares: its module handle, the
// count of objects alive and of locks (DllCanUnloadNow), a class factory, and
// self-registration under HKCR (Wine does not see per-user class
// registrations, and a host running as another user would not either).
#include <windows.h>
#include <olectl.h>
#include <oleauto.h>

#include <functional>
#include <string>
#include <vector>

namespace qxsim::com {

HINSTANCE ThisModule();
void SetThisModule(HINSTANCE module);
std::wstring ModulePath();  // the full path of this module

// Objects handed out and locks taken; the module may unload when both are 0.
void ObjectCreated();
void ObjectDestroyed();
bool CanUnload();

// A class factory that makes objects with `create(iid, out)`; static, so its
// references count as locks on the module.
class ClassFactory final : public IClassFactory {
 public:
  using Create = std::function<HRESULT(REFIID, void**)>;
  explicit ClassFactory(Create create) : create_(std::move(create)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  Create create_;
};

// A class as the registry knows it: CLSID\{clsid} with its InprocServer32
// (this module, ThreadingModel Apartment), its ProgID and, when there is one,
// the version-independent ProgID with CurVer; every other ProgID of
// `alsoProgIds` leads to the same CLSID.
struct InprocClass {
  GUID clsid;
  std::wstring name;
  std::wstring progId;
  std::wstring independentProgId;  // "" for none
  std::vector<std::wstring> alsoProgIds;
  const GUID* typeLibrary = nullptr;  // written as the class's TypeLib, with version 1.0
};
// False when a key could not be written; what was written is then removed.
bool RegisterInprocClass(const InprocClass& c);
// Removes every key RegisterInprocClass writes; keys that are not there are no error.
void UnregisterInprocClass(const InprocClass& c);

// Registers the type library that is resource 1 of the module at `path`.
HRESULT RegisterTypeLibrary(const std::wstring& path);

// Every server's DllMain (the module noted, no thread's start or end told to
// it) and DllCanUnloadNow are defined once, with the module's counts; the
// rest of a server's entry points are its own, and do this with its classes.
// DllGetClassObject: the factory `find` gives for the class asked (nullptr
// for none: CLASS_E_CLASSNOTAVAILABLE), as the interface `iid`;
// E_UNEXPECTED when finding it raised.
HRESULT ClassObject(REFIID iid, void** out, const std::function<IClassFactory*()>& find);
// DllUnregisterServer: every key of each class's `registration`, and the
// type library `library` (version 1.0) of this word size.
template <class Classes>
void UnregisterServer(const Classes& classes, REFGUID library) {
  for (const auto& c : classes) UnregisterInprocClass(c.registration);
  UnRegisterTypeLib(library, 1, 0, LOCALE_NEUTRAL, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
}
// DllRegisterServer: each class's `registration`, then the type library that
// is resource 1 of this module; on a failure `unregister` removes what was
// written, and the failure's SELFREG_E_ code is answered.
template <class Classes>
HRESULT RegisterServer(const Classes& classes, void (*unregister)()) {
  for (const auto& c : classes) {
    if (!RegisterInprocClass(c.registration)) {
      unregister();
      return SELFREG_E_CLASS;
    }
  }
  if (FAILED(RegisterTypeLibrary(ModulePath()))) {
    unregister();
    return SELFREG_E_TYPELIB;
  }
  return S_OK;
}

std::wstring GuidText(REFGUID g);

}  // namespace qxsim::com
