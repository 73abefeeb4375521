// The database and its activated objects.
#include <algorithm>
#include <mutex>

#include "platform/Files.h"
#include "simserver/StandInModel.h"

namespace qxsim::simserver {

// ---- faults -------------------------------------------------------------

namespace {
// Answers the reader's database and object calls from one shared DatabaseState, which holds
// classes, tray contents, pending calculations, fault lists and call counts. Each such call counts
// itself first, then offers its arguments to a fault list, and only then looks at the data.
// Objects handed out carry just a class name and an identifier and look their data up again on
// each call. CopyTrayToStream comes before CalculateStreamProps, since it leaves the calculated
// part waiting. A single mutex-guarded slot lets fromFile reuse a database already built from the
// same text.
template <class T, class U>
bool selects(const std::optional<T>& wanted, const std::optional<U>& given) {
  return !wanted || (given && *wanted == *given);
}
}  // namespace

// The first entry that matches and has counts left wins, so order in the list decides. A positive
// count goes down with each firing, 0 is spent, and a negative one never runs out: with counts 1
// and -1 on two matching entries, the first call gets the first entry and later calls the second.
// The pointer leads into this list.
const Fault* FaultList::fire(std::string_view call, const CallArgs& a) {
  for (Fault& f : faults_) {
    if (f.remaining == 0 || f.call != call) continue;
    const FaultMatch& m = f.match;
    // A field the fault leaves unset matches anything, but one it sets needs an equal argument: a
    // fault asking for index 3 cannot fire on GetObjectCount, which passes only a class name.
    if (!selects(m.className, a.className) || !selects(m.id, a.id) ||
        !selects(m.attribute, a.attribute) || !selects(m.column, a.column) ||
        !selects(m.stream, a.stream) || !selects(m.index, a.index) || !selects(m.tray, a.tray) ||
        !selects(m.phase, a.phase) || !selects(m.subPhase, a.subPhase) || !selects(m.net, a.net))
      continue;
    if (f.remaining > 0) --f.remaining;
    return &f;
  }
  return nullptr;
}

void raiseFault(const Fault& f) { throw AutomationError(f.error, f.description); }

// ---- state --------------------------------------------------------------

ObjectData* DatabaseState::find(std::string_view className, std::string_view objectId) {
  auto c = classes.find(std::string(className));
  if (c == classes.end()) return nullptr;
  auto o = c->second.objects.find(std::string(objectId));
  return o == c->second.objects.end() ? nullptr : o->second.get();
}

ClassData& DatabaseState::classNamed(const std::string& className) { return classes[className]; }

// Makes class and object when absent but leaves the listed names alone, so an object made here is
// found by ObjectExists yet not counted by GetObjectCount or named by GetObjectNames.
ObjectData& DatabaseState::ensureObject(const std::string& className, const std::string& objectId) {
  auto& slot = classNamed(className).objects[objectId];
  if (!slot) slot = std::make_shared<ObjectData>();
  return *slot;
}

// Clears both places, so that GetObjectNames cannot name an object that find() no longer holds.
// Names listed after it move down one position.
void DatabaseState::removeObject(const std::string& className, const std::string& objectId) {
  auto c = classes.find(className);
  if (c == classes.end()) return;
  c->second.objects.erase(objectId);
  auto& listed = c->second.listed;
  listed.erase(std::remove(listed.begin(), listed.end(), objectId), listed.end());
}

void DatabaseState::countCall(std::string_view op) {
  auto it = calls.find(op);
  if (it == calls.end()) calls.emplace(std::string(op), 1);
  else ++it->second;
}

namespace {

[[noreturn]] void raise(int number, const std::string& description) {
  throw AutomationError(number, description);
}

// Counts go out in 16 bits: 32767 passes, while 32768 raises an overflow error instead of wrapping
// to a negative count.
int16_t count16(size_t n, const std::string& what) {
  if (n > static_cast<size_t>(INT16_MAX)) raise(err::kOverflow, "Overflow (" + what + ")");
  return static_cast<int16_t>(n);
}

// A fault that fires either raises or hands back its result.
const Fault* injected(FaultList& list, std::string_view call, const CallArgs& args) {
  if (list.empty()) return nullptr;
  const Fault* f = list.fire(call, args);
  // A null return means carry on as usual; a non-null one always has a result for the caller to
  // use, since faults without one have already left by exception.
  if (f && !f->hasResult) raiseFault(*f);
  return f;
}

void install(DatabaseState& db, const ClassAttributes& data, const std::string& objectId) {
  for (const auto& [className, attributes] : data) {
    ObjectData& obj = db.ensureObject(className, objectId);
    // Merges: an attribute of the same name is overwritten, the others the object holds stay.
    for (const auto& [name, value] : attributes) obj.attributes[name] = value;
  }
}

}  // namespace

// ---- database -----------------------------------------------------------

std::shared_ptr<StandInDatabase> StandInDatabase::fromJsonText(const std::string& text) {
  return std::make_shared<StandInDatabase>(loadDatabase(text));
}

namespace {

// One slot, whose text and database belong together and are touched only under the mutex. The text
// is the key, not a path, so a file changed since then is parsed afresh.
struct KeptDatabase {
  std::mutex mutex;
  std::string text;
  std::shared_ptr<StandInDatabase> db;
};
KeptDatabase& kept() {
  static KeptDatabase k;
  return k;
}

}  // namespace

void StandInDatabase::keepForOpening(std::string text, std::shared_ptr<StandInDatabase> db) {
  KeptDatabase& k = kept();
  std::lock_guard lock(k.mutex);
  k.text = std::move(text);
  k.db = std::move(db);
}

std::optional<FaultList> keptApplicationFaults(const std::string& jsonText) {
  KeptDatabase& k = kept();
  std::lock_guard lock(k.mutex);
  // Only looks: the database stays in the slot for fromFile. The caller gets its own copy of the
  // list, so firing from it does not use up the database's counts.
  if (!k.db || k.text != jsonText) return std::nullopt;
  return k.db->state()->applicationFaults;
}

std::shared_ptr<StandInDatabase> StandInDatabase::fromFile(const std::string& path) {
  std::string text;
  if (!readFile(path, text)) throw DatabaseFormatError(path + ": cannot be read");
  {
    KeptDatabase& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.db && k.text == text) {
      k.text = std::string();
      // Moving out empties the slot, so the kept database is handed over once and a second opening
      // parses the text into fresh content. The lock ends before the parsing below.
      return std::move(k.db);
    }
  }
  try {
    return fromJsonText(text);
  } catch (const DatabaseFormatError& e) {
    throw DatabaseFormatError(path + ": " + e.what());
  }
}

