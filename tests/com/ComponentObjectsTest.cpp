// QXSimRead.dll's other creatable classes in process, as a late-bound host
// meets them: each made by its own class factory and called by name through
// the type library; a replay through the mock application's database and its
// objects; the reader's own interface handing out the run's objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QXMapperUtils380.h"
#include "SimServer380.h"
#include "com/Bstr.h"
#include "com/Dispatch.h"
#include "LoadServer.h"
#include "reader/SimClasses.h"

namespace qxsim::com {
namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The example trace, without its .xml, as a Windows path.
std::string sampleTrace() { return std::string("Z:") + QXSIM_SOURCE_DIR + "/examples/sample"; }

// Gives null in three cases: the value is no object, it is Nothing, or it holds an automation
// object of another kind than DispatchObject. Tests therefore assert on the result before calling
// through it, and read a null as "no object yet" where Nothing is expected.
std::shared_ptr<DispatchObject> objectOf(const Variant& v) {
  return v.isObject() ? std::dynamic_pointer_cast<DispatchObject>(v.object()) : nullptr;
}

// GoogleTest builds a new fixture for each test, so each test enters its own apartment and asks
// for the DLL again. The module is not freed in between, so its static state, such as the count of
// live objects, carries over from test to test.
class ComponentObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also takes S_FALSE, which means the thread was initialised before. That result too
    // has to be balanced by CoUninitialize, as TearDown does.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    module_ = LoadServer();
    ASSERT_NE(module_, nullptr);
    // GetProcAddress returns a generic function pointer. Going through void* avoids a direct cast
    // between unlike function types, which compilers can warn about. The alias must match the
    // export's real signature and calling convention, because nothing checks it.
    get_ = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    ASSERT_NE(get_, nullptr);
  }
  // Runs after the test body has returned, so the wrappers held in its local variables have let go
  // of their COM objects before the apartment closes.
  void TearDown() override { CoUninitialize(); }
  // A new object of the class, called by name.
  std::shared_ptr<DispatchObject> create(REFCLSID clsid) {
    // The ASSERT macros need a function returning void, so this one uses EXPECT and hands back
    // null on failure. Callers must test the result before they use it.
    IClassFactory* factory = nullptr;
    EXPECT_EQ(get_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    if (!factory) return nullptr;
    IDispatch* d = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    factory->Release();
    if (!d) return nullptr;
    auto object = std::make_shared<DispatchObject>(d);
    // Gives up the reference that CreateInstance handed out. From here the object lives on the
    // wrapper's own reference and goes when the last shared_ptr does.
    d->Release();
    return object;
  }
  HMODULE module_ = nullptr;
  GetClassObject get_ = nullptr;
};

