/*
 * Puts one C++ SimReader behind two COM interfaces, so that the host and the component's own
 * modules read the same open run. A call comes in through the vtable, or by name through Dual's
 * Invoke, which ends in the same method. The method unwraps its BSTR references, calls reader_
 * inside host() or own(), and turns the answer into a BSTR, a VARIANT_BOOL, a number or a COM
 * object. An exception leaves as the HRESULT and error object that guarded() makes. Dual takes its
 * type information from ComponentTypeInfo, which loads the type library at the first request.
 */
#include "com/server/ReaderObject.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QXMapperUtils380.h"
#include "SimServer380.h"
#include "com/Bstr.h"
#include "com/Dispatch.h"
#include "com/Server.h"
#include "com/server/ComponentObjects.h"
#include "com/server/Dual.h"
#include "reader/SimReader.h"

namespace qxsim::com {
namespace {

// The order of the two interfaces matters: DualObject answers IUnknown and IDispatch with the
// first one. A late-bound caller therefore sees the names of IQXMapperReader, and reaches those of
// _SimReader only after asking for that interface by its IID.
class ReaderObject final : public DualObject<::IQXMapperReader, _SimReader> {
 public:
  // IQXMapperReader
  HRESULT STDMETHODCALLTYPE OpenResultsFile(BSTR* file, BSTR* settings, VARIANT_BOOL* opened) override {
    // The out value is written only after the reader has returned, so when the reader throws, the
    // caller's variable keeps what it held and the HRESULT alone tells of the failure.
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
    // The declared type is plain IDispatch, so the exported pointer goes out as it is, without the
    // QueryInterface that handOut makes for the typed lists.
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
    // A script's variable reaches these BSTR* parameters through Dual, which first converts the
    // value in place: a subId variable holding the number 12 becomes the string "12", and stays a
    // string after the call.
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
  // The run's database wrapper and its collections (Nothing while idle).
  HRESULT STDMETHODCALLTYPE get_Database(_SimDatabase** out) override {
    return own([&] { *out = DatabaseObjectOf(reader_->DatabaseWrapper()); });
  }
  HRESULT STDMETHODCALLTYPE get_InputCurves(IDispatch** out) override {
    return own([&] { *out = CollectionObjectOf(reader_->InputCurves()); });
  }
  HRESULT STDMETHODCALLTYPE get_OutputCurves(IDispatch** out) override {
    return own([&] { *out = CollectionObjectOf(reader_->OutputCurves()); });
  }
  // The run-data collection of component identifiers, not the host's list.
  HRESULT STDMETHODCALLTYPE get_ComponentIDs(IDispatch** out) override {
    return own([&] { *out = CollectionObjectOf(reader_->ComponentIDsProperty()); });
  }
  HRESULT STDMETHODCALLTYPE get_Compatability(short* out) override {
    return own([&] { *out = reader_->Compatability(); });
  }
  HRESULT STDMETHODCALLTYPE GetMolWeight(short* index, double* out) override {
    // The index comes by reference, as the interface declares it. A script variable holding the
    // Long 3 has been changed to a short 3 by Dual before deref reads it.
    return own([&] { *out = reader_->GetMolWeight(deref(index, "GetMolWeight")); });
  }
  HRESULT STDMETHODCALLTYPE SetMolWeight(short* index, double* weight) override {
    return own([&] { reader_->SetMolWeight(deref(index, "SetMolWeight"), deref(weight, "SetMolWeight")); });
  }
  HRESULT STDMETHODCALLTYPE get_NumberOfComponents(short* out) override {
    return own([&] { *out = reader_->NumberOfComponents(); });
  }
  HRESULT STDMETHODCALLTYPE get_ThermoSets(IDispatch** out) override {
    return own([&] { *out = CollectionObjectOf(reader_->ThermoSets()); });
  }
  HRESULT STDMETHODCALLTYPE GetLLEFlag(short* index, VARIANT_BOOL* out) override {
    return own([&] { *out = boolean(reader_->GetLLEFlag(deref(index, "GetLLEFlag"))); });
  }

 private:
  // Runs a member of IQXMapperReader. The IID goes into the error object as its GUID, so a member
  // wrapped in the wrong helper would name the other interface as the source of its error.
  template <class F>
  HRESULT host(F&& body) { return guarded(IID_IQXMapperReader, body); }
  template <class F>
  HRESULT own(F&& body) { return guarded(IID__SimReader, body); }
  // A null reference becomes a null BSTR, which by COM convention stands for the empty string, so
  // a null pointer is not dereferenced here.
  static BSTR text(BSTR* by) { return by ? *by : nullptr; }

  // Made with the COM object and used by both interfaces: what OpenResultsFile opens through one
  // is what the getters of the other read. Two COM objects have two separate readers.
  std::shared_ptr<SimReader> reader_ = std::make_shared<SimReader>();
};

}  // namespace

// The new object starts with one reference, which MakeObject gives up after QueryInterface, so an
// unsupported IID destroys it again.
HRESULT CreateReaderObject(REFIID iid, void** out) { return MakeObject<ReaderObject>(iid, out); }

HRESULT ComponentTypeInfo(REFGUID guid, ITypeInfo** info) {
  static std::once_flag once;
  static ITypeLib* library = nullptr;
  static HRESULT loaded = E_FAIL;
  // REGKIND_NONE loads the library without writing to the registry. The pointer is kept and not
  // released, since each later lookup goes through it.
  std::call_once(once, [] {
    loaded = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
  });
  // A failed load is remembered and returned to each later caller; it is not tried again while the
  // module stays loaded.
  if (FAILED(loaded)) return loaded;
  return library->GetTypeInfoOfGuid(guid, info);
}

}  // namespace qxsim::com