StandInDatabase::StandInDatabase(std::shared_ptr<DatabaseState> state) : state_(std::move(state)) {
  if (!state_) throwObjectNotSet("StandInDatabase");
}

int StandInDatabase::callCount(const std::string& operation) const {
  auto it = state_->calls.find(operation);
  return it == state_->calls.end() ? 0 : it->second;
}

int16_t StandInDatabase::GetObjectCount(const std::string& className) {
  state_->countCall("GetObjectCount");
  CallArgs a;
  a.className = className;
  if (const Fault* f = injected(state_->databaseFaults, "GetObjectCount", a)) return f->result.toInt16();
  auto c = state_->classes.find(className);
  return c == state_->classes.end() ? 0 : count16(c->second.listed.size(), "objects of " + className);
}

std::string StandInDatabase::GetObjectNames(const std::string& className, int32_t index) {
  state_->countCall("GetObjectNames");
  CallArgs a;
  a.className = className;
  a.index = index;
  if (const Fault* f = injected(state_->databaseFaults, "GetObjectNames", a)) return f->result.toText();
  // A position without an object names nothing. The run-data load relies
  // on it: it takes the name at position 0 of "ThermoGlob" without counting
  // first, and a run without that object still opens.
  auto c = state_->classes.find(className);
  if (c == state_->classes.end() || index < 0 || static_cast<size_t>(index) >= c->second.listed.size())
    return "";
  return c->second.listed[static_cast<size_t>(index)];
}

bool StandInDatabase::ObjectExists(const std::string& className, const std::string& objectId) {
  state_->countCall("ObjectExists");
  CallArgs a;
  a.className = className;
  a.id = objectId;
  if (const Fault* f = injected(state_->databaseFaults, "ObjectExists", a)) return f->result.toBool();
  return state_->find(className, objectId) != nullptr;
}

std::shared_ptr<ISimObject> StandInDatabase::ActivateObject(const std::string& className,
                                                            const std::string& objectId) {
  state_->countCall("ActivateObject");
  CallArgs a;
  a.className = className;
  a.id = objectId;
  // A fault with a result, whatever its value, means no object here; CreateObject does the same.
  if (injected(state_->databaseFaults, "ActivateObject", a)) return nullptr;
  if (!state_->find(className, objectId)) return nullptr;
  return std::make_shared<StandInObject>(state_, className, objectId);
}

