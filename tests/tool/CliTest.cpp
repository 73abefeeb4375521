// The command line: usage errors, help, and the settings the dump builds
// for the reader before it opens anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "host/Settings.h"
#include "platform/AutomationError.h"
#include "qxsimread/Cli.h"
#include "qxsimread/HostRun.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"

namespace qxsim::tool {
namespace {

using testing::runTool;
using testing::TempDir;
using testing::ToolRun;

// One bad command line. The label is also the test's name suffix, so it must be unique in its
// suite and use only letters, digits and underscores.
struct UsageCase {
  const char* label;
  // The words after the program's name; an empty list is the bare command.
  std::vector<std::string> args;
};

// Carries only the parameter; each case is a separate run of the tool, with no state kept here.
class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// Status 2 is kept for a command line that can't be understood; a dump that fails over its
// settings file ends with 1, as the malformed file test below expects.
TEST_P(UsageErrors, ExitTwoWithAMessageAndNoOutput) {
  const ToolRun r = runTool(GetParam().args);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_FALSE(r.err.empty());
  // The label is a plain character pointer, so it is made a string to compare text and not
  // addresses. Only this case pins the wording, as the message must quote the word that was typed.
  if (std::string(GetParam().label) == "unknownCommand") {
    EXPECT_NE(r.err.find("qxsimread: unknown command 'list'"), std::string::npos) << r.err;
  }
}

// The test creates none of the files named here, so each case has to fail on its words alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(UsageCase{"noCommand", {}}, UsageCase{"unknownCommand", {"list", "x.prz"}},
                      UsageCase{"dumpWithoutFile", {"dump"}},
                      UsageCase{"unknownFormat", {"dump", "x.prz", "--format", "xml"}},
                      UsageCase{"unknownKind", {"dump", "x.prz", "--only", "pumps"}},
                      UsageCase{"idWithoutValue", {"dump", "x.prz", "--id"}},
                      UsageCase{"unknownOption", {"dump", "x.prz", "--verbose"}},
                      UsageCase{"twoResultsFiles", {"dump", "a.prz", "b.prz"}},
                      UsageCase{"traceWithoutExtract", {"trace"}},
                      UsageCase{"extractWithoutLog", {"trace", "extract"}},
                      UsageCase{"openingNotANumber", {"trace", "extract", "sim-qx.log", "--opening", "last"}}),
    [](const auto& tc) { return std::string(tc.param.label); });

