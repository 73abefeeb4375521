#include "com/server/ComponentObjects.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "com/Bstr.h"
#include "com/Dispatch.h"
#include "com/Outside.h"
#include "com/Server.h"
#include "com/server/Dual.h"
#include "platform/Collection.h"
#include "reader/SimClasses.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "simaccess/SimObject.h"

namespace qxsim::com {
namespace {

// Asked of an interface to learn whether it is one of this module's objects
// (a database or object wrapper handed back to its own module): answers with
// the object as an Own, adding no reference.
constexpr GUID kOwnObject = {0x3f1d6a52, 0x8c4e, 0x4b7a, {0x9d, 0x21, 0x5e, 0x6f, 0x70, 0x83, 0x94, 0xa5}};
class Own {
 public:
  virtual ~Own() = default;
};

// One dual interface that answers, besides, as this module's own object.
template <class I>
class Single : public DualObject<I>, public Own {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && iid == kOwnObject) {
      *out = static_cast<Own*>(this);
      return S_OK;
    }
    return DualObject<I>::QueryInterface(iid, out);
  }

 protected:
  template <class F>
  HRESULT run(F&& body) { return guarded(__uuidof(I), body); }
};

// This module's object of class T behind `unknown`, or null for another's.
template <class T>
T* ownObject(IUnknown* unknown) {
  void* own = nullptr;
  if (!unknown || FAILED(unknown->QueryInterface(kOwnObject, &own)) || !own) return nullptr;
  return dynamic_cast<T*>(static_cast<Own*>(own));
}

// What a wrapper's SetObject is handed: this module's wrapper of class T
// (a wrapper in front of a wrapper), or an outside server's object reached
// by name through `through`.
template <class T, class Contract>
std::shared_ptr<Contract> serverOf(IDispatch** by, std::shared_ptr<Contract> (*through)(IDispatch*)) {
  IDispatch* d = by ? *by : nullptr;
  if (T* own = ownObject<T>(d)) return own->wrapper();
  return through(d);
}

std::string text(BSTR* by) { return FromBstr(by ? *by : nullptr); }
bool flag(VARIANT_BOOL* by, const char* member) { return deref(by, member) != VARIANT_FALSE; }
// An optional argument's text; "" when the caller left it out.
std::string optionalText(VARIANT* by) { return by ? FromVariant(*by).toText() : std::string(); }

// The run's collection, by name; Item is its default member, and For Each
// walks its items.
class CollectionObject final : public Callable {
 public:
  explicit CollectionObject(std::shared_ptr<const Collection> c) : c_(std::move(c)) {}
  bool HasMember(std::string_view member) const override {
    const std::string name = toUpperAscii(member);
    return name == "COUNT" || name == "ITEM";
  }
  Variant Invoke(std::string_view member, Kind kind, std::span<Variant> args) override {
    if (kind == Kind::Put) throw AutomationError(438, "Object doesn't support this property or method");
    if (toUpperAscii(member) == "COUNT") return Variant(c_->Count());
    if (args.empty() || args[0].isEmpty()) throw AutomationError(449, "Argument not optional");
    return Variant(args[0].isText() ? c_->ItemByKey(args[0].toText()) : c_->Item(args[0].toInt32()));
  }
  std::string DefaultMember() const override { return "ITEM"; }
  bool Elements(std::vector<Variant>& out) const override {
    for (const std::string& item : c_->items()) out.emplace_back(item);
    return true;
  }

 private:
  std::shared_ptr<const Collection> c_;
};

class ClassesObject final : public Single<_clsSimClasses> {
 public:
  HRESULT STDMETHODCALLTYPE get_Blocks(IDispatch** out) override {
    return run([&] { *out = CollectionObjectOf(std::shared_ptr<const Collection>(classes_, &classes_->Blocks())); });
  }
  HRESULT STDMETHODCALLTYPE get_Streams(IDispatch** out) override {
    return run([&] { *out = CollectionObjectOf(std::shared_ptr<const Collection>(classes_, &classes_->Streams())); });
  }

 private:
  std::shared_ptr<SimClasses> classes_ = std::make_shared<SimClasses>();
};

class SimObjectObject;
_SimObject* simObjectOf(const std::shared_ptr<ISimObject>& object);

class DatabaseObject final : public Single<_SimDatabase> {
 public:
  explicit DatabaseObject(std::shared_ptr<SimDatabase> db = std::make_shared<SimDatabase>()) : db_(std::move(db)) {}
  const std::shared_ptr<SimDatabase>& wrapper() const { return db_; }

