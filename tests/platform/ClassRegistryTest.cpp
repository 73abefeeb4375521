// Creation by ProgID: the table first, then the system's own creation.
#include <gtest/gtest.h>

#include <string>

#include "platform/ClassRegistry.h"

namespace qxsim {
namespace {

// Objects that carry the name of their maker show whether createObject used the registered table
// or the system creator, and errorOf turns a thrown AutomationError into its number, or 0 when
// nothing is thrown.
struct Made : AutomationObject {
  explicit Made(std::string maker) : by(std::move(maker)) {}
  std::string by;
};

std::string madeBy(const std::string& progId) {
  auto made = std::dynamic_pointer_cast<Made>(createObject(progId));
  return made ? made->by : "";
}

int errorOf(const std::string& progId) {
  try {
    createObject(progId);
  } catch (const AutomationError& e) {
    return e.number();
  }
  return 0;
}

TEST(ClassRegistryTest, TheSystemCreatesOnlyWhatTheTableDoesNotHold) {
  registerClass("Registry.Test.Table", [] { return std::make_shared<Made>("table"); });
  std::string asked;
  setSystemObjectCreator([&](const std::string& progId) -> ObjectRef {
    asked = progId;
    if (progId == "Registry.Test.Absent") return nullptr;
    return std::make_shared<Made>("system");
  });
  EXPECT_EQ(madeBy("REGISTRY.test.table"), "table");
  // Still empty, so the system creator was not even asked.
  EXPECT_EQ(asked, "");
  EXPECT_EQ(madeBy("Registry.Test.System"), "system");
  EXPECT_EQ(asked, "Registry.Test.System");  // as the caller spelled it
  // A null from the system creator reaches the caller as an error, not as a null object.
  EXPECT_EQ(errorOf("Registry.Test.Absent"), err::kCannotCreateObject);

  // The creator holds a reference to the local asked, so it must be removed before the test
  // returns.
  setSystemObjectCreator({});
  EXPECT_EQ(errorOf("Registry.Test.System"), err::kCannotCreateObject);
  unregisterClass("Registry.Test.Table");
}

}  // namespace
}  // namespace qxsim