TEST(Help, TopLevelShowsBothCommandsAndExitsZero) {
  const ToolRun r = runTool({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("dump RESULTS_FILE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("trace extract LOG"), std::string::npos) << r.out;
}

TEST(Help, EachCommandListsItsOptions) {
  const ToolRun dump = runTool({"dump", "--help"});
  EXPECT_EQ(dump.code, 0);
  // A substring search: it shows that the option's text is in the help, not how it is described.
  // The loop reports each option that is missing.
  for (const char* opt : {"--format", "--output", "--sim-version", "--schema", "--config",
                          "--settings", "--only", "--id", "--quiet"})
    EXPECT_NE(dump.out.find(opt), std::string::npos) << opt;
  const ToolRun extract = runTool({"trace", "extract", "--help"});
  EXPECT_EQ(extract.code, 0);
  EXPECT_NE(extract.out.find("--opening"), std::string::npos) << extract.out;
}

// What the reader will find under the settings root after the tool built it.
struct Seen {
  std::string version, schema, config;
};

// Reads the one store of the process, so prepareSettings must have run first; what comes back is
// the result of the latest call.
Seen settingsSeen() {
  auto& s = host::SettingsStore::instance();
  const std::string key = readerKeyPath();
  // The version lies under the simulator's key, while the schema and configuration lie under the
  // reader's own key.
  return {s.value(s.rootPath() + "\\Simulators\\Sim", "Version").value_or("<none>"),
          s.value(key, "SCHEMA").value_or("<none>"), s.value(key, "CONFIG").value_or("<none>")};
}

// The inputs of one prepareSettings call and the three values it must leave in the store.
struct SettingsCase {
  const char* label;
  std::string results;
  std::string regBody;  // .reg sections after the header; "" for no file
  // No value means the option wasn't given, so the file or the default decides; an empty string is
  // an option given as empty, and it wins.
  std::optional<std::string> version, schema, config;
  Seen expected;
};

class SettingsPrecedence : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsPrecedence, OptionsWinOverTheFileWhichWinsOverDefaults) {
  const auto& c = GetParam();
  TempDir dir;
  DumpOptions o;
  o.resultsFile = c.results;
  o.simVersion = c.version;
  o.schemaFile = c.schema;
  o.configFile = c.config;
  // Without a body no file is written and settingsFile keeps its initial state, so the case shows
  // the defaults and options alone.
  if (!c.regBody.empty())
    o.settingsFile = dir.write("host.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + c.regBody);
  prepareSettings(o);
  const Seen s = settingsSeen();
  EXPECT_EQ(s.version, c.expected.version);
  EXPECT_EQ(s.schema, c.expected.schema);
  EXPECT_EQ(s.config, c.expected.config);
}

// Section headers that the cases put before their value lines. Each must name the key that
// settingsSeen reads, or the values would land where the test doesn't look.
const std::string kSimKey = "[HKEY_CURRENT_USER\\Software\\QXMapper\\Simulators\\Sim]\r\n";
const std::string kReaderKey = "[HKEY_CURRENT_USER\\Software\\QXMapper\\Readers\\QXSimRead]\r\n";

// Each setting falls back by itself: with only "9.4" in the file, the version is 9.4 while schema
// and configuration are still the results path. The default version follows the extension, DEBUG1
// for .xml in either case and 10.2 for the others here, .xmlx included.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPrecedence,
    ::testing::Values(
        SettingsCase{"defaultsForARun", "/d/run.prz", "", {}, {}, {}, {"10.2", "/d/run.prz", "/d/run.prz"}},
        SettingsCase{"defaultsForATrace", "/d/run.xml", "", {}, {}, {}, {"DEBUG1", "/d/run.xml", "/d/run.xml"}},
        SettingsCase{"traceExtensionIgnoresCase", "/d/RUN.XML", "", {}, {}, {}, {"DEBUG1", "/d/RUN.XML", "/d/RUN.XML"}},
        SettingsCase{"fourLetterXmlIsNoTrace", "/d/run.xmlx", "", {}, {}, {}, {"10.2", "/d/run.xmlx", "/d/run.xmlx"}},
        SettingsCase{"fileSetsVersionOnly", "/d/run.prz", kSimKey + "\"Version\"=\"9.4\"\r\n", {}, {}, {},
                     {"9.4", "/d/run.prz", "/d/run.prz"}},
        SettingsCase{"fileSetsReaderKey", "/d/run.prz",
                     kReaderKey + "\"SCHEMA\"=\"/s/schema.dat\"\r\n\"CONFIG\"=\"/s/sim.cfg\"\r\n", {}, {}, {},
                     {"10.2", "/s/schema.dat", "/s/sim.cfg"}},
        SettingsCase{"optionsWinOverFile", "/d/run.prz",
                     kSimKey + "\"Version\"=\"9.4\"\r\n" + kReaderKey + "\"SCHEMA\"=\"/s/schema.dat\"\r\n",
                     std::string("DEBUG2"), std::string("/o/schema"), std::string("/o/cfg"),
                     {"DEBUG2", "/o/schema", "/o/cfg"}},
        SettingsCase{"emptyVersionOptionIsKept", "/d/run.prz", "", std::string(""), {}, {},
                     {"", "/d/run.prz", "/d/run.prz"}}),
    [](const auto& tc) { return std::string(tc.param.label); });

// A settings file names its files relative to its own folder, so it works
// from any working folder; other values and absolute paths stay as written.
TEST(Settings, RelativeFilesOfASettingsFileAreTakenFromItsFolder) {
  TempDir dir;
  // The settings file goes into this subfolder, so its folder differs from the temporary root and
  // a path joined to the wrong one shows.
  std::filesystem::create_directory(dir.file("site"));
  struct Row {
    std::string written, seen;
  };
  // The text stands inside a quoted .reg string, where a backslash is doubled, so C:\\Sim in the
  // file is read as C:\Sim. Blanks around a name are dropped before joining, "../" is joined but
  // not resolved, a drive path counts as absolute, and an empty value stays empty instead of
  // becoming the folder.
  const std::vector<Row> rows{{"data/schema.sdb", dir.file("site/data/schema.sdb")},
                              {"  schema.sdb ", dir.file("site/schema.sdb")},
                              {"../schema.sdb", dir.file("site/../schema.sdb")},
                              {"/abs/schema.sdb", "/abs/schema.sdb"},
                              {"C:\\\\Sim\\\\schema.sdb", "C:\\Sim\\schema.sdb"},
                              {"", ""}};
  for (const Row& row : rows) {
    DumpOptions o;
    o.resultsFile = "/d/run.xml";
    o.settingsFile = dir.write("site/host.reg", "REGEDIT4\r\n" + kReaderKey + "\"SCHEMA\"=\"" + row.written +
                                                    "\"\r\n\"Other\"=\"rel/x\"\r\n" + kSimKey +
                                                    "\"Version\"=\"DEBUG1\"\r\n");
    prepareSettings(o);
    EXPECT_EQ(settingsSeen().schema, row.seen) << row.written;
    // Only values known to name files are joined to the folder; this one looks like a relative
    // path but must come back as written.
    EXPECT_EQ(host::SettingsStore::instance().value(readerKeyPath(), "Other"), "rel/x");
    EXPECT_EQ(settingsSeen().version, "DEBUG1");
  }
}

TEST(Settings, TheExampleSettingsReplayFromAnyFolder) {
  TempDir dir;
  const std::string examples = std::string(QXSIM_SOURCE_DIR) + "/examples/";
  // The working folder belongs to the whole process. It is put back before the check and before
  // the temporary folder is removed, so later tests start where they expect to.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const ToolRun r = runTool({"dump", QXSIM_SAMPLE_TRACE, "--settings", examples + "sample.reg",
                             "--only", "components", "-q"});
  std::filesystem::current_path(before);
  EXPECT_EQ(r.code, 0) << r.err;
}