// Runs a table of classes, each with its own check on a fresh object. An ASSERT that fails inside
// a check leaves only that lambda, so the loop still goes on to the classes after it.
TEST_F(ComponentObjectsTest, EachCreatableClassIsMadeByItsFactoryAndAnswersByName) {
  // The same catalogue built directly in the test program. It supplies the expected count, order
  // and last item of Blocks, so these need no literals here and follow the catalogue when it
  // changes.
  const SimClasses catalogue;
  struct Case {
    const char* what;
    CLSID clsid;
    // A std::function rather than a plain function pointer, since the clsSimClasses check captures
    // the catalogue by reference.
    std::function<void(DispatchObject&)> check;
  };
  const std::vector<Case> cases = {
      {"SimReader", CLSID_SimReader, [](DispatchObject& o) { EXPECT_EQ(o.Call("ScaleFactor").toDouble(), 1.0); }},
      {"clsSimClasses", CLSID_clsSimClasses,
       [&](DispatchObject& o) {
         auto streams = objectOf(o.Call("Streams"));
         ASSERT_TRUE(streams);
         EXPECT_EQ(streams->Call("Count").toInt32(), 1);
         EXPECT_EQ(streams->Call("Item", {Variant(int32_t{1})}).toText(), "Stream");
         // The key is given in capitals while the item is "Stream", so this also holds the lookup
         // to ignoring case.
         EXPECT_EQ(streams->Call("Item", {Variant("STREAM")}).toText(), "Stream");  // by key
         auto blocks = objectOf(o.Call("Blocks"));
         ASSERT_TRUE(blocks);
         EXPECT_EQ(blocks->Call("Count").toInt32(), catalogue.Blocks().Count());
         // With positions starting at 1, the count is itself the last valid position. A collection
         // counting from 0 would fail here.
         EXPECT_EQ(blocks->Call("Item", {Variant(catalogue.Blocks().Count())}).toText(),
                   catalogue.Blocks().Item(catalogue.Blocks().Count()));
         // Item is the default member, and For Each walks the items in order.
         VARIANT position, answer;
         // The call is built by hand because the default member is reached by its reserved id,
         // DISPID_VALUE, and not by a name. The argument is a plain number that owns no memory, so
         // it needs no VariantClear.
         ToVariant(Variant(int32_t{1}), &position);
         VariantInit(&answer);
         DISPPARAMS one{&position, nullptr, 1, 0};
         // Both flags are passed together, so the call does not depend on whether the type library
         // declares Item as a method or as a property.
         EXPECT_EQ(streams->dispatch()->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                               &one, &answer, nullptr, nullptr),
                   S_OK);
         EXPECT_EQ(FromVariant(answer).toText(), "Stream");
         // Frees the returned text and leaves the variant empty, ready to take the enumerator from
         // the next call.
         VariantClear(&answer);
         DISPPARAMS none{};
         ASSERT_EQ(blocks->dispatch()->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                              &none, &answer, nullptr, nullptr),
                   S_OK);
         ASSERT_EQ(V_VT(&answer), VT_UNKNOWN);
         IEnumVARIANT* walk = nullptr;
         // The enumerator arrives as a bare IUnknown inside the variant. QueryInterface adds a
         // second reference, which is why the end needs both walk->Release and the VariantClear of
         // answer.
         ASSERT_EQ(V_UNKNOWN(&answer)->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&walk)), S_OK);
         std::vector<std::string> walked;
         VARIANT item;
         ULONG got = 0;
         // Next answers S_FALSE once it has fewer items than were asked for, which ends the walk.
         // Each item filled in belongs to the caller, so it is cleared after its text is taken.
         while (walk->Next(1, &item, &got) == S_OK && got == 1) {
           walked.push_back(FromVariant(item).toText());
           VariantClear(&item);
         }
         EXPECT_EQ(walked, catalogue.Blocks().items());
         walk->Release();
         VariantClear(&answer);
         // Call reports a failed Invoke by throwing AutomationError. Reaching the line after it
         // means that position 0 was accepted, which fails the test.
         try {
           blocks->Call("Item", {Variant(int32_t{0})});
           ADD_FAILURE() << "Item(0) of a 1-based collection";
         } catch (const AutomationError& e) {
           EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
         }
       }},
      {"SimMockApp", CLSID_SimMockApp, [](DispatchObject& o) { EXPECT_EQ(o.Call("Status").toInt32(), 0); }},
      {"SimDatabase", CLSID_SimDatabase,
       [](DispatchObject& o) {
         // A recording wrapper with no server database: error 91 reaches the caller.
         try {
           o.Call("GetObjectCount", {Variant("Stream")});
           ADD_FAILURE() << "a count with no server database";
         } catch (const AutomationError& e) {
           EXPECT_EQ(e.number(), err::kObjectNotSet);
         }
         // The order matters from here: with debug on but no trace open, XmlDOM is still Nothing.
         // Only after OpenFile has returned True do the object count and the document come from
         // the trace.
         o.Call("SetDebug", {Variant(true)});
         EXPECT_FALSE(objectOf(o.Call("XmlDOM"))) << "a document before any trace";
         EXPECT_TRUE(o.Call("OpenFile", {Variant(sampleTrace())}).toBool());
         EXPECT_EQ(o.Call("GetObjectCount", {Variant("HcurveIn")}).toInt32(), 3);
         // The trace as the system's XML library holds it.
         auto dom = objectOf(o.Call("XmlDOM"));
         ASSERT_TRUE(dom);
         // These names belong to the XML library's own objects. Calling them shows that the
         // document handed out is a live automation object a host can go on navigating.
         auto root = objectOf(dom->Call("documentElement"));
         ASSERT_TRUE(root);
         EXPECT_EQ(root->Call("nodeName").toText(), "SimFile");
         EXPECT_EQ(root->Call("getAttribute", {Variant("Version")}).toText(), "10.2");
       }},
      {"SimObject", CLSID_SimObject,
       [](DispatchObject& o) {
         // No parent has been set at this point, so the class and the name must be readable
         // without a database behind the object.
         o.Call("SetObjectInfo", {Variant("Stream"), Variant("S1")});
         EXPECT_EQ(o.Call("ClassName").toText(), "Stream");
         EXPECT_EQ(o.Call("ObjectId").toText(), "S1");
       }},
  };
  // The wrapper is local to the loop body, so each object is released before the next class is
  // made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto object = create(c.clsid);
    ASSERT_TRUE(object);
    c.check(*object);
  }
}

