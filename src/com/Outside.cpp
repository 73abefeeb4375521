/*
 * Lets the rest of the program use outside COM objects through its own C++ interfaces. Each proxy
 * is a DispatchObject that also implements one interface: a method packs its arguments into
 * Variants, calls the member by name and converts the answer. Objects that come back are wrapped
 * in the matching proxy by wrapResult, and entries returned as arrays are taken apart by part.
 * CreateOutsideObject starts a class by ProgID and picks the proxy through wrapFor, while
 * DatabaseThrough and ObjectThrough wrap a pointer the caller already has. Failures of a call
 * surface as the AutomationError thrown by DispatchObject.
 */
#include "com/Outside.h"

#include <functional>
#include <map>
#include <memory>

#include "com/Bstr.h"
#include "com/Dispatch.h"
#include "interfaces/HostLibrary.h"
#include "interfaces/SimServer.h"
#include "platform/ClassRegistry.h"

namespace qxsim::com {
namespace {

// The object a call gave back, as the proxy `Proxy` of it; none for Nothing.
template <class Proxy>
std::shared_ptr<Proxy> wrapResult(const Variant& result, const char* call) {
  // Empty, Null and an object value that refers to nothing all become a null pointer, so callers
  // must test the result. A number or a text is a type mismatch instead, with the call's name in
  // the message.
  if (result.isEmpty() || result.isNull()) return nullptr;
  if (!result.isObject()) throw AutomationError(err::kTypeMismatch, std::string("Type mismatch (") + call + ")");
  const ObjectRef object = result.object();
  if (!object) return nullptr;
  // FromVariant turns a foreign object into a DispatchObject but returns an object exported by
  // this module as its own C++ type, which no proxy can wrap; that ends in error 13.
  auto outside = std::dynamic_pointer_cast<DispatchObject>(object);
  if (!outside) throw AutomationError(err::kTypeMismatch, std::string("Type mismatch (") + call + ")");
  // The proxy takes its own reference to the same IDispatch, so it outlives the temporary
  // DispatchObject. Its DISPID cache starts empty.
  return std::make_shared<Proxy>(outside->dispatch());
}

std::string textOf(const Variant& v) { return v.toText(); }

// The i-th item (from 0) of an entry handed back as an array of values.
std::string part(const Variant& entry, size_t i) {
  const VariantArray* items = entry.items();
  // An entry that is no array, or is too short, gives empty text instead of an error.
  if (!items || i >= items->size()) return "";
  return (*items)[i].toText();
}

// --- the simulator's database server -----------------------------------------

class OutsideSimObject final : public DispatchObject, public ISimObject {
 public:
  using DispatchObject::DispatchObject;
  Variant GetAttribute(const std::string& name, const Variant& index) override {
    // The index is left out altogether when empty, because an Empty sent along would still count
    // as a second argument for the server.
    return index.isEmpty() ? Call("GetAttribute", {Variant(name)})
                           : Call("GetAttribute", {Variant(name), index});
  }
  std::string GetAttributeUOM(const std::string& name) override {
    return textOf(Call("GetAttributeUOM", {Variant(name)}));
  }
  std::string GetAttributeDataType(const std::string& name) override {
    return textOf(Call("GetAttributeDataType", {Variant(name)}));
  }
  int16_t Status() override { return Call("Status").toInt16(); }
  int16_t UnitCount(const std::string& name) override {
    return Call("UnitCount", {Variant(name)}).toInt16();
  }
};

class OutsideDatabase final : public DispatchObject, public ISimDatabase {
 public:
  using DispatchObject::DispatchObject;
  int16_t GetObjectCount(const std::string& className) override {
    return Call("GetObjectCount", {Variant(className)}).toInt16();
  }
  std::string GetObjectNames(const std::string& className, int32_t index) override {
    return textOf(Call("GetObjectNames", {Variant(className), Variant(index)}));
  }
  bool ObjectExists(const std::string& className, const std::string& objectId) override {
    return Call("ObjectExists", {Variant(className), Variant(objectId)}).toBool();
  }
  std::shared_ptr<ISimObject> ActivateObject(const std::string& className,
                                             const std::string& objectId) override {
    // The result is null when the server answers with no object; a call that fails throws instead.
    return wrapResult<OutsideSimObject>(
        Call("ActivateObject", {Variant(className), Variant(objectId)}), "ActivateObject");
  }
  std::shared_ptr<ISimObject> CreateObject(const std::string& className,
                                           const std::string& objectId) override {
    return wrapResult<OutsideSimObject>(
        Call("CreateObject", {Variant(className), Variant(objectId)}), "CreateObject");
  }
  bool CopyTrayToStream(const std::string& columnName, int16_t tray, int16_t phase,
                        int16_t subPhase, int16_t net, const std::string& streamName) override {
    // The server matches these by position, so their order is part of the contract.
    return Call("CopyTrayToStream", {Variant(columnName), Variant(tray), Variant(phase),
                                     Variant(subPhase), Variant(net), Variant(streamName)})
        .toBool();
  }
  bool CalculateStreamProps(const std::string& streamName) override {
    return Call("CalculateStreamProps", {Variant(streamName)}).toBool();
  }
};

class OutsideApplication final : public DispatchObject, public ISimApplication {
 public:
  using DispatchObject::DispatchObject;
  void Initialize(const std::string& config, const std::string& schema,
                  const std::string& debugFile) override {
    Call("Initialize", {Variant(config), Variant(schema), Variant(debugFile)});
  }
  int16_t Status() override { return Call("Status").toInt16(); }
  std::shared_ptr<ISimDatabase> OpenDatabase(const std::string& dbName) override {
    return wrapResult<OutsideDatabase>(Call("OpenDatabase", {Variant(dbName)}), "OpenDatabase");
  }
};

// --- the host's utility library ----------------------------------------------

class OutsideResultItem final : public DispatchObject, public IResultItem {
 public:
  using DispatchObject::DispatchObject;
  // The four texts are fetched from the host at each read; nothing is kept here.
  std::string Name() const override { return textOf(Call("Name")); }
  std::string Value() const override { return textOf(Call("Value")); }
  std::string Units() const override { return textOf(Call("Units")); }
  std::string Qualifier() const override { return textOf(Call("Qualifier")); }
};

// Add takes the four texts by name, as the writers pass them.
template <class Set>
class OutsideResultSet : public DispatchObject, public Set {
 public:
  using DispatchObject::DispatchObject;
  // The parameters are taken by value so that they can be moved into the Variants. Whatever the
  // host returns is dropped; AddItem in the stream set is the variant that keeps it.
  void Add(std::string name, std::string value, std::string units, std::string qualifier) override {
    Call("Add", {Variant(std::move(name)), Variant(std::move(value)), Variant(std::move(units)),
                 Variant(std::move(qualifier))});
  }
  int32_t Count() const override { return Call("Count").toInt32(); }
  std::shared_ptr<IResultItem> Item(int32_t position) const override {
    return wrapResult<OutsideResultItem>(Call("Item", {Variant(position)}), "Item");
  }
};

// This set and the component set add nothing to the template; they exist so that each interface
// has a concrete proxy type.
class OutsideBlockResultSet final : public OutsideResultSet<IBlockResultSet> {
  using OutsideResultSet::OutsideResultSet;
};
class OutsideComponentResultSet final : public OutsideResultSet<IComponentResultSet> {
  using OutsideResultSet::OutsideResultSet;
};
class OutsideStreamResultSet final : public OutsideResultSet<IStreamResultSet> {
 public:
  using OutsideResultSet::OutsideResultSet;
  // Calls the same host member as Add, but hands back the item it returns, or null when the host
  // returns none.
  std::shared_ptr<IResultItem> AddItem(std::string name, std::string value, std::string units,
                                       std::string qualifier) override {
    return wrapResult<OutsideResultItem>(
        Call("Add", {Variant(std::move(name)), Variant(std::move(value)), Variant(std::move(units)),
                     Variant(std::move(qualifier))}),
        "Add");
  }
};

class OutsideStreamIdList final : public DispatchObject, public IStreamIdList {
 public:
  using DispatchObject::DispatchObject;
  void Add(const std::string& streamId) override { Call("Add", {Variant(streamId)}); }
  int32_t Count() const override { return Call("Count").toInt32(); }
  std::string Item(int32_t position) const override { return textOf(Call("Item", {Variant(position)})); }
};

class OutsideBlockIdList final : public DispatchObject, public IBlockIdList {
 public:
  using DispatchObject::DispatchObject;
  void Add(const std::string& blockId, const std::string& subId, const std::string& blockType,
           const std::string& name) override {
    Call("Add", {Variant(blockId), Variant(subId), Variant(blockType), Variant(name)});
  }
  int32_t Count() const override { return Call("Count").toInt32(); }
  Entry Item(int32_t position) const override {
    const Variant e = Call("Item", {Variant(position)});
    // The positions follow the argument order of Add: block id, sub id, block type, name. A
    // shorter array leaves the remaining fields empty.
    return Entry{part(e, 0), part(e, 1), part(e, 2), part(e, 3)};
  }
};

class OutsideComponentIdList final : public DispatchObject, public IComponentIdList {
 public:
  using DispatchObject::DispatchObject;
  void Add(const std::string& componentName, const std::string& libraryId) override {
    Call("Add", {Variant(componentName), Variant(libraryId)});
  }
  int32_t Count() const override { return Call("Count").toInt32(); }
  Entry Item(int32_t position) const override {
    const Variant e = Call("Item", {Variant(position)});
    // Again in the order of Add: the component name, then the library id.
    return Entry{part(e, 0), part(e, 1)};
  }
};

class OutsideBlockConnectivity final : public DispatchObject, public IBlockConnectivity {
 public:
  using DispatchObject::DispatchObject;
  std::string BlockId() const override { return textOf(Call("BlockId")); }
  // Writing needs Put, since Call sends only the method and property-read flags.
  void SetBlockId(const std::string& id) override { Put("BlockId", Variant(id)); }
  void AddStream(const std::string& streamId, const std::string& kind, bool isFeed,
                 const Variant& extra) override {
    // The extra value is always sent, even when empty, so the host receives four arguments each
    // time.
    Call("AddStream", {Variant(streamId), Variant(kind), Variant(isFeed), extra});
  }
  int32_t Count() const override { return Call("Count").toInt32(); }
  Connection Item(int32_t position) const override {
    const Variant e = Call("Item", {Variant(position)});
    const VariantArray* items = e.items();
    // The third value is converted to a bool only if it is there: an array of two texts gives a
    // connection whose last field is false.
    return Connection{part(e, 0), part(e, 1), items && items->size() > 2 && (*items)[2].toBool()};
  }
};

class OutsideRegistryKey final : public DispatchObject, public IRegistryKey {
 public:
  using DispatchObject::DispatchObject;
  std::string Path() const override { return textOf(Call("Path")); }
  void SetPath(const std::string& path) override { Put("Path", Variant(path)); }
  std::shared_ptr<IRegistryKey> SubKey(const std::string& name) const override {
    // A sub key is wrapped in the same proxy type, so a path can be walked one key at a time as
    // long as each step is checked for null.
    return wrapResult<OutsideRegistryKey>(Call("SubKey", {Variant(name)}), "SubKey");
  }
  std::string GetValue(const std::string& name,
                       const std::optional<std::string>& defaultValue) const override {
    // The default is passed only when the caller gave one, leaving the host to decide what a
    // missing value means otherwise. A default of "" counts as given and is sent.
    return textOf(defaultValue ? Call("GetValue", {Variant(name), Variant(*defaultValue)})
                               : Call("GetValue", {Variant(name)}));
  }
};

class OutsideRegistryRoot final : public DispatchObject, public IRegistryRoot {
 public:
  using DispatchObject::DispatchObject;
  std::string RootPath() const override { return textOf(Call("RootPath")); }
};

using Wrap = std::function<ObjectRef(IDispatch*)>;
// Makes a factory for one proxy type, so that the table below can hold different proxies behind
// one signature. The proxy adds its own reference and leaves the caller's alone.
template <class Proxy>
Wrap as() {
  return [](IDispatch* d) -> ObjectRef { return std::make_shared<Proxy>(d); };
}

// The host's classes by ProgID, compared ignoring case as the registry does.
Wrap wrapFor(const std::string& progId) {
  // Built on the first call and kept. The keys are upper-cased here and the ProgID is upper-cased
  // in the lookup, so both sides must keep using the same function.
  static const std::map<std::string, Wrap> host = {
      {toUpperAscii(progid::kBlockResultSet), as<OutsideBlockResultSet>()},
      {toUpperAscii(progid::kStreamResultSet), as<OutsideStreamResultSet>()},
      {toUpperAscii(progid::kComponentResultSet), as<OutsideComponentResultSet>()},
      {toUpperAscii(progid::kStreamIdList), as<OutsideStreamIdList>()},
      {toUpperAscii(progid::kBlockIdList), as<OutsideBlockIdList>()},
      {toUpperAscii(progid::kComponentIdList), as<OutsideComponentIdList>()},
      {toUpperAscii(progid::kBlockConnectivity), as<OutsideBlockConnectivity>()},
      {toUpperAscii(progid::kRegistryKey), as<OutsideRegistryKey>()},
      {toUpperAscii(progid::kRegistryRoot), as<OutsideRegistryRoot>()},
  };
  auto it = host.find(toUpperAscii(progId));
  // A ProgID not in the table is taken to be a simulator application. A further host class
  // therefore needs its own entry, or it would be wrapped in OutsideApplication and lack its
  // interface.
  return it != host.end() ? it->second : as<OutsideApplication>();
}

}  // namespace

// An unregistered ProgID and a class that cannot be started both give null rather than an error,
// so the caller has to check. COM must already be initialised on the calling thread.
ObjectRef CreateOutsideObject(const std::string& progId) {
  const std::wstring wide = Widen(progId);
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(wide.c_str(), &clsid))) return nullptr;
  IDispatch* dispatch = nullptr;
  // Accepts a server loaded into this process as well as one running in a process of its own on
  // this machine.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      !dispatch)
    return nullptr;
  ObjectRef object = wrapFor(progId)(dispatch);
  // The proxy holds its own reference by now, so the one from CoCreateInstance is given back.
  dispatch->Release();
  return object;
}

// For a database pointer obtained elsewhere. The proxy adds a reference and the caller still
// releases its own; a null pointer gives a null result.
std::shared_ptr<ISimDatabase> DatabaseThrough(IDispatch* dispatch) {
  return dispatch ? std::make_shared<OutsideDatabase>(dispatch) : nullptr;
}
// The same ownership and null handling, for a single simulator object.
std::shared_ptr<ISimObject> ObjectThrough(IDispatch* dispatch) {
  return dispatch ? std::make_shared<OutsideSimObject>(dispatch) : nullptr;
}

// Registers CreateOutsideObject as the creator of system objects, which keeps COM out of the code
// that asks for them.
void InstallOutsideCreation() { setSystemObjectCreator(CreateOutsideObject); }

}  // namespace qxsim::com