std::shared_ptr<ISimObject> StandInDatabase::CreateObject(const std::string& className,
                                                          const std::string& objectId) {
  state_->countCall("CreateObject");
  CallArgs a;
  a.className = className;
  a.id = objectId;
  if (injected(state_->databaseFaults, "CreateObject", a)) return nullptr;
  // An object already there (from the file or an earlier creation) is kept
  // as it is: creating the column's temporary stream again for every stage
  // must not need a delete in between.
  state_->ensureObject(className, objectId);
  return std::make_shared<StandInObject>(state_, className, objectId);
}

bool StandInDatabase::CopyTrayToStream(const std::string& columnName, int16_t tray, int16_t phase,
                                       int16_t subPhase, int16_t net, const std::string& streamName) {
  state_->countCall("CopyTrayToStream");
  CallArgs a;
  a.column = columnName;
  a.tray = tray;
  a.phase = phase;
  a.subPhase = subPhase;
  a.net = net;
  a.stream = streamName;
  if (const Fault* f = injected(state_->databaseFaults, "CopyTrayToStream", a)) return f->result.toBool();
  // The target must exist already, from the file or through CreateObject; copying does not make
  // it. Each refusal from here to the tray match leaves the stream untouched.
  if (!state_->find("Stream", streamName)) return false;
  auto col = state_->trays.find(columnName);
  if (col == state_->trays.end()) return false;
  const TrayEntry* entry = nullptr;
  for (const TrayEntry& e : col->second) {
    // The tray must be equal; phase, sub-phase and net count only where the entry states them. The
    // first match wins, so an entry for tray 5 without a phase, placed before one for tray 5 and
    // phase 1, also answers phase 1.
    if (e.tray == tray && (!e.phase || *e.phase == phase) && (!e.subPhase || *e.subPhase == subPhase) &&
        (!e.net || *e.net == net)) {
      entry = &e;
      break;
    }
  }
  if (!entry) return false;
  // The stream now holds another tray: nothing the previous tray put there
  // is left (the stream itself stays, emptied), and properties calculated
  // for what it held before are gone until CalculateStreamProps runs again.
  std::set<std::string>& held = state_->fromTray[streamName];
  // Classes that the new tray fills only by calculation are cleared too, even if their objects
  // came from elsewhere. With Stream and A held from the last tray and B calculated for this one,
  // A and B are removed and Stream is emptied.
  for (const auto& c : entry->calculated) held.insert(c.first);
  for (const std::string& className : held) {
    // Removing the stream itself would take its name off the list and make calls on objects
    // already activated for it raise an error.
    if (className != "Stream") state_->removeObject(className, streamName);
    else if (ObjectData* stream = state_->find("Stream", streamName)) stream->attributes.clear();
  }
  held.clear();
  for (const auto& [className, attributes] : entry->objects) {
    ObjectData& obj = state_->ensureObject(className, streamName);
    obj.attributes = attributes;
    held.insert(className);
  }
  // Noted ahead of the calculation, so the next copy removes these objects if CalculateStreamProps
  // has made them.
  for (const auto& c : entry->calculated) held.insert(c.first);
  // Replaces what an earlier tray left waiting, even when this tray has nothing to calculate;
  // otherwise the old properties could be installed on the new contents.
  state_->pending[streamName] = entry->calculated;
  return true;
}

bool StandInDatabase::CalculateStreamProps(const std::string& streamName) {
  state_->countCall("CalculateStreamProps");
  CallArgs a;
  a.stream = streamName;
  if (const Fault* f = injected(state_->databaseFaults, "CalculateStreamProps", a)) return f->result.toBool();
  if (!state_->find("Stream", streamName)) return false;
  auto p = state_->pending.find(streamName);
  // The pending entry stays, so a repeated call writes the same values again. A stream with
  // nothing pending still succeeds.
  if (p != state_->pending.end()) install(*state_, p->second, streamName);
  return true;
}

// ---- objects ------------------------------------------------------------

StandInObject::StandInObject(std::shared_ptr<DatabaseState> state, std::string className,
                             std::string objectId)
    : state_(std::move(state)), className_(std::move(className)), objectId_(std::move(objectId)) {}

