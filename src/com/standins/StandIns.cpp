// The stand-ins of what lies outside the component — the host's utility
// library (src/host) and the simulator's database server (src/simserver) —
// as in-process automation servers registered under the host's CLSIDs and
// the server's ProgIDs, so that the component finds them through COM exactly
// as it finds the real ones. For tests only: registered in a test's own Wine
// prefix, never installed. They answer by name (IDispatch), which is how the
// component calls them.
#include <windows.h>
#include <olectl.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "QXMapperUtils380.h"
#include "com/Bstr.h"
#include "com/Dispatch.h"
#include "com/Server.h"
#include "host/HostLibrary.h"
#include "host/Settings.h"
#include "platform/ClassRegistry.h"
#include "simserver/SimServer.h"

namespace qxsim::com {
namespace {

// A Callable from a table of members.
class Named final : public Callable {
 public:
  using Member = std::function<Variant(Kind, std::span<Variant>)>;
  // The keys of the table must be in upper case, because lookups fold the asked name and not the
  // key: "Count" finds "COUNT", but a key written "Count" would not be found.
  Named(ObjectRef target, std::map<std::string, Member> members)
      : target_(std::move(target)), members_(std::move(members)) {}
  bool HasMember(std::string_view member) const override {
    return members_.count(toUpperAscii(member)) != 0;
  }
  // The kind of call is passed on to the member, which may ignore it. Most tables do, so reading
  // COUNT as a property or calling it as a method gives the same answer.
  Variant Invoke(std::string_view member, Kind kind, std::span<Variant> args) override {
    auto it = members_.find(toUpperAscii(member));
    if (it == members_.end())
      throw AutomationError(438, "Object doesn't support this property or method (" + std::string(member) + ")");
    return it->second(kind, args);
  }

