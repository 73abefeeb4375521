// QXSimRead.dll in process, as COM would load it for a host: its class
// factory, the reader's two interfaces as one object, the dispatch through
// the type library with texts by value and by reference, and a run-time
// error as late- and early-bound callers see it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QXMapperUtils380.h"
#include "SimServer380.h"
#include "com/Bstr.h"
#include "com/Dispatch.h"

namespace qxsim::com {
namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// Each test starts with one idle reader already made and held in reader_ as the plain IDispatch a
// script would get. A test may release it early, but must then set the pointer to null.
class ReaderObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    // Keeps everything up to and including the last separator. A path with none gives npos, and
    // npos + 1 wraps to 0, which leaves the bare DLL name.
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"QXSimRead.dll";
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << Narrow(path);
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    canUnload_ = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
    ASSERT_TRUE(get && canUnload_);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get(CLSID_SimReader, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&reader_)), S_OK);
    factory->Release();
  }
  void TearDown() override {
    // The pointer is null when SetUp stopped early or when a test released the reader itself. The
    // release has to come before CoUninitialize, while the apartment still exists.
    if (reader_) reader_->Release();
    CoUninitialize();
  }
  DISPID idOf(IDispatch* d, const wchar_t* name) {
    std::wstring n = name;
    LPOLESTR names[] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << Narrow(name);
    return id;
  }
  HMODULE module_ = nullptr;
  CanUnloadNow canUnload_ = nullptr;
  IDispatch* reader_ = nullptr;
};

// Sends one method the four argument shapes that callers produce. Each must come back as S_OK with
// a False result, which shows that the argument was converted and the method ran, instead of the
// call failing on a type mismatch.
TEST_F(ReaderObjectTest, TextsPassedByValueAndByReferenceBothReachTheReader) {
  const DISPID open = idOf(reader_, L"OpenGraphicsFile");
  BSTR text = SysAllocString(L"C:\\runs\\gasplant.pr1");
  struct Case {
    const char* what;
    VARIANT arg;
  };
  VARIANT holdsText, holdsNumber;
  // These two stand for variables in the caller's script. The last two cases pass only their
  // addresses, so whatever the call changes is seen here afterwards.
  ToVariant(Variant("C:\\runs\\gasplant.pr1"), &holdsText);
  ToVariant(Variant(int32_t{42}), &holdsNumber);
  std::vector<Case> cases(4);
  cases[0].what = "by value (JScript, a VBScript expression)";
  ToVariant(Variant("C:\\runs\\gasplant.pr1"), &cases[0].arg);
  cases[1].what = "a text by reference (an early-bound caller's dispatch)";
  // Holds the address of the BSTR variable and not the text itself, so the argument owns nothing.
  V_VT(&cases[1].arg) = VT_BYREF | VT_BSTR, V_BSTRREF(&cases[1].arg) = &text;
  cases[2].what = "a variable by reference (VBScript)";
  V_VT(&cases[2].arg) = VT_BYREF | VT_VARIANT, V_VARIANTREF(&cases[2].arg) = &holdsText;
  cases[3].what = "a variable holding a number, by reference";
  V_VT(&cases[3].arg) = VT_BYREF | VT_VARIANT, V_VARIANTREF(&cases[3].arg) = &holdsNumber;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    DISPPARAMS params{&c.arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    ASSERT_EQ(reader_->Invoke(open, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr), S_OK);
    EXPECT_EQ(V_VT(&result), VT_BOOL);
    // S_OK alone would not tell whether a result was written, since the variant starts out empty.
    // The type and the False value together show it.
    EXPECT_EQ(V_BOOL(&result), VARIANT_FALSE);
  }
  // The number was taken as the text the parameter asks for, in the caller's variable.
  EXPECT_EQ(V_VT(&holdsNumber), VT_BSTR);
  EXPECT_EQ(FromBstr(V_BSTR(&holdsNumber)), "42");
  // Only the by-value argument and the two variables own memory. The other three arguments merely
  // point at text, holdsText and holdsNumber, so clearing these once is enough.
  VariantClear(&cases[0].arg);
  VariantClear(&holdsText);
  VariantClear(&holdsNumber);
  SysFreeString(text);
}