  HRESULT STDMETHODCALLTYPE SetDebug(VARIANT_BOOL* mode) override {
    return run([&] { db_->SetDebug(flag(mode, "SetDebug")); });
  }
  // The server's database, or a wrapper of this module in front of it.
  HRESULT STDMETHODCALLTYPE SetObject(IDispatch** obj, BSTR* fileName) override {
    return run([&] { db_->SetObject(serverOf<DatabaseObject>(obj, DatabaseThrough), text(fileName)); });
  }
  HRESULT STDMETHODCALLTYPE GetObjectCount(BSTR* cls, short* out) override {
    return run([&] { *out = db_->GetObjectCount(text(cls)); });
  }
  HRESULT STDMETHODCALLTYPE GetObjectNames(BSTR* cls, LONG* index, BSTR* out) override {
    return run([&] { *out = ToBstr(db_->GetObjectNames(text(cls), deref(index, "GetObjectNames"))); });
  }
  HRESULT STDMETHODCALLTYPE ObjectExists(BSTR* cls, BSTR* id, VARIANT_BOOL* out) override {
    return run([&] { *out = boolean(db_->ObjectExists(text(cls), text(id))); });
  }
  HRESULT STDMETHODCALLTYPE ActivateObject(BSTR* cls, BSTR* id, _SimObject** out) override {
    return run([&] { *out = simObjectOf(db_->ActivateObject(text(cls), text(id))); });
  }
  HRESULT STDMETHODCALLTYPE CreateObject(BSTR* cls, BSTR* id, _SimObject** out) override {
    return run([&] { *out = simObjectOf(db_->CreateObject(text(cls), text(id))); });
  }
  HRESULT STDMETHODCALLTYPE CopyTrayToStream(BSTR* column, short* tray, short* phase, short* subPhase, short* net,
                                             BSTR* stream, VARIANT_BOOL* out) override {
    return run([&] {
      const char* m = "CopyTrayToStream";
      *out = boolean(db_->CopyTrayToStream(text(column), deref(tray, m), deref(phase, m), deref(subPhase, m),
                                           deref(net, m), text(stream)));
    });
  }
  HRESULT STDMETHODCALLTYPE CalculateStreamProps(BSTR* stream, VARIANT_BOOL* out) override {
    return run([&] { *out = boolean(db_->CalculateStreamProps(text(stream))); });
  }
  HRESULT STDMETHODCALLTYPE OpenFile(BSTR* fileName, VARIANT_BOOL* out) override {
    return run([&] { *out = boolean(db_->OpenFile(text(fileName))); });
  }
  // The trace as a document of the system's XML library, which is what a
  // caller of this interface walks; Nothing before a trace is open.
  HRESULT STDMETHODCALLTYPE get_XmlDOM(IDispatch** out) override {
    return run([&] {
      *out = nullptr;
      const pugi::xml_document* doc = db_->XmlDOM();
      if (!doc) return;
      ObjectRef dom = CreateOutsideObject("Msxml2.DOMDocument");
      auto outside = std::dynamic_pointer_cast<DispatchObject>(dom);
      if (!outside) throw AutomationError(err::kCannotCreateObject, "ActiveX component can't create object (XmlDOM)");
      std::ostringstream xml;
      doc->save(xml, "", pugi::format_raw | pugi::format_no_declaration);
      if (!outside->Call("loadXML", {Variant(xml.str())}).toBool())
        throw AutomationError(err::kServerError, "The trace document did not load into the XML library (XmlDOM)");
      *out = Export(dom);
    });
  }
  HRESULT STDMETHODCALLTYPE TempObjectDeleted() override {
    return run([&] { db_->TempObjectDeleted(); });
  }
  HRESULT STDMETHODCALLTYPE TempObjectString(BSTR* name, BSTR* out) override {
    return run([&] { *out = ToBstr(db_->TempObjectString(text(name))); });
  }

 private:
  std::shared_ptr<SimDatabase> db_;
};

class SimObjectObject final : public Single<_SimObject> {
 public:
  explicit SimObjectObject(std::shared_ptr<SimObject> object = std::make_shared<SimObject>())
      : obj_(std::move(object)) {}
  const std::shared_ptr<SimObject>& wrapper() const { return obj_; }

