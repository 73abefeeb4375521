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

// Creates an object of the ProgID; error 429 when none is registered or the
// factory gives no object.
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
