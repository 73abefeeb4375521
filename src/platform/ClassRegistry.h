#pragma once
// Object creation by ProgID: one process-wide table of factories, filled by
// whoever provides classes (the host library, the stand-in server) before the
// component asks for them.
#include <functional>
#include <memory>
#include <string>

#include "platform/AutomationError.h"
#include "platform/Variant.h"

namespace qxsim {

using ObjectFactory = std::function<ObjectRef()>;

// Registers (or replaces) the factory of a ProgID. ProgIDs compare ignoring
// case, as the system registry does.
void registerClass(const std::string& progId, ObjectFactory factory);
void unregisterClass(const std::string& progId);
bool isClassRegistered(const std::string& progId);

// Where a ProgID the table does not hold is looked for next: the system's own
// object creation, which the boundary that knows it installs (on Windows, the
// automation bridge; none elsewhere). It gives no object for a class the
// system cannot create, or raises that class's own error.
using ObjectCreator = std::function<ObjectRef(const std::string& progId)>;
void setSystemObjectCreator(ObjectCreator creator);

// Creates an object of the ProgID, from the table first, then through the
// system's creator; error 429 when neither gives an object.
ObjectRef createObject(const std::string& progId);

// Creates an object and casts it to the interface the caller needs; error 13
// when the object does not implement it.
template <class T>
std::shared_ptr<T> createObjectAs(const std::string& progId) {
  auto obj = std::dynamic_pointer_cast<T>(createObject(progId));
  if (!obj) throw AutomationError(err::kTypeMismatch, "Type mismatch (" + progId + ")");
  return obj;
}

}  // namespace qxsim
