/*
 * Keeps the ProgID table behind one mutex and folds each ProgID to upper case on every access, so
 * all four functions agree on the key.
 */
#include "platform/ClassRegistry.h"

#include <map>
#include <mutex>

#include "platform/AutomationError.h"

namespace qxsim {
namespace {
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, ObjectFactory>& registry() {
  // Built on first use, so registration during static initialisation of another source file still
  // finds a constructed table.
  static std::map<std::string, ObjectFactory> r;
  return r;
}
}  // namespace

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
  {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(toUpperAscii(progId));
    if (it != registry().end()) f = it->second;
  }
  // Runs on a copy after the lock is released: the mutex is not recursive, so a factory that
  // creates or registers classes itself would otherwise deadlock.
  ObjectRef obj = f ? f() : nullptr;
  if (!obj)
    throw AutomationError(err::kCannotCreateObject,
                          "ActiveX component can't create object (" + progId + ")");
  return obj;
}

}  // namespace qxsim