// Holds each class to COM's identity rules and then to a clean exit. Every reference taken in the
// loop has to be given back, because a single one left over makes DllCanUnloadNow answer S_FALSE
// at the end of that round.
TEST_F(ComponentObjectsTest, EachClassIsOneObjectOverItsOwnInterfacesAndNoOthers) {
  const struct {
    const char* name;
    const CLSID* clsid;
    std::vector<const IID*> own;  // the default interface first
  } classes[] = {
      {"SimReader", &CLSID_SimReader, {&IID_IQXMapperReader, &IID__SimReader}},
      {"clsSimClasses", &CLSID_clsSimClasses, {&IID__clsSimClasses}},
      {"SimDatabase", &CLSID_SimDatabase, {&IID__SimDatabase}},
      {"SimMockApp", &CLSID_SimMockApp, {&IID__SimMockApp}},
      {"SimObject", &CLSID_SimObject, {&IID__SimObject}},
  };
  const auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get_(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    factory->Release();
    std::vector<const IID*> answered = c.own;
    // These two are required of each class on top of its own list, so SimReader is asked for four
    // interfaces and the others for three.
    answered.insert(answered.end(), {&IID_IDispatch, &IID_ISupportErrorInfo});
    for (const IID* iid : answered) {
      IUnknown* asked = nullptr;
      ASSERT_EQ(identity->QueryInterface(*iid, reinterpret_cast<void**>(&asked)), S_OK);
      IUnknown* back = nullptr;
      // COM promises the same pointer for IUnknown alone. Pointers to the other interfaces may
      // differ, so two of them belong to one object only if their IUnknown pointers are equal.
      ASSERT_EQ(asked->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
      EXPECT_EQ(back, identity) << "one object, whichever interface is asked";
      back->Release();
      asked->Release();
    }
    // IDispatch is the default interface's.
    IUnknown* dispatch = nullptr;
    IUnknown* first = nullptr;
    identity->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    identity->QueryInterface(*c.own.front(), reinterpret_cast<void**>(&first));
    // Compares the pointers themselves. For SimReader this fixes that a late-bound host gets
    // IQXMapperReader's dispatch and not that of _SimReader, which is second in the list.
    EXPECT_EQ(dispatch, first);
    dispatch->Release();
    first->Release();
    ISupportErrorInfo* supports = nullptr;
    ASSERT_EQ(identity->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&supports)), S_OK);
    for (const IID* iid : c.own) EXPECT_EQ(supports->InterfaceSupportsErrorInfo(*iid), S_OK);
    EXPECT_EQ(supports->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
    supports->Release();
    // Another class's interface, or one none of them has, is refused.
    for (const IID* other : {&IID_IClassFactory, c.own.front() == &IID__SimObject ? &IID__SimDatabase
                                                                                 : &IID__SimObject}) {
      // Starts as a non-null pointer, so finding null afterwards shows that the refusal cleared
      // it. COM requires this of a failed QueryInterface.
      void* refused = identity;
      EXPECT_EQ(identity->QueryInterface(*other, &refused), E_NOINTERFACE);
      EXPECT_EQ(refused, nullptr);
    }
    identity->Release();
    // Asked in every round, so a leak is reported under the class that caused it. It also relies
    // on earlier tests in the same process having released all their objects.
    EXPECT_EQ(canUnload(), S_OK) << "the last reference gone, the object is too";
  }
  // Any non-null value would do, as the factory lookup must overwrite it with null. An interface
  // id serves as a class id that the DLL does not have.
  void* none = this;
  EXPECT_EQ(get_(IID_IDispatch, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(get_(CLSID_SimReader, IID_IClassFactory, nullptr), E_POINTER);
}

// Reads each value twice: through an object the database activates, and through a SimObject put
// together by hand over the same database. Both must give the same text.
TEST_F(ComponentObjectsTest, AReplayThroughTheMockApplicationReachesTheTracesObjects) {
  auto app = create(CLSID_SimMockApp);
  ASSERT_TRUE(app);
  app->Call("Initialize");  // every argument optional
  auto db = objectOf(app->Call("OpenDatabase", {Variant(sampleTrace())}));
  ASSERT_TRUE(db);
  // The position here counts from 0, unlike Item on the collections, where the first entry is 1.
  EXPECT_EQ(db->Call("GetObjectNames", {Variant("HcurveIn"), Variant(int32_t{0})}).toText(), "HC1");
  EXPECT_TRUE(db->Call("ObjectExists", {Variant("HcurveIn"), Variant("HC1")}).toBool());
  struct Case {
    const char* cls;
    const char* name;
    const char* prop;
    // An empty Variant marks an attribute that takes no index.
    Variant index;
    const char* expected;
  };
  const Case cases[] = {
      {"Title", "1", "InProject", Variant(), "GASPLANT"},
      {"CompCalc", "1", "ComponentId", Variant(int32_t{1}), "ETHANE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    auto object = objectOf(db->Call("ActivateObject", {Variant(c.cls), Variant(c.name)}));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Call("ClassName").toText(), c.cls);
    // An empty index is left out of the call instead of being passed as an empty argument.
    // InProject is thus read with one argument and gives "GASPLANT", while ComponentId is read
    // with the index 1 and gives "ETHANE".
    const Variant got = c.index.isEmpty() ? object->Call("GetAttribute", {Variant(c.prop)})
                                          : object->Call("GetAttribute", {Variant(c.prop), c.index});
    EXPECT_EQ(got.toText(), c.expected);

    // An object wrapper made by ProgID and set up by hand over the same
    // database answers as the one the database activated.
    auto own = create(CLSID_SimObject);
    ASSERT_TRUE(own);
    own->Call("SetDebug", {Variant(true)});
    // The cast to the base class is needed because a Variant holds its objects as
    // AutomationObject. The argument sits in a named vector, since CallByRef passes it by
    // reference and needs a variable to refer to.
    std::vector<Variant> parent = {Variant(std::static_pointer_cast<AutomationObject>(db))};
    own->CallByRef("SetParent", parent);
    own->Call("SetObjectInfo", {Variant(c.cls), Variant(c.name)});
    const Variant again = c.index.isEmpty() ? own->Call("GetAttribute", {Variant(c.prop)})
                                            : own->Call("GetAttribute", {Variant(c.prop), c.index});
    EXPECT_EQ(again.toText(), c.expected);
  }
  // Only a database wrapper of the component can be an object's parent.
  auto own = create(CLSID_SimObject);
  // The application is a real object of the same DLL, so the refusal must come from a check of its
  // class and not merely from a missing object.
  std::vector<Variant> foreign = {Variant(std::static_pointer_cast<AutomationObject>(app))};
  try {
    own->CallByRef("SetParent", foreign);
    ADD_FAILURE() << "an application as an object's parent";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kTypeMismatch);
  }
}

TEST_F(ComponentObjectsTest, TheReadersOwnInterfaceHandsOutTheRunsObjectsNotTheHostsLists) {
  auto reader = create(CLSID_SimReader);
  ASSERT_TRUE(reader);
  _SimReader* own = nullptr;
  ASSERT_EQ(reader->dispatch()->QueryInterface(IID__SimReader, reinterpret_cast<void**>(&own)), S_OK);
  // Wraps the _SimReader pointer itself, so names are looked up in that interface. The wrapper
  // called reader resolves the same names against the host's interface.
  DispatchObject ownByName(own);
  // Idle: no run, so no database and no run-data collection (Nothing, not an error).
  for (const char* member : {"Database", "ComponentIDs", "InputCurves", "OutputCurves", "ThermoSets"}) {
    SCOPED_TRACE(member);
    const Variant v = ownByName.Call(member);
    // Spelled out instead of using objectOf, which gives null for a non-object too. Here the value
    // has to be of object type and hold nothing.
    EXPECT_TRUE(v.isObject() && !v.object()) << "not Nothing";
  }
  // The same name is two members: the run-data collection and the host's list.
  auto idOf = [](IDispatch* d, const wchar_t* name) {
    // GetIDsOfNames takes pointers to writable text, so the literal is copied into a string first.
    std::wstring n = name;
    LPOLESTR names[] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    return id;
  };
  // Callers compiled against the type library keep this number and never look up the name, so it
  // must not change.
  EXPECT_EQ(idOf(own, L"ComponentIDs"), 0x68030003);
  EXPECT_NE(idOf(reader->dispatch(), L"ComponentIDs"), 0x68030003);
  own->Release();
}

// Needs the host's utility library registered (the stand-ins, which only
// scripts/com-check.sh registers, in its own prefix): skipped elsewhere.
TEST_F(ComponentObjectsTest, AnOpenRunsComponentCollectionIsNotTheHostsComponentList) {
  CLSID root{};
  // The skip leaves the test before any settings file is written or any reader is made.
  if (FAILED(CLSIDFromProgID(L"QXMapperUtils380.RegistryRoot", &root)))
    GTEST_SKIP() << "the host's library is not registered here (scripts/com-check.sh runs this)";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::string settings = Narrow(temp) + "qxsim-component-objects.reg";
  const std::string results = std::string("Z:") + QXSIM_SOURCE_DIR + "\\examples\\sample.xml";
  std::string escaped;
  for (char ch : results) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  {
    // Binary mode keeps the line ends as written; text mode on Windows would turn each \r\n into
    // \r\r\n. The enclosing block closes the file, and so flushes it, before the reader is
    // created.
    std::ofstream reg(settings, std::ios::binary);
    reg << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\QXMapper\\Simulators\\Sim]\r\n\"Version\"=\"DEBUG1\"\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\QXMapper\\Readers\\QXSimRead]\r\n"
        << "\"SCHEMA\"=\"" << escaped << "\"\r\n\"CONFIG\"=\"" << escaped << "\"\r\n";
  }
  // Set before the reader is created, so the settings are in place when it opens the results file.
  ASSERT_EQ(_putenv_s("QXSIM_SETTINGS", settings.c_str()), 0);

  auto reader = create(CLSID_SimReader);
  ASSERT_TRUE(reader);
  // The second argument names the key written to the settings file above, without its
  // HKEY_CURRENT_USER root. The two must be kept in step.
  ASSERT_TRUE(reader->Call("OpenResultsFile", {Variant(results), Variant("Software\\QXMapper\\Readers\\QXSimRead")})
                  .toBool());
  _SimReader* own = nullptr;
  ASSERT_EQ(reader->dispatch()->QueryInterface(IID__SimReader, reinterpret_cast<void**>(&own)), S_OK);
  {
    // The inner block ends the wrappers and collections taken from this interface before the raw
    // pointer is released below.
    DispatchObject ownByName(own);
    // The run-data collection: texts, each under itself as key.
    auto runData = objectOf(ownByName.Call("ComponentIDs"));
    ASSERT_TRUE(runData);
    EXPECT_EQ(runData->Call("Count").toInt32(), ownByName.Call("NumberOfComponents").toInt32());
    EXPECT_EQ(runData->Call("Item", {Variant(int32_t{1})}).toText(), "METHANE");
    EXPECT_EQ(runData->Call("Item", {Variant("methane")}).toText(), "METHANE");
    // The host's list: each entry the name and its library identifier.
    auto list = objectOf(reader->Call("ComponentIDs"));
    ASSERT_TRUE(list);
    // An entry of this list is an array and not a text. The assertion below guards both the null
    // pointer and the empty array before element 0 is read.
    const Variant entry = list->Call("Item", {Variant(int32_t{1})});
    ASSERT_TRUE(entry.items() && !entry.items()->empty());
    EXPECT_EQ((*entry.items())[0].toText(), "METHANE");
    // The run's database wrapper, replaying the trace.
    auto db = objectOf(ownByName.Call("Database"));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->Call("GetObjectNames", {Variant("HcurveIn"), Variant(int32_t{0})}).toText(), "HC1");
    // Both the collection and the database wrapper are still held here, so the close has to
    // succeed while a host keeps references to the run's objects.
    EXPECT_TRUE(reader->Call("CloseResultsFile").toBool());
    EXPECT_FALSE(objectOf(ownByName.Call("ComponentIDs"))) << "a collection after the close";
  }
  own->Release();
  DeleteFileA(settings.c_str());
}

}  // namespace
}  // namespace qxsim::com
