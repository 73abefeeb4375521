/*
 * Checks a settings store that keeps named values under backslash-separated key paths, and the key
 * objects that read from it. Tests write with setValue and read back either from the store itself
 * or through RegistryKey, which joins paths with SubKey and looks a value up when GetValue is
 * called. All of them share one store instance, so the fixture empties it around each test. The
 * cases pin down which spellings reach the same key, how missing differs from empty, and that
 * parallel writers lose no value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/HostLibrary.h"
#include "host/Settings.h"

namespace qxsim::host {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Clearing on both sides keeps a test from seeing keys left earlier and leaves none behind;
  // clear also puts the default root path back.
  void SetUp() override { store.clear(); }
  void TearDown() override { store.clear(); }
  // RegistryKey takes no store argument, so the tests must fill this shared instance for the key
  // objects to see their values.
  SettingsStore& store = SettingsStore::instance();
};

TEST_F(SettingsStoreTest, PathsNamingTheSameKey) {
  store.setValue("Software\\QXMapper\\Readers\\Sim", "SCHEMA", "/data/schema.sdb");
  // Letter case, one leading hive name in its long or short form, and leading, trailing or doubled
  // backslashes make no difference to the key reached.
  const char* sameKey[] = {
      "Software\\QXMapper\\Readers\\Sim",
      "SOFTWARE\\qxmapper\\readers\\SIM",
      "HKEY_CURRENT_USER\\Software\\QXMapper\\Readers\\Sim",
      "HKEY_LOCAL_MACHINE\\Software\\QXMapper\\Readers\\Sim",
      "hkcu\\Software\\QXMapper\\Readers\\Sim",
      "HKLM\\Software\\QXMapper\\Readers\\Sim",
      "\\Software\\QXMapper\\Readers\\Sim\\",
      "Software\\\\QXMapper\\Readers\\Sim",
  };
  for (const char* path : sameKey) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(store.hasKey(path));
    EXPECT_EQ(store.value(path, "SCHEMA"), "/data/schema.sdb");
    EXPECT_EQ(store.value(path, "schema"), "/data/schema.sdb");
  }
}

TEST_F(SettingsStoreTest, PathsNamingOtherKeys) {
  store.setValue("Software\\QXMapper\\Readers\\Sim", "SCHEMA", "/data/schema.sdb");
  // Near misses. Only one hive name is dropped, so HKCU\HKCU\Software still begins with HKCU
  // afterwards, and a forward slash does not separate keys.
  const char* otherKeys[] = {
      "Software\\QXMapper\\Readers\\Sim\\Sub",
      "Software\\QXMapper\\Readers\\SimX",
      "Software\\QXMapper\\Readers",
      "Software\\HKCU\\QXMapper\\Readers\\Sim",  // a hive name only counts in front
      "HKCU\\HKCU\\Software\\QXMapper\\Readers\\Sim",
      "Software/QXMapper/Readers/Sim",
      "",
  };
  for (const char* path : otherKeys) {
    SCOPED_TRACE(path);
    // Only the value is checked, because the parent path and the empty path do exist as keys here.
    EXPECT_EQ(store.value(path, "SCHEMA"), std::nullopt);
  }
}

TEST_F(SettingsStoreTest, KeysAboveAValueExistAndSiblingsDoNot) {
  // The empty path names the top of the tree, which exists even when nothing is stored.
  EXPECT_TRUE(store.hasKey(""));
  EXPECT_FALSE(store.hasKey("Software"));
  store.setValue("Software\\QXMapper\\Simulators\\Sim", "Version", "8.3");
  EXPECT_TRUE(store.hasKey("Software"));
  EXPECT_TRUE(store.hasKey("Software\\QXMapper"));
  EXPECT_TRUE(store.hasKey("Software\\QXMapper\\Simulators"));
  EXPECT_FALSE(store.hasKey("Software\\QXMapper\\Readers"));
  EXPECT_FALSE(store.hasKey("Software\\QXMapper\\Simulators\\Sim\\Deeper"));
  EXPECT_EQ(store.value("Software\\QXMapper", "Version"), std::nullopt);  // values stay put
}

TEST_F(SettingsStoreTest, DefaultValueAndReplacement) {
  const std::string key = "Software\\QXMapper";
  store.setValue(key, "", "unnamed");
  store.setValue(key, "Name", "first");
  store.setValue(key, "NAME", "second");
  // The empty name addresses the key's default value, kept apart from the named ones.
  EXPECT_EQ(store.value(key, ""), "unnamed");
  EXPECT_EQ(store.value(key, "name"), "second");
  EXPECT_EQ(store.value(key, "@"), std::nullopt);  // "@" is the file's spelling only
  store.setValue(key, "Empty", "");
  EXPECT_EQ(store.value(key, "Empty"), "");  // present, though empty
}

TEST_F(SettingsStoreTest, ClearDropsKeysAndRestoresTheRoot) {
  EXPECT_EQ(store.rootPath(), "Software\\QXMapper");
  store.setRootPath("Software\\Elsewhere");
  store.setValue("Software\\Elsewhere", "A", "1");
  EXPECT_EQ(store.rootPath(), "Software\\Elsewhere");
  store.clear();
  EXPECT_FALSE(store.hasKey("Software"));
  EXPECT_EQ(store.rootPath(), "Software\\QXMapper");
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 8, kValues = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kValues; ++i) {
        // Spreads each thread's values over seven keys of its own: thread 3 at i = 10 stores V10 =
        // "3010" under Software\T3\K3. Since i stays below 1000, no two writes share a text, so a
        // misplaced value shows.
        const std::string key = "Software\\T" + std::to_string(t) + "\\K" + std::to_string(i % 7);
        store.setValue(key, "V" + std::to_string(i), std::to_string(t * 1000 + i));
        (void)store.value(key, "V0");
        (void)store.hasKey("Software");
      }
    });
  // All writers must finish before the check below, and destroying a thread that was not joined
  // would end the program.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValues; ++i)
      ASSERT_EQ(store.value("Software\\T" + std::to_string(t) + "\\K" + std::to_string(i % 7),
                            "V" + std::to_string(i)),
                std::to_string(t * 1000 + i));
}

using RegistryKeyTest = SettingsStoreTest;

TEST_F(RegistryKeyTest, ReadsTheVersionTheWayTheReaderDoes) {
  store.setValue("HKEY_CURRENT_USER\\Software\\QXMapper\\Simulators\\Sim", "Version", "9.4");
  RegistryRoot root;
  // The root path goes in as one piece of several levels. The unnamed starting key is gone after
  // this statement, so sim must work from a path of its own.
  auto sim = RegistryKey().SubKey(root.RootPath())->SubKey("Simulators")->SubKey("Sim");
  EXPECT_EQ(sim->Path(), "Software\\QXMapper\\Simulators\\Sim");
  EXPECT_EQ(sim->GetValue("Version"), "9.4");

  store.setRootPath("Software\\Vendor\\QXMapper");
  store.setValue("Software\\Vendor\\QXMapper\\Simulators\\Sim", "Version", "DEBUG2");
  // The same root object now gives the new path, so it asks the store at each call and keeps no
  // copy from construction.
  EXPECT_EQ(root.RootPath(), "Software\\Vendor\\QXMapper");
  EXPECT_EQ(RegistryKey().SubKey(root.RootPath())->SubKey("Simulators")->SubKey("Sim")
                ->GetValue("Version"),
            "DEBUG2");
}

TEST_F(RegistryKeyTest, MissingValuesAndKeysReadAsDefaultOrEmpty) {
  store.setValue("Software\\QXMapper\\Readers\\Sim", "SCHEMA", "/data/schema.sdb");
  store.setValue("Software\\QXMapper\\Readers\\Sim", "CONFIG", "");
  RegistryKey key;
  key.SetPath("Software\\QXMapper\\Readers\\Sim");
  const struct {
    const char* name;
    // Without a default, a missing value reads as empty text, which a caller cannot tell from a
    // value stored empty.
    std::optional<std::string> defaultValue;
    const char* expected;
  } cases[] = {
      {"SCHEMA", std::nullopt, "/data/schema.sdb"},
      {"SCHEMA", "fallback", "/data/schema.sdb"},
      {"CONFIG", "fallback", ""},  // stored empty: present, the default does not apply
      {"Missing", std::nullopt, ""},
      {"Missing", "fallback", "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key.GetValue(c.name, c.defaultValue), c.expected);
  }

  // A key object can be made for a path that does not exist, and so can its sub-keys; reading from
  // them gives the default or empty text without failing.
  RegistryKey absent("Software\\Nowhere\\At\\All");
  EXPECT_EQ(absent.GetValue("SCHEMA"), "");
  EXPECT_EQ(absent.GetValue("SCHEMA", "d"), "d");
  EXPECT_EQ(absent.SubKey("Deeper")->GetValue("X"), "");
}

TEST_F(RegistryKeyTest, SetPathReopensAndValuesAreReadWhenAsked) {
  RegistryKey key("Software\\A");
  auto sub = key.SubKey("B");
  EXPECT_EQ(sub->Path(), "Software\\A\\B");
  EXPECT_EQ(sub->GetValue("V"), "");
  store.setValue("Software\\A\\B", "V", "late");  // loaded after the key object was made
  EXPECT_EQ(sub->GetValue("V"), "late");

  key.SetPath("hkcu\\software\\a\\b");
  EXPECT_EQ(key.Path(), "hkcu\\software\\a\\b");  // as written, for messages
  EXPECT_EQ(key.GetValue("v"), "late");
  key.SetPath("Software\\C");
  EXPECT_EQ(key.GetValue("V"), "");
  EXPECT_EQ(sub->GetValue("V"), "late");  // a sub-key keeps its own path
}

}  // namespace
}  // namespace qxsim::host
