#include "com/Server.h"

#include <atomic>

namespace qxsim::com {
namespace {
std::atomic<long> liveObjects{0};
std::atomic<long> locks{0};
HINSTANCE module = nullptr;

bool setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LSTATUS s = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return s == ERROR_SUCCESS;
}
}  // namespace

HINSTANCE ThisModule() { return module; }
void SetThisModule(HINSTANCE m) { module = m; }
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HRESULT ClassObject(REFIID iid, void** out, const std::function<IClassFactory*()>& find) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    if (IClassFactory* factory = find()) return factory->QueryInterface(iid, out);
  } catch (...) {
    return E_UNEXPECTED;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void ObjectCreated() { ++liveObjects; }
void ObjectDestroyed() { --liveObjects; }
bool CanUnload() { return liveObjects == 0 && locks == 0; }

HRESULT ClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG ClassFactory::AddRef() { return static_cast<ULONG>(++locks); }
ULONG ClassFactory::Release() { return static_cast<ULONG>(--locks); }
HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  try {
    return create_(iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock)
    ++locks;
  else
    --locks;
  return S_OK;
}

HRESULT RegisterTypeLibrary(const std::wstring& path) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (SUCCEEDED(hr)) {
    hr = RegisterTypeLib(library, const_cast<LPOLESTR>(path.c_str()), nullptr);
    library->Release();
  }
  return hr;
}

std::wstring GuidText(REFGUID g) {
  wchar_t buf[40] = {};
  StringFromGUID2(g, buf, 40);
  return buf;
}

bool RegisterInprocClass(const InprocClass& c) {
  const std::wstring clsid = GuidText(c.clsid);
  const std::wstring key = L"CLSID\\" + clsid;
  bool ok = setValue(key, nullptr, c.name) && setValue(key + L"\\InprocServer32", nullptr, ModulePath()) &&
            setValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
            setValue(key + L"\\ProgID", nullptr, c.progId) && setValue(c.progId, nullptr, c.name) &&
            setValue(c.progId + L"\\CLSID", nullptr, clsid);
  if (ok && !c.independentProgId.empty())
    ok = setValue(key + L"\\VersionIndependentProgID", nullptr, c.independentProgId) &&
         setValue(c.independentProgId, nullptr, c.name) &&
         setValue(c.independentProgId + L"\\CLSID", nullptr, clsid) &&
         setValue(c.independentProgId + L"\\CurVer", nullptr, c.progId);
  if (ok && c.typeLibrary)
    ok = setValue(key + L"\\TypeLib", nullptr, GuidText(*c.typeLibrary)) &&
         setValue(key + L"\\Version", nullptr, L"1.0");
  for (const std::wstring& also : c.alsoProgIds)
    ok = ok && setValue(also, nullptr, c.name) && setValue(also + L"\\CLSID", nullptr, clsid);
  if (!ok) UnregisterInprocClass(c);
  return ok;
}

void UnregisterInprocClass(const InprocClass& c) {
  std::vector<std::wstring> keys = {L"CLSID\\" + GuidText(c.clsid), c.progId};
  if (!c.independentProgId.empty()) keys.push_back(c.independentProgId);
  keys.insert(keys.end(), c.alsoProgIds.begin(), c.alsoProgIds.end());
  for (const std::wstring& k : keys) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
  }
}

}  // namespace qxsim::com

using namespace qxsim::com;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetThisModule(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() { return CanUnload() ? S_OK : S_FALSE; }