 private:
  ObjectRef target_;  // what the members call; kept alive with them
  std::map<std::string, Member> members_;
};

// Argument `i`, or its default when the caller left it out.
const Variant& arg(std::span<Variant> args, size_t i, const Variant& missing = Variant()) {
  // The result is a reference, and a default may be a temporary that ends with the caller's
  // expression, so callers convert the value at once and do not keep the reference.
  if (i < args.size() && !args[i].isEmpty()) return args[i];
  // An argument that was passed but is empty gives the default, even an empty one. One beyond the
  // end gives the default only when that is not empty.
  if (i < args.size() || !missing.isEmpty()) return missing;
  static const Variant empty;
  // With two arguments and no default, asking for index 2 ends here, while an empty third argument
  // would have been returned as empty above.
  if (i >= args.size()) throw AutomationError(449, "Argument not optional");
  return empty;
}
// For required arguments: one the caller left off the end raises error 449 through arg.
std::string text(std::span<Variant> args, size_t i) { return arg(args, i).toText(); }
// For optional arguments: one left off the end is an empty string and raises nothing.
std::string optionalText(std::span<Variant> args, size_t i) {
  return i < args.size() ? args[i].toText() : std::string();
}
Variant object(ObjectRef o) { return Variant(std::move(o)); }

ObjectRef item(const std::shared_ptr<IResultItem>& i) {
  // Null stays null, so a caller gets no object instead of a wrapper whose members would call
  // through a null pointer.
  if (!i) return nullptr;
  // Each member holds its own shared_ptr to the item, so the item lives as long as the wrapper. A
  // new wrapper is made per request: asking twice for one item gives two objects over the same
  // data.
  return std::make_shared<Named>(
      i, std::map<std::string, Named::Member>{
             {"NAME", [i](auto, auto) { return Variant(i->Name()); }},
             {"VALUE", [i](auto, auto) { return Variant(i->Value()); }},
             {"UNITS", [i](auto, auto) { return Variant(i->Units()); }},
             {"QUALIFIER", [i](auto, auto) { return Variant(i->Qualifier()); }}});
}

ObjectRef resultSet(const std::shared_ptr<IResultSet>& set) {
  // Null for block and component sets. One table serves all three kinds of set, and only ADD looks
  // at the difference.
  auto stream = std::dynamic_pointer_cast<IStreamResultSet>(set);
  return std::make_shared<Named>(
      set, std::map<std::string, Named::Member>{
               {"ADD",
                [set, stream](auto, std::span<Variant> a) -> Variant {
                  // A stream set hands back the item it has just added, so the caller can go on
                  // with it; the other sets return an empty value. In both cases the first two
                  // texts are required and the last two become empty strings when left out.
                  if (stream)
                    return object(item(stream->AddItem(text(a, 0), text(a, 1), optionalText(a, 2),
                                                       optionalText(a, 3))));
                  set->Add(text(a, 0), text(a, 1), optionalText(a, 2), optionalText(a, 3));
                  return Variant();
                }},
               {"COUNT", [set](auto, auto) { return Variant(set->Count()); }},
               {"ITEM", [set](auto, std::span<Variant> a) { return object(item(set->Item(arg(a, 0).toInt32()))); }}});
}

// The index given to ITEM goes to the list unchanged, so the list itself decides where counting
// starts and what a bad index does.
ObjectRef streamIds(const std::shared_ptr<IStreamIdList>& l) {
  return std::make_shared<Named>(
      l, std::map<std::string, Named::Member>{
             {"ADD", [l](auto, std::span<Variant> a) { l->Add(text(a, 0)); return Variant(); }},
             {"COUNT", [l](auto, auto) { return Variant(l->Count()); }},
             {"ITEM", [l](auto, std::span<Variant> a) { return Variant(l->Item(arg(a, 0).toInt32())); }}});
}

ObjectRef blockIds(const std::shared_ptr<IBlockIdList>& l) {
  return std::make_shared<Named>(
      l, std::map<std::string, Named::Member>{
             {"ADD", [l](auto, std::span<Variant> a) {
                // All four texts are required: a call with three raises error 449 before the list
                // is touched.
                l->Add(text(a, 0), text(a, 1), text(a, 2), text(a, 3));
                return Variant();
              }},
             {"COUNT", [l](auto, auto) { return Variant(l->Count()); }},
             {"ITEM", [l](auto, std::span<Variant> a) {
                const auto e = l->Item(arg(a, 0).toInt32());
                // The entry travels as one array and the caller picks its fields by position, so
                // this order is part of the contract with the code that reads it.
                return Variant::array({Variant(e.blockId), Variant(e.subId), Variant(e.blockType), Variant(e.name)});
              }}});
}

ObjectRef componentIds(const std::shared_ptr<IComponentIdList>& l) {
  return std::make_shared<Named>(
      l, std::map<std::string, Named::Member>{
             {"ADD", [l](auto, std::span<Variant> a) { l->Add(text(a, 0), text(a, 1)); return Variant(); }},
             {"COUNT", [l](auto, auto) { return Variant(l->Count()); }},
             {"ITEM", [l](auto, std::span<Variant> a) {
                const auto e = l->Item(arg(a, 0).toInt32());
                // Name first, library identifier second; the reader of the array depends on that
                // order.
                return Variant::array({Variant(e.componentName), Variant(e.libraryId)});
              }}});
}

ObjectRef connectivity(const std::shared_ptr<IBlockConnectivity>& c) {
  return std::make_shared<Named>(
      c, std::map<std::string, Named::Member>{
             {"BLOCKID", [c](Callable::Kind k, std::span<Variant> a) {
                // One name serves reading and writing. A put stores the text and then falls
                // through to the read, so it also returns the identifier now held.
                if (k == Callable::Kind::Put) c->SetBlockId(text(a, 0));
                return Variant(c->BlockId());
              }},
             {"ADDSTREAM", [c](auto, std::span<Variant> a) {
                // The first three arguments are required, the third read as a Boolean. The fourth
                // may be left out and is passed on without conversion, or as an empty Variant.
                c->AddStream(text(a, 0), text(a, 1), arg(a, 2).toBool(), a.size() > 3 ? a[3] : Variant());
                return Variant();
              }},
             {"COUNT", [c](auto, auto) { return Variant(c->Count()); }},
             {"ITEM", [c](auto, std::span<Variant> a) {
                const auto e = c->Item(arg(a, 0).toInt32());
                return Variant::array({Variant(e.streamId), Variant(e.kind), Variant(e.isFeed)});
              }}});
}

// SUBKEY wraps its result with this same function, so a caller can walk down any number of levels,
// each with its own wrapper.
ObjectRef registryKey(const std::shared_ptr<IRegistryKey>& k) {
  return std::make_shared<Named>(
      k, std::map<std::string, Named::Member>{
             {"PATH", [k](Callable::Kind kind, std::span<Variant> a) {
                if (kind == Callable::Kind::Put) k->SetPath(text(a, 0));
                return Variant(k->Path());
              }},
             {"SUBKEY", [k](auto, std::span<Variant> a) { return object(registryKey(k->SubKey(text(a, 0)))); }},
             {"GETVALUE", [k](auto, std::span<Variant> a) {
                // An omitted or empty second argument leaves this unset, which lets GetValue tell
                // "no default given" from a default that was given.
                std::optional<std::string> fallback;
                if (a.size() > 1 && !a[1].isEmpty()) fallback = a[1].toText();
                return Variant(k->GetValue(text(a, 0), fallback));
              }}});
}

ObjectRef registryRoot(const std::shared_ptr<IRegistryRoot>& r) {
  return std::make_shared<Named>(
      r, std::map<std::string, Named::Member>{{"ROOTPATH", [r](auto, auto) { return Variant(r->RootPath()); }}});
}

// --- the stand-in server -------------------------------------------------------

ObjectRef simObject(const std::shared_ptr<ISimObject>& o) {
  // Null passes through, so an ActivateObject or CreateObject that yields no object reaches the
  // caller as a null object, not as a wrapper around nothing.
  if (!o) return nullptr;
  return std::make_shared<Named>(
      o, std::map<std::string, Named::Member>{
             {"GETATTRIBUTE", [o](auto, std::span<Variant> a) {
                // The optional second argument and the result both stay Variants, so the attribute
                // keeps the type the object gave it.
                return o->GetAttribute(text(a, 0), a.size() > 1 ? a[1] : Variant());
              }},
             {"GETATTRIBUTEUOM", [o](auto, std::span<Variant> a) { return Variant(o->GetAttributeUOM(text(a, 0))); }},
             {"GETATTRIBUTEDATATYPE",
              [o](auto, std::span<Variant> a) { return Variant(o->GetAttributeDataType(text(a, 0))); }},
             {"STATUS", [o](auto, auto) { return Variant(o->Status()); }},
             {"UNITCOUNT", [o](auto, std::span<Variant> a) { return Variant(o->UnitCount(text(a, 0))); }}});
}

ObjectRef simDatabase(const std::shared_ptr<ISimDatabase>& d) {
  if (!d) return nullptr;
  return std::make_shared<Named>(
      d, std::map<std::string, Named::Member>{
             {"GETOBJECTCOUNT", [d](auto, std::span<Variant> a) { return Variant(d->GetObjectCount(text(a, 0))); }},
             {"GETOBJECTNAMES", [d](auto, std::span<Variant> a) {
                return Variant(d->GetObjectNames(text(a, 0), arg(a, 1).toInt32()));
              }},
             {"OBJECTEXISTS", [d](auto, std::span<Variant> a) { return Variant(d->ObjectExists(text(a, 0), text(a, 1))); }},
             {"ACTIVATEOBJECT", [d](auto, std::span<Variant> a) {
                return object(simObject(d->ActivateObject(text(a, 0), text(a, 1))));
              }},
             {"CREATEOBJECT", [d](auto, std::span<Variant> a) {
                return object(simObject(d->CreateObject(text(a, 0), text(a, 1))));
              }},
             {"COPYTRAYTOSTREAM", [d](auto, std::span<Variant> a) {
                // All six arguments are required. The four in the middle are read as 16-bit
                // integers, the first and last as text.
                return Variant(d->CopyTrayToStream(text(a, 0), arg(a, 1).toInt16(), arg(a, 2).toInt16(),
                                                   arg(a, 3).toInt16(), arg(a, 4).toInt16(), text(a, 5)));
              }},
             {"CALCULATESTREAMPROPS",
              [d](auto, std::span<Variant> a) { return Variant(d->CalculateStreamProps(text(a, 0))); }}});
}

// The start of the chain a client follows: OPENDATABASE wraps a database, whose ACTIVATEOBJECT and
// CREATEOBJECT wrap the single objects. The three texts of INITIALIZE may each be left off.
ObjectRef simApplication(const std::shared_ptr<ISimApplication>& app) {
  return std::make_shared<Named>(
      app, std::map<std::string, Named::Member>{
               {"INITIALIZE", [app](auto, std::span<Variant> a) {
                  app->Initialize(optionalText(a, 0), optionalText(a, 1), optionalText(a, 2));
                  return Variant();
                }},
               {"STATUS", [app](auto, auto) { return Variant(app->Status()); }},
               {"OPENDATABASE", [app](auto, std::span<Variant> a) {
                  return object(simDatabase(app->OpenDatabase(text(a, 0))));
                }}});
}

// The stand-ins' own table, filled once; the host's settings from the
// registry export named by QXSIM_SETTINGS, as the tool's --settings loads it.
void prepare() {
  // Each object creation calls this, and only the first does the work. If the block throws, the
  // flag stays unset and the next creation runs it again from the start.
  static std::once_flag once;
  std::call_once(once, [] {
    registerHostLibrary();
    simserver::registerSimServer();
    // With the variable unset or empty no settings are loaded, and creation goes on.
    if (const char* settings = std::getenv("QXSIM_SETTINGS"); settings && *settings)
      host::SettingsStore::instance().loadRegFile(settings, {"SCHEMA", "CONFIG"});
  });
}

// Finds the class in the table that prepare fills, so prepare must have run first; the factories
// see to that.
template <class T>
std::shared_ptr<T> made(const char* progId) {
  return createObjectAs<T>(progId);
}

// The stand-in server's class: our own CLSID under every ProgID of the table.
// {B5E0F3C2-7A41-4D9B-8C16-3F2E9A7D5C80}
constexpr GUID kStandInServerClsid = {0xb5e0f3c2, 0x7a41, 0x4d9b, {0x8c, 0x16, 0x3f, 0x2e, 0x9a, 0x7d, 0x5c, 0x80}};

// What the registry gets, paired with how an object is made. The function runs at each creation,
// not when the table is built, so registering the classes makes no objects and needs no prepare.
struct StandInClass {
  InprocClass registration;
  std::function<ObjectRef()> create;
};

// The last field is null, where the component's own classes give their type library: these objects
// answer by name and need none.
InprocClass hostClass(REFCLSID clsid, const wchar_t* name, const char* progId) {
  return InprocClass{clsid, name, Widen(progId), L"", {}, nullptr};
}

const std::vector<StandInClass>& classes() {
  // Built at first use and not changed afterwards. The factories keep references to its elements,
  // so adding to it later could leave them dangling.
  static const std::vector<StandInClass> all = [] {
    std::vector<StandInClass> v = {
        {hostClass(CLSID_BlockResultSet, L"BlockResultSet", progid::kBlockResultSet),
         [] { return resultSet(made<IBlockResultSet>(progid::kBlockResultSet)); }},
        {hostClass(CLSID_StreamResultSet, L"StreamResultSet", progid::kStreamResultSet),
         [] { return resultSet(made<IStreamResultSet>(progid::kStreamResultSet)); }},
        {hostClass(CLSID_ComponentResultSet, L"ComponentResultSet", progid::kComponentResultSet),
         [] { return resultSet(made<IComponentResultSet>(progid::kComponentResultSet)); }},
        {hostClass(CLSID_StreamIdList, L"StreamIdList", progid::kStreamIdList),
         [] { return streamIds(made<IStreamIdList>(progid::kStreamIdList)); }},
        {hostClass(CLSID_BlockIdList, L"BlockIdList", progid::kBlockIdList),
         [] { return blockIds(made<IBlockIdList>(progid::kBlockIdList)); }},
        {hostClass(CLSID_ComponentIdList, L"ComponentIdList", progid::kComponentIdList),
         [] { return componentIds(made<IComponentIdList>(progid::kComponentIdList)); }},
        {hostClass(CLSID_BlockConnectivity, L"BlockConnectivity", progid::kBlockConnectivity),
         [] { return connectivity(made<IBlockConnectivity>(progid::kBlockConnectivity)); }},
        {hostClass(CLSID_RegistryKey, L"RegistryKey", progid::kRegistryKey),
         [] { return registryKey(made<IRegistryKey>(progid::kRegistryKey)); }},
        {hostClass(CLSID_RegistryRoot, L"RegistryRoot", progid::kRegistryRoot),
         [] { return registryRoot(made<IRegistryRoot>(progid::kRegistryRoot)); }},
    };
    const std::vector<std::string>& serverIds = simserver::simServerProgIds();
    InprocClass server{kStandInServerClsid, L"Stand-in simulator database server",
                       Widen(serverIds.front()), L"", {}, nullptr};
    // The first ProgID is the class's main one and the rest are attached to the same CLSID: of
    // three, the second and third land in alsoProgIds. The list must not be empty, since front()
    // is read above.
    for (size_t i = 1; i < serverIds.size(); ++i) server.alsoProgIds.push_back(Widen(serverIds[i]));
    // Copied into the function so that the text behind c_str() lives as long as the table. A
    // factory knows only the CLSID, so the object is made under the first ProgID whichever one the
    // client used.
    const std::string first = serverIds.front();
    v.push_back({server, [first] { return simApplication(made<ISimApplication>(first.c_str())); }});
    return v;
  }();
  return all;
}

// Holds one factory per entry of classes(), in the same order, and owns them; DllGetClassObject
// hands out plain pointers into it.
std::vector<std::unique_ptr<ClassFactory>>& factories() {
  static std::vector<std::unique_ptr<ClassFactory>> f = [] {
    std::vector<std::unique_ptr<ClassFactory>> v;
    for (const StandInClass& c : classes())
      v.push_back(std::make_unique<ClassFactory>([&c](REFIID iid, void** out) -> HRESULT {
        // Must come before create, which looks its class up in the table filled here.
        prepare();
        IDispatch* d = Export(c.create());
        // QueryInterface takes the caller's own reference and the Release below gives up the one
        // from Export. If the interface is refused, that Release drops the wrapper too.
        const HRESULT hr = d->QueryInterface(iid, out);
        d->Release();
        return hr;
      }));
    return v;
  }();
  return f;
}

}  // namespace
}  // namespace qxsim::com

using namespace qxsim::com;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return ClassObject(iid, out, [&]() -> IClassFactory* {
    const auto& all = classes();
    // The position found in classes() picks the factory, so both vectors must keep the same order.
    // The factories are built only once a CLSID has matched; an unknown one yields null.
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].registration.clsid == clsid) return factories()[i].get();
    return nullptr;
  });
}

STDAPI DllUnregisterServer() {
  // Names the host's type library explicitly, since the class entries carry no library of their
  // own.
  UnregisterServer(classes(), LIBID_QXMapperUtils380);
  return S_OK;
}

// The classes, and the host's type library, which the component's type
// library imports.
STDAPI DllRegisterServer() {
  // Unregistration is passed along as the callback, as the component's own server does; the lambda
  // drops its HRESULT.
  return RegisterServer(classes(), [] { DllUnregisterServer(); });
}
