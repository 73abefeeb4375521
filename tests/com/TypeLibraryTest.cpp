// The component's type library as a host and oleaut32 read it: the classes
// are creatable, SimReader answers the host's interface by default, the
// component's own interfaces are hidden duals with the DISPIDs its modules
// call, and the wrappers take their arguments by reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimServer380.h"
#include "com/Bstr.h"

namespace qxsim::com {
namespace {

// {...} text of a GUID, for messages and comparisons.
std::string text(const GUID& g) {
  wchar_t buf[40] = {};
  StringFromGUID2(g, buf, 40);
  return Narrow(buf);
}

GUID guid(const wchar_t* s) {
  GUID g{};
  EXPECT_EQ(CLSIDFromString(s, &g), S_OK) << Narrow(s);
  return g;
}

class TypeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"SimServer380.tlb";
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib_), S_OK) << Narrow(path);
  }
  void TearDown() override {
    if (lib_) lib_->Release();
  }
  ITypeInfo* info(const GUID& g) {
    ITypeInfo* t = nullptr;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(g, &t), S_OK) << text(g);
    return t;
  }
  // The vtable twin of a dual interface's dispatch view, which lists only the
  // interface's own functions; takes over the reference given.
  static ITypeInfo* vtableOf(ITypeInfo* dispatch) {
    if (!dispatch) return nullptr;
    HREFTYPE ref = 0;
    ITypeInfo* vtable = nullptr;
    if (FAILED(dispatch->GetRefTypeOfImplType(-1, &ref)) ||
        FAILED(dispatch->GetRefTypeInfo(ref, &vtable)))
      return dispatch;
    dispatch->Release();
    return vtable;
  }
  ITypeLib* lib_ = nullptr;
};

TEST_F(TypeLibraryTest, TheFiveClassesAreCreatableUnderTheirIdentifiers) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(text(attr->guid), "{740CC29A-02FF-46C4-9263-9CBB2A19A131}");
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  lib_->ReleaseTLibAttr(attr);
  BSTR name = nullptr;
  ASSERT_EQ(lib_->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(FromBstr(name), "SimServer380");
  SysFreeString(name);

  struct Class {
    const wchar_t* clsid;
    const char* name;
    const wchar_t* defaultIid;
  };
  for (const Class& c : std::vector<Class>{
           {L"{9A103304-8A49-4EAD-977D-A413B230451F}", "SimReader", L"{D814128B-E0E4-4283-9734-2385D05ED933}"},
           {L"{072D5D05-F8A4-46AD-BAD5-ACBB98DF2672}", "clsSimClasses", L"{5A5A501C-BDBA-46EF-B041-64CD5A4A3D27}"},
           {L"{F1C4AAB7-EBCD-46C0-B09C-2DA56B6C6CF8}", "SimDatabase", L"{CA010E24-FFE4-4A80-AA9F-7ED7CC689659}"},
           {L"{2E686F25-EAA2-4CD0-B0D1-B799A986BD23}", "SimMockApp", L"{D08075A8-1CE8-46C7-A2DF-B1D1664BCE5A}"},
           {L"{400BAE74-2583-48E7-87BF-C1FF65621422}", "SimObject", L"{5315E64B-8EAA-42CE-8B44-7B4D8E355168}"}}) {
    SCOPED_TRACE(c.name);
    ITypeInfo* t = info(guid(c.clsid));
    ASSERT_NE(t, nullptr);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(t->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->typekind, TKIND_COCLASS);
    EXPECT_TRUE(a->wTypeFlags & TYPEFLAG_FCANCREATE);
    const int count = a->cImplTypes;
    t->ReleaseTypeAttr(a);
    BSTR n = nullptr;
    t->GetDocumentation(MEMBERID_NIL, &n, nullptr, nullptr, nullptr);
    EXPECT_EQ(FromBstr(n), c.name);
    SysFreeString(n);
    // The default interface, found whether it is the library's own or imported.
    std::string defaultIid;
    for (int i = 0; i < count; ++i) {
      INT flags = 0;
      t->GetImplTypeFlags(i, &flags);
      if (!(flags & IMPLTYPEFLAG_FDEFAULT)) continue;
      HREFTYPE ref = 0;
      ITypeInfo* iface = nullptr;
      ASSERT_EQ(t->GetRefTypeOfImplType(i, &ref), S_OK);
      ASSERT_EQ(t->GetRefTypeInfo(ref, &iface), S_OK);
      TYPEATTR* ia = nullptr;
      iface->GetTypeAttr(&ia);
      defaultIid = text(ia->guid);
      EXPECT_TRUE(ia->wTypeFlags & TYPEFLAG_FDUAL);
      iface->ReleaseTypeAttr(ia);
      iface->Release();
    }
    EXPECT_EQ(defaultIid, text(guid(c.defaultIid)));
    t->Release();
  }
}

