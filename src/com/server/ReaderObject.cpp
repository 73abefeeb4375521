#include "com/server/ReaderObject.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QXMapperUtils380.h"
#include "SimServer380.h"
#include "com/Bstr.h"
#include "com/Dispatch.h"
#include "com/Server.h"
#include "reader/SimReader.h"

namespace qxsim::com {
namespace {

// Runs one member: a run-time error becomes the error object and HRESULT a
// caller of a dual interface reads (the type information's dispatch turns
// them into EXCEPINFO for late-bound callers).
template <class F>
HRESULT guarded(REFIID iid, F&& body) {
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

VARIANT_BOOL boolean(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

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
        const VARTYPE target = type.lptdesc->vt;
        VARIANT* inner = V_VARIANTREF(&arg);
        if (target == VT_VARIANT || !inner || (V_VT(inner) & (VT_BYREF | VT_ARRAY))) continue;
        if (target != VT_BSTR && target != VT_I2 && target != VT_I4 && target != VT_R4 &&
            target != VT_R8 && target != VT_BOOL)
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

class ReaderObject final : public Dual<::IQXMapperReader>, public Dual<_SimReader>, public ISupportErrorInfo {
 public:
  ReaderObject() { ObjectCreated(); }
  ~ReaderObject() { ObjectDestroyed(); }

  // IUnknown, one identity for all three interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IQXMapperReader)
      *out = static_cast<::IQXMapperReader*>(this);
    else if (iid == IID__SimReader)
      *out = static_cast<_SimReader*>(this);
    else if (iid == IID_ISupportErrorInfo)
      *out = static_cast<ISupportErrorInfo*>(this);
    else {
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
    return iid == IID_IQXMapperReader || iid == IID__SimReader ? S_OK : S_FALSE;
  }

  // IQXMapperReader
  HRESULT STDMETHODCALLTYPE OpenResultsFile(BSTR* file, BSTR* settings, VARIANT_BOOL* opened) override {
    return host([&] {
      *opened = boolean(reader_->OpenResultsFile(FromBstr(text(file)), FromBstr(text(settings))));
    });
  }
  HRESULT STDMETHODCALLTYPE CloseResultsFile(VARIANT_BOOL* closed) override {
    return host([&] { *closed = boolean(reader_->CloseResultsFile()); });
  }
  HRESULT STDMETHODCALLTYPE RunName(BSTR* out) override {
    return host([&] { *out = ToBstr(reader_->RunName()); });
  }
  HRESULT STDMETHODCALLTYPE RunDate(BSTR* out) override {
    return host([&] { *out = ToBstr(reader_->RunDate()); });
  }
  HRESULT STDMETHODCALLTYPE RunDescription(BSTR* out) override {
    return host([&] { *out = ToBstr(reader_->RunDescription()); });
  }
  HRESULT STDMETHODCALLTYPE ScaleFactor(double* out) override {
    return host([&] { *out = reader_->ScaleFactor(); });
  }
  HRESULT STDMETHODCALLTYPE FlowsheetIDs(IDispatch** out) override {
    return host([&] { *out = Export(reader_->FlowsheetIDs()); });
  }
  HRESULT STDMETHODCALLTYPE SheetConnections(IDispatch** out) override {
    return host([&] { *out = Export(reader_->SheetConnections()); });
  }
  HRESULT STDMETHODCALLTYPE StreamIDS(_StreamIdList** out) override {
    return host([&] { handOut(reader_->StreamIDS(), IID__StreamIdList, out); });
  }
  HRESULT STDMETHODCALLTYPE BlockIDS(_BlockIdList** out) override {
    return host([&] { handOut(reader_->BlockIDS(), IID__BlockIdList, out); });
  }
  HRESULT STDMETHODCALLTYPE ComponentIDs(_ComponentIdList** out) override {
    return host([&] { handOut(reader_->ComponentIDs(), IID__ComponentIdList, out); });
  }
  HRESULT STDMETHODCALLTYPE ComponentResults(BSTR* name, _ComponentResultSet** out) override {
    return host([&] {
      handOut(reader_->ComponentResults(FromBstr(text(name))), IID__ComponentResultSet, out);
    });
  }
  HRESULT STDMETHODCALLTYPE StreamResults(BSTR* id, _StreamResultSet** out) override {
    return host([&] { handOut(reader_->StreamResults(FromBstr(text(id))), IID__StreamResultSet, out); });
  }
  HRESULT STDMETHODCALLTYPE BlockResults(BSTR* id, BSTR* subId, BSTR* type, _BlockResultSet** out) override {
    return host([&] {
      handOut(reader_->BlockResults(FromBstr(text(id)), FromBstr(text(subId)), FromBstr(text(type))),
              IID__BlockResultSet, out);
    });
  }
  HRESULT STDMETHODCALLTYPE OpenGraphicsFile(BSTR* file, VARIANT_BOOL* out) override {
    return host([&] { *out = boolean(reader_->OpenGraphicsFile(FromBstr(text(file)))); });
  }
  HRESULT STDMETHODCALLTYPE CloseGraphicsFile(VARIANT_BOOL* out) override {
    return host([&] { *out = boolean(reader_->CloseGraphicsFile()); });
  }
  HRESULT STDMETHODCALLTYPE Connectivity(BSTR* id, BSTR* type, BSTR* sheet, _BlockConnectivity** out) override {
    return host([&] {
      handOut(reader_->Connectivity(FromBstr(text(id)), FromBstr(text(type)), FromBstr(text(sheet))),
              IID__BlockConnectivity, out);
    });
  }
  HRESULT STDMETHODCALLTYPE BlockGraphic(BSTR* id, BSTR* type, BSTR* sheet, ::IBlockGraphicInfo** out) override {
    return host([&] {
      handOut(reader_->BlockGraphic(FromBstr(text(id)), FromBstr(text(type)), FromBstr(text(sheet))),
              IID_IBlockGraphicInfo, out);
    });
  }
  HRESULT STDMETHODCALLTYPE StreamGraphic(BSTR* id, BSTR* sheet, ::IStreamGraphicInfo** out) override {
    return host([&] {
      handOut(reader_->StreamGraphic(FromBstr(text(id)), FromBstr(text(sheet))), IID_IStreamGraphicInfo, out);
    });
  }

  // _SimReader: what the component's own modules read of the open run.
  HRESULT STDMETHODCALLTYPE get_IsActive(VARIANT_BOOL* out) override {
    return own([&] { *out = boolean(reader_->IsActive()); });
  }
  HRESULT STDMETHODCALLTYPE get_LogFile(BSTR* out) override {
    return own([&] { *out = ToBstr(reader_->LogFile()); });
  }
  HRESULT STDMETHODCALLTYPE get_Database(_SimDatabase** out) override { return notAnObject(out); }
  HRESULT STDMETHODCALLTYPE get_InputCurves(IDispatch** out) override { return notAnObject(out); }
  HRESULT STDMETHODCALLTYPE get_OutputCurves(IDispatch** out) override { return notAnObject(out); }
  HRESULT STDMETHODCALLTYPE get_ComponentIDs(IDispatch** out) override { return notAnObject(out); }
  HRESULT STDMETHODCALLTYPE get_Compatability(short* out) override {
    return own([&] { *out = reader_->Compatability(); });
  }
  HRESULT STDMETHODCALLTYPE GetMolWeight(short* index, double* out) override {
    return own([&] { *out = reader_->GetMolWeight(deref(index, "GetMolWeight")); });
  }
  HRESULT STDMETHODCALLTYPE SetMolWeight(short* index, double* weight) override {
    return own([&] { reader_->SetMolWeight(deref(index, "SetMolWeight"), deref(weight, "SetMolWeight")); });
  }
  HRESULT STDMETHODCALLTYPE get_NumberOfComponents(short* out) override {
    return own([&] { *out = reader_->NumberOfComponents(); });
  }
  HRESULT STDMETHODCALLTYPE get_ThermoSets(IDispatch** out) override { return notAnObject(out); }
  HRESULT STDMETHODCALLTYPE GetLLEFlag(short* index, VARIANT_BOOL* out) override {
    return own([&] { *out = boolean(reader_->GetLLEFlag(deref(index, "GetLLEFlag"))); });
  }

 private:
  template <class F>
  HRESULT host(F&& body) { return guarded(IID_IQXMapperReader, body); }
  template <class F>
  HRESULT own(F&& body) { return guarded(IID__SimReader, body); }
  static BSTR text(BSTR* by) { return by ? *by : nullptr; }
  // The run's collections and database wrapper are the component's own C++
  // objects, which its modules reach directly; no caller outside needs them.
  template <class I>
  HRESULT notAnObject(I** out) {
    return own([&] {
      *out = nullptr;
      throw AutomationError(445, "Object doesn't support this action");
    });
  }

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<SimReader> reader_ = std::make_shared<SimReader>();
};

}  // namespace

HRESULT CreateReaderObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ReaderObject* reader = nullptr;
  try {
    reader = new ReaderObject();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = reader->QueryInterface(iid, out);
  reader->Release();
  return hr;
}

HRESULT ComponentTypeInfo(REFGUID guid, ITypeInfo** info) {
  static std::once_flag once;
  static ITypeLib* library = nullptr;
  static HRESULT loaded = E_FAIL;
  std::call_once(once, [] {
    loaded = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
  });
  if (FAILED(loaded)) return loaded;
  return library->GetTypeInfoOfGuid(guid, info);
}

}  // namespace qxsim::com
