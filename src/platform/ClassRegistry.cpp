/*
 * Maps ProgIDs, folded to upper case, to factories, with one fallback creator beside them; a
 * single mutex guards both, and creation holds it only for the look-up.
 */
#include "platform/ClassRegistry.h"

#include <map>
#include <mutex>

#include "platform/AutomationError.h"

namespace qxsim {
namespace {
// Built on first use, like the two statics below, so a class may be registered during another
// file's static initialisation.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, ObjectFactory>& registry() {
  static std::map<std::string, ObjectFactory> r;
  return r;
}
ObjectCreator& systemCreator() {
  static ObjectCreator c;
  return c;
}
}  // namespace

void setSystemObjectCreator(ObjectCreator creator) {
  std::lock_guard lock(registryMutex());
  systemCreator() = std::move(creator);
}

void registerClass(const std::string& progId, ObjectFactory factory) {
  std::lock_guard lock(registryMutex());
  registry()[toUpperAscii(progId)] = std::move(factory);
}

void unregisterClass(const std::string& progId) {
  std::lock_guard lock(registryMutex());
  registry().erase(toUpperAscii(progId));
}

bool isClassRegistered(const std::string& progId) {
  std::lock_guard lock(registryMutex());
  return registry().count(toUpperAscii(progId)) != 0;
}

ObjectRef createObject(const std::string& progId) {
  ObjectFactory f;
  ObjectCreator system;
  {
    // Copies the callable out and unlocks before running it: a factory may then register or create
    // classes itself without deadlocking on this non-recursive mutex.
    std::lock_guard lock(registryMutex());
    auto it = registry().find(toUpperAscii(progId));
    if (it != registry().end())
      f = it->second;
    else
      system = systemCreator();
  }
  // A registered factory that gives null ends in error 429; the system's creator is not tried
  // after it.
  ObjectRef obj = f ? f() : system ? system(progId) : nullptr;
  if (!obj)
    throw AutomationError(err::kCannotCreateObject,
                          "ActiveX component can't create object (" + progId + ")");
  return obj;
}

}  // namespace qxsim