// Raises the same error by both routes and compares them. Late binding delivers it in EXCEPINFO,
// early binding as a failed HRESULT plus the thread's error object.
TEST_F(ReaderObjectTest, ARunTimeErrorReachesLateAndEarlyBoundCallersWithItsNumberAndText) {
  // Connectivity of an idle reader: there is no database (error 91).
  const DISPID connectivity = idOf(reader_, L"Connectivity");
  VARIANT args[3];
  // Invoke takes its arguments last to first. All three are alike here, so the order cannot affect
  // the outcome.
  for (VARIANT& a : args) ToVariant(Variant("B1"), &a);
  DISPPARAMS params{args, nullptr, 3, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info{};
  EXPECT_EQ(reader_->Invoke(connectivity, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr),
            DISP_E_EXCEPTION);
  // Invoke itself returns only the general DISP_E_EXCEPTION; the error number travels in scode.
  EXPECT_EQ(info.scode, ErrorHResult(err::kObjectNotSet));
  const std::string lateText = FromBstr(info.bstrDescription);
  EXPECT_NE(lateText.find("Object variable"), std::string::npos) << lateText;
  // The strings in EXCEPINFO belong to the caller once Invoke has filled them. SysFreeString
  // accepts null, so fields left unset need no check.
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);

  // An early-bound caller asks this first: the error object counts as belonging to the failed call
  // only if the interface says that it supports error information.
  ISupportErrorInfo* supports = nullptr;
  ASSERT_EQ(reader_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&supports)), S_OK);
  EXPECT_EQ(supports->InterfaceSupportsErrorInfo(IID_IQXMapperReader), S_OK);
  supports->Release();

  ::IQXMapperReader* early = nullptr;
  ASSERT_EQ(reader_->QueryInterface(IID_IQXMapperReader, reinterpret_cast<void**>(&early)), S_OK);
  BSTR id = SysAllocString(L"B1"), type = SysAllocString(L"Flash"), sheet = SysAllocString(L"");
  _BlockConnectivity* none = nullptr;
  // Called through the vtable, the method returns the error's own HRESULT directly, the same value
  // that the late-bound call left in scode.
  EXPECT_EQ(early->Connectivity(&id, &type, &sheet, &none), ErrorHResult(err::kObjectNotSet));
  IErrorInfo* error = nullptr;
  // Must follow the failing call at once. The error object is kept per thread, another COM call
  // may replace it, and reading it also clears it.
  ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
  BSTR earlyText = nullptr;
  error->GetDescription(&earlyText);
  EXPECT_EQ(FromBstr(earlyText), lateText);
  SysFreeString(earlyText);
  error->Release();
  SysFreeString(id), SysFreeString(type), SysFreeString(sheet);
  early->Release();
  for (VARIANT& a : args) VariantClear(&a);
}

TEST_F(ReaderObjectTest, TheHostsInterfaceIsTheDefaultAndTheReadersOwnIsAskedFor) {
  // By name, the default dispatch knows only the host's operations.
  std::wstring name = L"IsActive";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  // Called directly because the idOf helper expects each lookup to succeed.
  EXPECT_EQ(reader_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);

  _SimReader* own = nullptr;
  ASSERT_EQ(reader_->QueryInterface(IID__SimReader, reinterpret_cast<void**>(&own)), S_OK);
  EXPECT_EQ(idOf(own, L"IsActive"), 0x68030008);
  // Starts as True, so reading False proves that the getter wrote its answer.
  VARIANT_BOOL active = VARIANT_TRUE;
  EXPECT_EQ(own->get_IsActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_FALSE);
  // One object: both interfaces give the same IUnknown.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  reader_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  own->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  EXPECT_EQ(a, b);
  // Both QueryInterface calls added a reference. Without these releases the unload check at the
  // end would still find the object alive.
  a->Release(), b->Release();
  own->Release();

  // The module stays while an object of it lives.
  EXPECT_EQ(canUnload_(), S_FALSE);
  // This is the last reference, since own, a and b are already gone. Setting the pointer to null
  // afterwards keeps TearDown from releasing the object a second time.
  reader_->Release();
  reader_ = nullptr;
  EXPECT_EQ(canUnload_(), S_OK);
}

}  // namespace
}  // namespace qxsim::com