TEST_F(TypeLibraryTest, TheReaderInterfacesHaveTheirSlotsAndDispatchIdentifiers) {
  // _SimReader: hidden, dual, with the DISPIDs the component's modules use.
  ITypeInfo* own = info(IID__SimReader);
  ASSERT_NE(own, nullptr);
  TYPEATTR* a = nullptr;
  own->GetTypeAttr(&a);
  EXPECT_TRUE(a->wTypeFlags & TYPEFLAG_FHIDDEN);
  EXPECT_TRUE(a->wTypeFlags & TYPEFLAG_FDUAL);
  own->ReleaseTypeAttr(a);
  struct Id {
    const wchar_t* name;
    DISPID id;
  };
  for (const Id& m : std::vector<Id>{{L"IsActive", 0x68030008}, {L"LogFile", 0x68030007},
                                     {L"Database", 0x68030006}, {L"InputCurves", 0x68030005},
                                     {L"OutputCurves", 0x68030004}, {L"ComponentIDs", 0x68030003},
                                     {L"Compatability", 0x68030002}, {L"GetMolWeight", 0x6003000C},
                                     {L"SetMolWeight", 0x6003000D}, {L"NumberOfComponents", 0x68030001},
                                     {L"ThermoSets", 0x68030000}, {L"GetLLEFlag", 0x6003000E}}) {
    SCOPED_TRACE(Narrow(m.name));
    std::wstring n = m.name;
    LPOLESTR names[] = {n.data()};
    MEMBERID id = 0;
    EXPECT_EQ(own->GetIDsOfNames(names, 1, &id), S_OK);
    EXPECT_EQ(id, m.id);
  }
  own->Release();

  // IQXMapperReader: the host's 19 operations in its slot order, after the
  // seven of IDispatch.
  ITypeInfo* host = info(IID_IQXMapperReader);
  ASSERT_NE(host, nullptr);
  const std::vector<std::string> slots = {
      "OpenResultsFile", "CloseResultsFile", "RunName", "RunDate", "RunDescription", "ScaleFactor",
      "FlowsheetIDs", "SheetConnections", "StreamIDS", "BlockIDS", "ComponentIDs", "ComponentResults",
      "StreamResults", "BlockResults", "OpenGraphicsFile", "CloseGraphicsFile", "Connectivity",
      "BlockGraphic", "StreamGraphic"};
  ITypeInfo* vtable = vtableOf(host);
  for (size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(slots[i]);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(static_cast<UINT>(i), &f), S_OK);
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
    BSTR n = nullptr;
    vtable->GetDocumentation(f->memid, &n, nullptr, nullptr, nullptr);
    EXPECT_EQ(FromBstr(n), slots[i]);
    SysFreeString(n);
    vtable->ReleaseFuncDesc(f);
  }
  vtable->Release();
}

TEST_F(TypeLibraryTest, TheWrappersTakeEveryArgumentByReference) {
  for (const GUID& iid : {IID__SimDatabase, IID__SimObject, IID__SimMockApp}) {
    SCOPED_TRACE(text(iid));
    ITypeInfo* t = vtableOf(info(iid));
    ASSERT_NE(t, nullptr);
    TYPEATTR* a = nullptr;
    t->GetTypeAttr(&a);
    const int functions = a->cFuncs;
    t->ReleaseTypeAttr(a);
    for (int i = 0; i < functions; ++i) {
      FUNCDESC* f = nullptr;
      t->GetFuncDesc(static_cast<UINT>(i), &f);
      for (SHORT p = 0; p < f->cParams; ++p) {
        const ELEMDESC& e = f->lprgelemdescParam[p];
        if (e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) continue;
        if (f->invkind != INVOKE_FUNC) continue;
        EXPECT_EQ(e.tdesc.vt, VT_PTR) << "function " << i << " argument " << p;
      }
      t->ReleaseFuncDesc(f);
    }
    t->Release();
  }
}

}  // namespace
}  // namespace qxsim::com
