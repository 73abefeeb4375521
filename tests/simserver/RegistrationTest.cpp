// The application is reachable under every name the reader's version table
// can choose, and under nothing else.
#include <gtest/gtest.h>

#include <iterator>

#include "platform/ClassRegistry.h"
#include "simserver/SimServer.h"

namespace qxsim::simserver {
namespace {

// Written out here rather than taken from the server, so that a mistyped
// name in the server's list shows up as a failure.
const char* const kVersionTableProgIds[] = {
    "SimDbs.Database",    "SimDbs.Database.511", "SimDbs.Database.55",  "SimDbs.Database.555",
    "SimDbs.Database.56", "SimDbs.Database.561", "SimDbs.Database.60",  "SimDbs.Database.601",
    "SimDbs.Database.70", "SimDbs.Database.71",  "SimDbs.Database.80",  "SimDbs.Database.81",
    "SimDbs.Database.82", "SimDbs.Database.83",  "SimDbs.Database.90",  "SimDbs.Database.91",
    "SimDbs.Database.93", "SimDbs.Database.94",  "SimDbs.Database.101", "SimDbs.Database.102",
    "SimCSDbs.Database"};

TEST(Registration, EveryProgIdOfTheVersionTableCreatesAnApplicationThatKnowsItsName) {
  registerSimServer();
  for (const char* id : kVersionTableProgIds) {
    SCOPED_TRACE(id);
    auto app = createObjectAs<ISimApplication>(id);
    auto last = lastCreatedApplication();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(static_cast<ISimApplication*>(last.get()), app.get());
    EXPECT_EQ(last->progId(), id);
    EXPECT_EQ(app->Status(), -1) << "a new application has not been initialised";
  }
}

TEST(Registration, ListsExactlyTheTableAndEachCreationIsANewApplication) {
  registerSimServer();
  registerSimServer();  // twice is harmless
  EXPECT_EQ(simServerProgIds().size(), std::size(kVersionTableProgIds));
  EXPECT_FALSE(isClassRegistered("SimDbs.Database.84"));
  EXPECT_FALSE(isClassRegistered("SimDbs.Database.10"));

  auto first = createObjectAs<ISimApplication>("SimDbs.Database.83");
  auto second = createObjectAs<ISimApplication>("SimDbs.Database.83");
  EXPECT_NE(first.get(), second.get());
}

TEST(Registration, TheLastApplicationIsNotKeptAlive) {
  registerSimServer();
  { auto app = createObjectAs<ISimApplication>(progid::kSimFallback); }
  EXPECT_EQ(lastCreatedApplication(), nullptr);
}

}  // namespace
}  // namespace qxsim::simserver