namespace {

// resolve() sets exactly one of the two or raises. The pointers lead into the database state, so
// use them before anything changes it.
struct Resolved {
  const Attribute* held = nullptr;     // the object's own value
  const AttributeDecl* decl = nullptr; // declared only: answers its missing value
};

ObjectData& liveObject(DatabaseState& db, const std::string& className, const std::string& id) {
  ObjectData* o = db.find(className, id);
  if (!o)
    raise(err::kServerError,
          "Automation error (object " + id + " of class " + className + " no longer exists)");
  return *o;
}

Resolved resolve(DatabaseState& db, const std::string& className, const std::string& id,
                 const std::string& name) {
  ObjectData& o = liveObject(db, className, id);
  Resolved r;
  auto a = o.attributes.find(name);
  if (a != o.attributes.end()) {
    r.held = &a->second;
    return r;
  }
  const auto& schema = db.classes.at(className).schema;  // the object is there, so is its class
  auto d = schema.find(name);
  if (d == schema.end())
    raise(err::kServerError,
          "Automation error (attribute " + name + " is not defined for class " + className + ")");
  r.decl = &d->second;
  return r;
}

CallArgs objectArgs(const std::string& className, const std::string& id) {
  CallArgs a;
  a.className = className;
  a.id = id;
  return a;
}

}  // namespace

Variant StandInObject::GetAttribute(const std::string& name, const Variant& index) {
  state_->countCall("GetAttribute");
  std::optional<int32_t> idx;
  if (!index.isEmpty()) idx = index.toInt32();
  if (!state_->objectFaults.empty()) {
    CallArgs a = objectArgs(className_, objectId_);
    a.attribute = name;
    // A read of the whole attribute is matched as index -1, so a fault can single it out; a fault
    // without an index matches reads of both kinds.
    a.index = idx.value_or(-1);
    if (const Fault* f = injected(state_->objectFaults, "GetAttribute", a)) return f->result;
  }
  const Resolved r = resolve(*state_, className_, objectId_, name);
  if (r.decl) {
    // Nothing held: the simulator's missing marker, for the whole attribute
    // as for any element of it.
    if (idx && *idx < 0)
      raise(err::kSubscriptOutOfRange, "Subscript out of range (" + name + "(" + std::to_string(*idx) + "))");
    // There is no length to check against, so index 5 gets the same marker as index 0, and only a
    // negative index raises.
    return r.decl->missing;
  }
  const Attribute& at = *r.held;
  if (!idx) return at.isVector ? Variant::array(at.items) : at.scalar;
  if (!at.isVector)
    raise(err::kSubscriptOutOfRange, "Subscript out of range (" + name + " is not a vector)");
  // With 3 items, indexes 0 to 2 answer and 3 raises. The negative test comes first because the
  // cast would turn -1 into a huge number.
  if (*idx < 0 || static_cast<size_t>(*idx) >= at.items.size())
    raise(err::kSubscriptOutOfRange, "Subscript out of range (" + name + "(" + std::to_string(*idx) +
                                         ") of " + std::to_string(at.items.size()) + " elements)");
  return at.items[static_cast<size_t>(*idx)];
}

std::string StandInObject::GetAttributeUOM(const std::string& name) {
  state_->countCall("GetAttributeUOM");
  if (!state_->objectFaults.empty()) {
    CallArgs a = objectArgs(className_, objectId_);
    a.attribute = name;
    if (const Fault* f = injected(state_->objectFaults, "GetAttributeUOM", a)) return f->result.toText();
  }
  const Resolved r = resolve(*state_, className_, objectId_, name);
  return r.held ? r.held->uom : r.decl->uom;
}

std::string StandInObject::GetAttributeDataType(const std::string& name) {
  state_->countCall("GetAttributeDataType");
  if (!state_->objectFaults.empty()) {
    CallArgs a = objectArgs(className_, objectId_);
    a.attribute = name;
    if (const Fault* f = injected(state_->objectFaults, "GetAttributeDataType", a)) return f->result.toText();
  }
  const Resolved r = resolve(*state_, className_, objectId_, name);
  return r.held ? r.held->type : r.decl->type;
}

int16_t StandInObject::Status() {
  state_->countCall("Status");
  if (!state_->objectFaults.empty()) {
    if (const Fault* f = injected(state_->objectFaults, "Status", objectArgs(className_, objectId_)))
      return f->result.toInt16();
  }
  // Called only for the error it raises when the object is gone; a live object answers 0.
  liveObject(*state_, className_, objectId_);
  return 0;
}

int16_t StandInObject::UnitCount(const std::string& name) {
  state_->countCall("UnitCount");
  if (!state_->objectFaults.empty()) {
    CallArgs a = objectArgs(className_, objectId_);
    a.attribute = name;
    if (const Fault* f = injected(state_->objectFaults, "UnitCount", a)) return f->result.toInt16();
  }
  const Resolved r = resolve(*state_, className_, objectId_, name);
  // An attribute declared without a value counts 0, a scalar 1, and a vector its length, which can
  // also be 0.
  if (r.decl) return 0;
  return r.held->isVector ? count16(r.held->items.size(), name) : 1;
}

}  // namespace qxsim::simserver
