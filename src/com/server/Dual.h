#pragma once
// What the component's COM objects share: a member run with its run-time
// error turned into the error object and HRESULT a dual interface's caller
// reads, the object handed out through the interface the type library gives
// it, IDispatch of a dual interface through the type library's ITypeInfo,
// and one object's identity over one or more such interfaces.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "com/Bstr.h"
#include "com/Dispatch.h"
#include "com/Server.h"
#include "com/server/ReaderObject.h"

namespace qxsim::com {

// Runs one member: a run-time error becomes the error object and HRESULT a
// caller of a dual interface reads (the type information's dispatch turns
// them into EXCEPINFO for late-bound callers).
template <class F>
inline HRESULT guarded(REFIID iid, F&& body) {
  try {
    body();
    return S_OK;
  } catch (const AutomationError& e) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      const std::wstring text = Widen(e.description());
      create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
      create->SetSource(const_cast<LPOLESTR>(L"QXSimRead"));
      create->SetGUID(iid);
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
      }
      create->Release();
    }
    return ErrorHResult(e.number());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

inline VARIANT_BOOL boolean(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// An object of the host's library handed back as the interface `iid`; an
// object that answers by name only is handed back as its IDispatch, which is
// all a late-bound host asks of it.
template <class I>
void handOut(const ObjectRef& object, REFIID iid, I** out) {
  *out = nullptr;
  IDispatch* d = Export(object);
  if (!d) return;
  if (SUCCEEDED(d->QueryInterface(iid, reinterpret_cast<void**>(out)))) {
    d->Release();
    return;
  }
  *out = reinterpret_cast<I*>(d);
}

// IDispatch of one dual interface through its type information.
template <class I>
class Dual : public I {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return ComponentTypeInfo(__uuidof(I), info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = ComponentTypeInfo(__uuidof(I), &info);
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* argError) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = ComponentTypeInfo(__uuidof(I), &info);
    if (FAILED(hr)) return hr;
    SetErrorInfo(0, nullptr);
    std::vector<VARIANT> args;
    DISPPARAMS passed = params ? *params : DISPPARAMS{};
    hr = referencesAsTyped(info, id, passed, args, argError);
    if (SUCCEEDED(hr))
      hr = DispInvoke(static_cast<I*>(this), info, id, flags, &passed, result, excep, argError);
    info->Release();
    return hr;
  }

 private:
  // A script's variable passed by reference arrives as a reference to a
  // VARIANT; a parameter declared as a reference to one type (BSTR*, short*)
  // takes it as a reference to the value inside, converted to that type when
  // it holds another, so what the member leaves there is the caller's.
  static HRESULT referencesAsTyped(ITypeInfo* info, DISPID id, DISPPARAMS& passed,
                                   std::vector<VARIANT>& args, UINT* argError) {
    if (passed.cArgs == 0) return S_OK;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return S_OK;
    const WORD functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (WORD f = 0; f < functions; ++f) {
      FUNCDESC* desc = nullptr;
      if (FAILED(info->GetFuncDesc(f, &desc))) continue;
      if (desc->memid != id || desc->invkind != INVOKE_FUNC) {
        info->ReleaseFuncDesc(desc);
        continue;
      }
      args.assign(passed.rgvarg, passed.rgvarg + passed.cArgs);
      HRESULT hr = S_OK;
      const UINT n = passed.cArgs;
      for (UINT i = 0; i < n && i < static_cast<UINT>(desc->cParams); ++i) {
        VARIANT& arg = args[n - 1 - i];  // rgvarg holds the last argument first
        const TYPEDESC& type = desc->lprgelemdescParam[i].tdesc;
        if (V_VT(&arg) != (VT_BYREF | VT_VARIANT) || type.vt != VT_PTR || !type.lptdesc) continue;
        VARTYPE target = type.lptdesc->vt;
        VARIANT* inner = V_VARIANTREF(&arg);
        // A reference to one of the library's interfaces (_SimDatabase**)
        // takes the object inside as the IDispatch it is: the member asks it
        // for what it needs.
        if (target == VT_PTR && type.lptdesc->lptdesc && type.lptdesc->lptdesc->vt == VT_USERDEFINED &&
            inner && V_VT(inner) == VT_DISPATCH)
          target = VT_DISPATCH;
        if (target == VT_VARIANT || !inner || (V_VT(inner) & (VT_BYREF | VT_ARRAY))) continue;
        if (target != VT_BSTR && target != VT_I2 && target != VT_I4 && target != VT_R4 &&
            target != VT_R8 && target != VT_BOOL && target != VT_DISPATCH)
          continue;
        if (V_VT(inner) != target && FAILED(VariantChangeType(inner, inner, 0, target))) {
          if (argError) *argError = n - 1 - i;
          hr = DISP_E_TYPEMISMATCH;
          break;
        }
        V_VT(&arg) = VT_BYREF | target;
        V_BYREF(&arg) = &V_I2(inner);  // the value's place inside the VARIANT
      }
      info->ReleaseFuncDesc(desc);
      if (SUCCEEDED(hr)) passed.rgvarg = args.data();
      return hr;
    }
    return S_OK;
  }
};

// One object over the dual interfaces I and More..., one identity: IUnknown
// and IDispatch are the first one's, each answers to its own IID, and
// ISupportErrorInfo says a run-time error of any of them reaches the caller
// with its text. Counted among the module's objects while it lives; made
// with one reference, which Release gives up.
template <class I, class... More>
class DualObject : public Dual<I>, public Dual<More>..., public ISupportErrorInfo {
 public:
  DualObject() { ObjectCreated(); }
  virtual ~DualObject() { ObjectDestroyed(); }
  DualObject(const DualObject&) = delete;
  DualObject& operator=(const DualObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch)
      *out = static_cast<I*>(this);
    else if (iid == IID_ISupportErrorInfo)
      *out = static_cast<ISupportErrorInfo*>(this);
    else if (!(answers<I>(iid, out) || ... || answers<More>(iid, out))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return ((iid == __uuidof(I)) || ... || (iid == __uuidof(More))) ? S_OK : S_FALSE;
  }

 private:
  template <class J>
  bool answers(REFIID iid, void** out) {
    if (iid != __uuidof(J)) return false;
    *out = static_cast<J*>(this);
    return true;
  }

  std::atomic<ULONG> refs_{1};
};

// A new object of class T made of `args`, as the interface `iid`; what its
// QueryInterface answers (E_OUTOFMEMORY when it cannot be made).
template <class T, class... A>
HRESULT MakeObject(REFIID iid, void** out, A&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  T* object = nullptr;
  try {
    object = new T(std::forward<A>(args)...);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace qxsim::com
