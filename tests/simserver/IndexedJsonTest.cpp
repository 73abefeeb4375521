// The stand-in's JSON type keeps members in the order written while it looks
// them up through its index: the index must follow every change the list
// goes through (a member removed from the middle moves all after it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simserver/IndexedJson.h"

namespace qxsim::simserver {
namespace {

std::vector<std::string> keysOf(const IndexedJson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(IndexedJson, KeepsTheOrderWrittenAndFindsEveryNameAfterEveryChange) {
  IndexedJson j = IndexedJson::parse(R"({"z": 1, "a": 2, "m": 3, "b": 4})");
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"z", "a", "m", "b"}));
  EXPECT_EQ(j.dump(), R"({"z":1,"a":2,"m":3,"b":4})");

  j["c"] = 5;    // a new name goes last
  j["z"] = 10;   // a known one stays where it is
  j.erase("a");  // the members after it move up
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"z", "m", "b", "c"}));
  EXPECT_EQ(j.at("z"), 10);
  EXPECT_EQ(j.at("m"), 3);
  EXPECT_EQ(j.at("b"), 4);
  EXPECT_EQ(j["c"], 5);
  EXPECT_FALSE(j.contains("a"));
  EXPECT_THROW(static_cast<void>(j.at("a")), IndexedJson::out_of_range);
  j.erase(j.find("z"));
  EXPECT_EQ(j.find("b").value(), 4);
  EXPECT_EQ(j.count("z"), 0u);

  const IndexedJson copy = j;  // a copy has an index of its own
  j.clear();
  EXPECT_TRUE(j.empty());
  EXPECT_FALSE(j.contains("m"));
  EXPECT_EQ(copy.at("c"), 5);
  EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"m", "b", "c"}));
}

}  // namespace
}  // namespace qxsim::simserver