// The second call gives no schema, so the value must be its own default, /d/b.prz. Seeing
// /o/schema would mean that the store was not reset between calls.
TEST(Settings, NothingOfAPreviousDumpRemains) {
  DumpOptions first;
  first.resultsFile = "/d/a.prz";
  first.schemaFile = "/o/schema";
  prepareSettings(first);
  DumpOptions second;
  second.resultsFile = "/d/b.prz";
  prepareSettings(second);
  EXPECT_EQ(settingsSeen().schema, "/d/b.prz");
}

TEST(Settings, MalformedSettingsFileFailsTheDumpNamingTheLine) {
  TempDir dir;
  const std::string reg = dir.write("bad.reg", "Windows Registry Editor Version 5.00\r\n\"Version\"=\"1\"\r\n");
  const ToolRun r = runTool({"dump", dir.file("run.prz"), "--settings", reg});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  // A settings file that was asked for but doesn't exist is an error too, not a reason to go on
  // with defaults.
  const ToolRun missing = runTool({"dump", dir.file("run.prz"), "--settings", dir.file("absent.reg")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("absent.reg"), std::string::npos) << missing.err;
}

// A trace's opening text and the results file name to be read from it; "" means that no name was
// found.
struct RecordedCase {
  const char* label;
  std::string content;
  std::string expected;
};

class RecordedFileName : public ::testing::TestWithParam<RecordedCase> {};

// The content is written as it stands, so a case may be cut off in the middle of a tag.
TEST_P(RecordedFileName, ComesFromTheRootElementOnly) {
  TempDir dir;
  const std::string path = dir.write("t.xml", GetParam().content);
  EXPECT_EQ(recordedResultsFile(path), GetParam().expected);
}

// The root's start tag must be complete, but its end tag may be missing. A name inside a comment
// or a DOCTYPE doesn't count, and entities are decoded, so a&amp;b gives a&b. A ">" in quotes
// doesn't end the tag, nor does "]>" in a subset's comment or ">]" in its quoted entity end the
// DOCTYPE.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedFileName,
    ::testing::Values(
        RecordedCase{"plain", "<SimFile Filename=\"/d/run.prz\">\r\n</SimFile>\r\n", "/d/run.prz"},
        RecordedCase{"afterDeclarationAndComments",
                     "<?xml version=\"1.0\"?>\r\n<!--\r\n     <SimFile Filename=\"no\">\r\n     -->\r\n"
                     "<SimFile Filename=\"/d/a&amp;b.prz\">\r\n",
                     "/d/a&b.prz"},
        RecordedCase{"otherRoot", "<Trace Filename=\"x\"/>", ""},
        RecordedCase{"similarName", "<SimFiles Filename=\"x\"/>", ""},
        RecordedCase{"quotedGreaterThan", "<SimFile Filename=\"a>b\">", "a>b"},
        RecordedCase{"unfinishedTag", "<SimFile Filename=\"x", ""},
        RecordedCase{"afterDoctype", "<?xml version=\"1.0\"?>\r\n<!DOCTYPE SimFile>\r\n<SimFile Filename=\"/d/run.prz\">",
                     "/d/run.prz"},
        RecordedCase{"afterDoctypeWithSubset",
                     "<!DOCTYPE SimFile [\r\n<!-- <SimFile Filename=\"no\"> ]> -->\r\n<!ENTITY e '>]'>\r\n]>\r\n"
                     "<SimFile Filename=\"/d/run.prz\">",
                     "/d/run.prz"},
        RecordedCase{"unfinishedDoctype", "<!DOCTYPE SimFile [ <SimFile Filename=\"no\">", ""},
        RecordedCase{"empty", "", ""}),
    [](const auto& tc) { return std::string(tc.param.label); });

// Separate from the cases above because their body writes the file first. An absent file gives the
// same empty name as one without a usable root, and no exception.
TEST(RecordedFileName, MissingFileGivesNothing) {
  EXPECT_EQ(recordedResultsFile("/nonexistent/qxsimread/t.xml"), "");
}

}  // namespace
}  // namespace qxsim::tool