  HRESULT STDMETHODCALLTYPE GetAttribute(BSTR* name, VARIANT* index, VARIANT* out) override {
    return run([&] {
      const Variant answer = obj_->GetAttribute(text(name), index ? FromVariant(*index) : Variant());
      VariantInit(out);
      ToVariant(answer, out);
    });
  }
  HRESULT STDMETHODCALLTYPE GetAttributeUOM(BSTR* name, BSTR* out) override {
    return run([&] { *out = ToBstr(obj_->GetAttributeUOM(text(name))); });
  }
  HRESULT STDMETHODCALLTYPE GetAttributeDataType(BSTR* name, BSTR* out) override {
    return run([&] { *out = ToBstr(obj_->GetAttributeDataType(text(name))); });
  }
  HRESULT STDMETHODCALLTYPE Status(short* out) override {
    return run([&] { *out = obj_->Status(); });
  }
  HRESULT STDMETHODCALLTYPE UnitCount(BSTR* name, short* out) override {
    return run([&] { *out = obj_->UnitCount(text(name)); });
  }
  // The server's object, or an object wrapper of this module in front of it.
  HRESULT STDMETHODCALLTYPE SetObject(IDispatch** obj, BSTR* cls, BSTR* name) override {
    return run([&] { obj_->SetObject(serverOf<SimObjectObject>(obj, ObjectThrough), text(cls), text(name)); });
  }
  HRESULT STDMETHODCALLTYPE SetDebug(VARIANT_BOOL* mode) override {
    return run([&] { obj_->SetDebug(flag(mode, "SetDebug")); });
  }
  // Only a database wrapper of this module can be an object wrapper's parent.
  HRESULT STDMETHODCALLTYPE SetParent(_SimDatabase** parent) override {
    return run([&] {
      _SimDatabase* p = parent ? *parent : nullptr;
      DatabaseObject* own = ownObject<DatabaseObject>(p);
      if (p && !own) throw AutomationError(err::kTypeMismatch, "Type mismatch (SetParent)");
      obj_->SetParent(own ? own->wrapper() : nullptr);
    });
  }
  HRESULT STDMETHODCALLTYPE SetObjectInfo(BSTR* cls, BSTR* name) override {
    return run([&] { obj_->SetObjectInfo(text(cls), text(name)); });
  }
  HRESULT STDMETHODCALLTYPE get_ClassName(BSTR* out) override {
    return run([&] { *out = ToBstr(obj_->ClassName()); });
  }
  HRESULT STDMETHODCALLTYPE get_ObjectId(BSTR* out) override {
    return run([&] { *out = ToBstr(obj_->ObjectId()); });
  }

 private:
  std::shared_ptr<SimObject> obj_;
};

_SimObject* simObjectOf(const std::shared_ptr<ISimObject>& object) {
  if (!object) return nullptr;
  auto wrapper = std::dynamic_pointer_cast<SimObject>(object);
  if (!wrapper) throw AutomationError(err::kTypeMismatch, "Type mismatch (an object that is no object wrapper)");
  _SimObject* out = nullptr;
  const HRESULT hr = MakeObject<SimObjectObject>(__uuidof(_SimObject), reinterpret_cast<void**>(&out), wrapper);
  if (FAILED(hr)) throw std::bad_alloc();
  return out;
}

class MockAppObject final : public Single<_SimMockApp> {
 public:
  HRESULT STDMETHODCALLTYPE get_Status(short* out) override {
    return run([&] { *out = app_->Status(); });
  }
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT* config, VARIANT* schema, VARIANT* debugFile) override {
    return run([&] { app_->Initialize(optionalText(config), optionalText(schema), optionalText(debugFile)); });
  }
  HRESULT STDMETHODCALLTYPE OpenDatabase(BSTR* name, _SimDatabase** out) override {
    return run([&] {
      *out = DatabaseObjectOf(std::dynamic_pointer_cast<SimDatabase>(app_->OpenDatabase(text(name))));
    });
  }

 private:
  std::shared_ptr<SimMockApp> app_ = std::make_shared<SimMockApp>();
};

}  // namespace

HRESULT CreateClassesObject(REFIID iid, void** out) { return MakeObject<ClassesObject>(iid, out); }
HRESULT CreateDatabaseObject(REFIID iid, void** out) { return MakeObject<DatabaseObject>(iid, out); }
HRESULT CreateMockAppObject(REFIID iid, void** out) { return MakeObject<MockAppObject>(iid, out); }
HRESULT CreateSimObjectObject(REFIID iid, void** out) { return MakeObject<SimObjectObject>(iid, out); }

_SimDatabase* DatabaseObjectOf(std::shared_ptr<SimDatabase> database) {
  if (!database) return nullptr;
  _SimDatabase* out = nullptr;
  if (FAILED(MakeObject<DatabaseObject>(__uuidof(_SimDatabase), reinterpret_cast<void**>(&out), std::move(database))))
    throw std::bad_alloc();
  return out;
}

IDispatch* CollectionObjectOf(std::shared_ptr<const Collection> collection) {
  if (!collection) return nullptr;
  return Export(std::make_shared<CollectionObject>(std::move(collection)));
}

}  // namespace qxsim::com
