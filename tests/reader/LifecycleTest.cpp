// Opening and closing a results file: the server chosen by the installed
// version, the settings, staging in the temporary folder, and every failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "../platform/Wine.h"
#include "LifecycleFixture.h"
#include "platform/Module.h"
#include "platform/Paths.h"
#include "simaccess/SimDatabase.h"

namespace qxsim::testing {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// CreateServer is called directly, without opening a file, so the rows check just the step from
// the version setting to a ProgID and a level. The factories registered in SetUp add each ProgID
// they are asked for to server_.created.
TEST_F(Lifecycle, VersionTableChoosesServerAndLevel) {
  struct Row {
    const char* version;
    const char* progId;  // nullptr: the replay application
    int16_t level;
  };
  // The rows pin the edges of the matching. "8.3" gives level 1, but "8.3 " with a trailing blank
  // is no match and falls to SimCSDbs.Database at level 0, as "11.0" does. The debug word is
  // looser: blanks and case do not matter, and a number after it becomes the level ("DEBUG2" gives
  // 2, "DEBUG 3" gives 3), while "DEBUGx" gives 0.
  const Row rows[] = {
      {"5.01", "SimDbs.Database", 0},      {"5.1", "SimDbs.Database", 0},
      {"5.11.1", "SimDbs.Database.511", 0}, {"5.55", "SimDbs.Database.555", 0},
      {"8.2", "SimDbs.Database.82", 0},    {"8.3", "SimDbs.Database.83", 1},
      {"9.4", "SimDbs.Database.94", 1},    {"10.2", "SimDbs.Database.102", 1},
      {"8.3 ", "SimCSDbs.Database", 0},    {"11.0", "SimCSDbs.Database", 0},
      {" debug ", nullptr, 0},             {"Debug", nullptr, 0},
      {"DEBUG2", nullptr, 2},              {"DEBUGx", nullptr, 0},
      {"DEBUG 3", nullptr, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    // server_ is shared by the rows, so without this ElementsAre would also see the ProgIDs of
    // earlier rows.
    server_.created.clear();
    setVersion(row.version);
    SimReader r;
    r.CreateServer();
    EXPECT_TRUE(r.IsActive());
    EXPECT_EQ(r.Compatability(), row.level);
    EXPECT_EQ(r.DebugMode(), row.progId == nullptr);
    // The replay application does not come from a registered class: the reader is active, yet no
    // factory has been called.
    if (row.progId) EXPECT_THAT(server_.created, ElementsAre(row.progId));
    else EXPECT_THAT(server_.created, IsEmpty());
  }
}

// A caller may read the level of a reader that has no server: it follows from the version alone,
// so "8.3" still gives 1 when its class is gone.
TEST_F(Lifecycle, LevelIsSetEvenWhenTheServerCannotBeCreated) {
  unregisterClass("SimDbs.Database.83");
  setVersion("8.3");
  SimReader r;
  r.CreateServer();
  EXPECT_FALSE(r.IsActive());
  EXPECT_EQ(r.Compatability(), 1);
}

TEST_F(Lifecycle, SuccessfulOpenInitialisesStagesAndRecordsThenCloseCleansUp) {
  SimReader r;
  ASSERT_TRUE(open(r, data_ + "run.prz"));
  EXPECT_TRUE(r.IsActive());
  EXPECT_THAT(messages_, IsEmpty());
  EXPECT_EQ(server_.initialize,
            (std::vector<std::string>{data_ + "sim.config", data_ + "sim.schema", ""}));
  // The opening's own folder, private to it, inside the temporary folder.
  const std::string stem = server_.openedStem;
  // The server is given a stem without an extension, made of the staging folder, a separator and
  // "$XSim".
  ASSERT_THAT(stem, StartsWith(temp_ + "qxsim-stage-"));
  ASSERT_THAT(stem, EndsWith(folderSeparator() + std::string("$XSim")));
  // The 6 is the separator plus the five characters of "$XSim". From temp_ +
  // "qxsim-stage-ab/$XSim" this leaves "qxsim-stage-ab", and a separator left inside it would mean
  // the folder is not directly under temp_.
  const std::string stageName = stem.substr(temp_.size(), stem.size() - temp_.size() - 6);
  EXPECT_EQ(stageName.find_first_of(std::string(1, folderSeparator()) + "/"), std::string::npos)
      << stem;
  // The fake application lists the staged files inside OpenDatabase, so this shows that the copy
  // was in place before the server was asked to open it.
  EXPECT_THAT(server_.stagedAtOpen, ElementsAre("$XSim.prz"));
#ifndef _WIN32  // a Windows folder is private by its access list, which stat does not show
  struct stat st {};
  // Taking off the five characters of "$XSim" leaves the folder itself. This has to run before
  // CloseResultsFile, which removes it.
  ASSERT_EQ(::stat(stem.substr(0, stem.size() - 5).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  EXPECT_EQ(r.LogFile(), temp_ + "sim-qx.log");
  EXPECT_EQ(Context().currentReader, &r);
  ASSERT_NE(r.DatabaseWrapper(), nullptr);

  EXPECT_TRUE(r.CloseResultsFile());
  EXPECT_FALSE(r.IsActive());
  EXPECT_EQ(r.RunName(), "");
  // The log's path outlives the close, so a caller can still find the log afterwards.
  EXPECT_EQ(r.LogFile(), temp_ + "sim-qx.log");
  EXPECT_EQ(Context().currentReader, nullptr);
  EXPECT_THAT(stagedFiles(), IsEmpty());
  EXPECT_THAT(stagingFolders(), IsEmpty());
  // The recording wrapper opened and closed the trace of this opening.
  const std::string log = readText(logPath());
  EXPECT_THAT(log, HasSubstr("<SimFile Filename=\"" + data_ + "run.prz\" Version=\"10.2\">\r\n"));
  EXPECT_THAT(log, HasSubstr("</SimFile>\r\n"));
}

// The file opened has an upper-case extension and its siblings lower-case ones, yet the staged
// names all come out in lower case. Each source holds its own extension as text, so a mixed-up
// copy would show.
TEST_F(Lifecycle, UpperCasePr1StagesAllThreeFiles) {
  for (const char* ext : {".PR1", ".pr2", ".pr3"}) writeText(data_ + "RUN" + ext, ext);
  SimReader r;
  ASSERT_TRUE(open(r, data_ + "RUN.PR1"));
  EXPECT_THAT(server_.stagedAtOpen, ElementsAre("$XSim.pr1", "$XSim.pr2", "$XSim.pr3"));
  EXPECT_EQ(readText(server_.openedStem + ".pr2"), ".pr2");
  EXPECT_THAT(server_.openedStem, EndsWith(folderSeparator() + std::string("$XSim")));
  r.CloseResultsFile();
  EXPECT_THAT(stagedFiles(), IsEmpty());
}

// Because each source file holds its own name, reading a staged part tells which file it was
// copied from. Where both RUN.PR2 and RUN.pr2 exist, opening RUN.PR1 must take RUN.PR2; where a
// sibling exists in one case alone, as run.PR2 beside run.pr1, that one is taken.
TEST_F(Lifecycle, StagesTheFileNamedAndSiblingsInItsCase) {
  struct Row {
    std::vector<std::string> present;  // each file holds its own name
    std::string opened;
    std::vector<std::pair<std::string, std::string>> staged;  // staged part, source file
  };
  const Row rows[] = {
      {{"RUN.PRZ", "RUN.prz"}, "RUN.PRZ", {{"prz", "RUN.PRZ"}}},
      {{"Run.Prz"}, "Run.Prz", {{"prz", "Run.Prz"}}},
      {{"run.xml", "run.XML"}, "run.XML", {{"xml", "run.XML"}}},
      {{"RUN.PR1", "RUN.pr1", "RUN.PR2", "RUN.pr2", "RUN.PR3", "RUN.pr3"},
       "RUN.PR1",
       {{"pr1", "RUN.PR1"}, {"pr2", "RUN.PR2"}, {"pr3", "RUN.PR3"}}},
      {{"run.pr1", "run.PR2", "run.Pr3"},
       "run.pr1",
       {{"pr1", "run.pr1"}, {"pr2", "run.PR2"}, {"pr3", "run.Pr3"}}},
      {{"Run.Pr1", "Run.Pr2", "Run.pr3"},
       "Run.Pr1",
       {{"pr1", "Run.Pr1"}, {"pr2", "Run.Pr2"}, {"pr3", "Run.pr3"}}},
  };
  for (const Row& row : rows) {
#ifdef _WIN32
    // Windows names ignore case: names that differ in case alone are one file.
    std::set<std::string> folded;
    for (const auto& f : row.present) folded.insert(toUpperAscii(f));
    // RUN.PRZ and RUN.prz fold to one entry, so the set has 1 where the row lists 2, and the row
    // is skipped because the second write would replace the first.
    if (folded.size() < row.present.size()) continue;
#endif
    const std::string folder = data_ + "case/";
    // Files left from the row before could be picked up as siblings, so the folder starts empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& f : row.present) writeText(folder + f, f);
    // An XML trace is opened by the replay application, which needs the debug version. The setting
    // lasts from row to row, so the other rows have to put 10.2 back.
    if (row.opened.find(".xml") != std::string::npos ||
        row.opened.find(".XML") != std::string::npos)
      setVersion("DEBUG");
    else
      setVersion("10.2");
    SimReader r;
    ASSERT_TRUE(open(r, folder + row.opened)) << row.opened;
    // The staged parts can be read just while the reader is open, hence the close after this loop.
    for (const auto& [part, source] : row.staged)
      EXPECT_EQ(readText(stagedPath(part)), source) << row.opened << " " << part;
    r.CloseResultsFile();
  }
}

TEST_F(Lifecycle, XmlIsStagedForReplay) {
  writeText(data_ + "run.xml", "<SimFile Filename=\"x\"></SimFile>");
  setVersion("DEBUG");
  SimReader r;
  ASSERT_TRUE(open(r, data_ + "run.xml"));
  EXPECT_TRUE(r.DebugMode());
  EXPECT_THAT(stagedFiles(), ElementsAre("$XSim.xml"));
  EXPECT_TRUE(server_.created.empty());
  r.CloseResultsFile();
  EXPECT_THAT(stagedFiles(), IsEmpty());
}

TEST_F(Lifecycle, EveryFailureGivesItsMessageFalseAndNoStagedFile) {
  struct Row {
    const char* name;
    // Runs after the row's own SetUp and takes the fixture as an argument, so the paths it builds
    // are the ones in force for that row.
    std::function<void(Lifecycle&)> arrange;
    std::string file;             // relative to data_
    std::string message;          // "" = no message at all
    MessageIcon icon = MessageIcon::Error;
  };
  const std::vector<Row> rows = {
      {"no version", [](Lifecycle& t) { t.setVersion(""); }, "run.prz",
       "Unable to create Sim OLE automation object"},
      {"server not creatable",
       [](Lifecycle&) { unregisterClass("SimDbs.Database.102"); }, "run.prz",
       "Unable to create Sim OLE automation object"},
      {"registry path is a file",
       [](Lifecycle& t) { writeText(t.data_ + "key", ""); }, "run.prz",
       // The module's folder and name joined as the system writes paths.
       moduleFolder() + folderSeparator() + moduleBaseName() +
           ".dll called from an incompatible version of the Simulator Interface",
       MessageIcon::None},
      {"schema entry missing",
       [](Lifecycle&) { host::SettingsStore::instance().setValue(kKeyPath, "SCHEMA", ""); },
       "run.prz", std::string("Cannot find the SCHEMA entry in ") + kKeyPath},
      {"config file missing",
       [](Lifecycle& t) {
         host::SettingsStore::instance().setValue(kKeyPath, "CONFIG", t.data_ + "gone.cfg");
       },
       "run.prz", "Cannot find file "},
      {"unknown extension", [](Lifecycle&) {}, "run.prq", ""},
      {"four-letter extension",
       [](Lifecycle& t) { writeText(t.data_ + "run.przz", "{}"); }, "run.przz", ""},
      {"pr1 without pr3",
       [](Lifecycle& t) {
         // Two of the three parts are present, so the missing .pr3 is what fails the open.
         writeText(t.data_ + "p.pr1", "1");
         writeText(t.data_ + "p.pr2", "2");
       },
       "p.pr1", "Unable to locate all Sim files"},
      {"results file missing", [](Lifecycle&) {}, "absent.prz", ""},
      {"status after initialise", [](Lifecycle& t) { t.server_.status = 3; }, "Run.prz",
       "Unable to initialise database "},
      {"no database", [](Lifecycle& t) { t.server_.giveDatabase = false; }, "Run.prz",
       "Unable to open database "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    messages_.clear();
    // Drops what the row before arranged, such as a status of 3 or a withheld database. The object
    // is assigned in place because the registered factories reach it through the fixture.
    server_ = ServerLog{};
    // Tearing down first keeps the pairs balanced: the framework has already run SetUp once before
    // the test and will run TearDown once after the last row.
    TearDown();  // fresh folders, settings and registrations for each row
    SetUp();
    writeText(data_ + "Run.prz", "{}");
    row.arrange(*this);
    SimReader r;
    // This row passes as its registry path the empty file that arrange has just written. The path
    // is built here, after SetUp, because it depends on data_.
    const std::string key = std::string(row.name) == "registry path is a file" ? data_ + "key"
                                                                                 : kKeyPath;
    EXPECT_FALSE(r.OpenResultsFile(data_ + row.file, key));
    EXPECT_FALSE(r.IsActive());
    EXPECT_THAT(stagedFiles(), IsEmpty());
    // Nothing was written before the failure: no log is left behind either.
    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(temp_), fs::directory_iterator()),
                IsEmpty());
    EXPECT_EQ(Context().currentReader, nullptr);
    // An empty message needs its own branch, since HasSubstr("") would match any text and let an
    // unexpected message pass.
    if (row.message.empty()) {
      EXPECT_THAT(messages_, IsEmpty());
    } else {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_THAT(messages_[0].text, HasSubstr(row.message));
      EXPECT_EQ(messages_[0].icon, row.icon);
    }
  }
}

// The two messages change case in opposite ways: a results file Run.prz is shown as run.prz, a
// settings path Gone.cfg as GONE.CFG. The whole path is changed, folders included.
TEST_F(Lifecycle, MessagesShowTheFileNameInLowerCaseAndPathsInUpperCase) {
  server_.status = 1;
  writeText(data_ + "Run.prz", "{}");
  SimReader r;
  EXPECT_FALSE(open(r, data_ + "Run.prz"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "Unable to initialise database " + toLowerAscii(data_ + "Run.prz"));

  messages_.clear();
  // The status is still 1 here, yet the one message is about the missing file: the settings are
  // checked before the server's status is.
  host::SettingsStore::instance().setValue(kKeyPath, "CONFIG", data_ + "Gone.cfg");
  EXPECT_FALSE(open(r, data_ + "run.prz"));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "Cannot find file " + toUpperAscii(data_ + "Gone.cfg"));
}

TEST_F(Lifecycle, SettingPathsKeepTheirCaseAndLoseSurroundingBlanks) {
  // Files are written under both spellings, with and without the final blank, so the open does not
  // fail for want of a file and the path handed to the server shows which spelling was used.
  writeText(data_ + "Mixed.Schema ", "s");  // the file name itself ends with a blank
  host::SettingsStore::instance().setValue(kKeyPath, "SCHEMA", data_ + "Mixed.Schema ");
  writeText(data_ + "Mixed.Schema", "s");
  SimReader r;
  ASSERT_TRUE(open(r, data_ + "run.prz"));
  // Initialize gets the configuration, the schema and the debug file in that order, so index 1 is
  // the schema.
  EXPECT_EQ(server_.initialize[1], data_ + "Mixed.Schema");
}

// The file has a staged file's name but sits directly in the temporary folder. A reader that
// opened nothing must not delete it by its name.
TEST_F(Lifecycle, CloseOnIdleReaderTouchesNothing) {
  writeText(temp_ + "$XSim.prz", "someone else's");
  SimReader r;
  EXPECT_TRUE(r.CloseResultsFile());
  EXPECT_THAT(stagedFiles(), ElementsAre("$XSim.prz"));
}

TEST_F(Lifecycle, CloseDeletesEveryFileOfItsStagingFolderAndNoOtherOpeningsFiles) {
  SimReader r;
  ASSERT_TRUE(open(r, data_ + "run.prz"));
  // Cutting the five characters of "$XSim" keeps the final separator, so file names can be added
  // to own directly.
  const std::string own = server_.openedStem.substr(0, server_.openedStem.size() - 5);
  // Opening a .prz stages no .pr2, so this file goes only if the close clears the folder by what
  // is in it, not by a list of what it copied.
  writeText(own + "$XSim.pr2", "left in this opening's folder");
  if (!underWine())  // Wine makes no symbolic links
    std::filesystem::create_symlink(data_ + "run.prz", own + "$XSim.lnk");
  writeText(temp_ + "$XSim.prz", "another opening's, or the user's");
  r.CloseResultsFile();
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_THAT(stagedFiles(), ElementsAre("$XSim.prz"));
  EXPECT_EQ(readText(temp_ + "$XSim.prz"), "another opening's, or the user's");
  EXPECT_TRUE(fileExists(data_ + "run.prz"));  // the link went, not its target
}

// The inner scope ends without a call to CloseResultsFile, so the reader's destructor has to do
// the whole close, down to the end tag in the log.
TEST_F(Lifecycle, ReleasingAnOpenReaderClosesIt) {
  {
    SimReader r;
    ASSERT_TRUE(open(r, data_ + "run.prz"));
  }
  EXPECT_EQ(Context().currentReader, nullptr);
  EXPECT_THAT(stagedFiles(), IsEmpty());
  EXPECT_THAT(readText(logPath()), HasSubstr("</SimFile>"));
}

TEST_F(Lifecycle, ConstantAndIdleAnswers) {
  SimReader r;
  EXPECT_EQ(r.ScaleFactor(), 1.0);
  EXPECT_FALSE(r.OpenGraphicsFile("x"));
  EXPECT_TRUE(r.CloseGraphicsFile());
  EXPECT_EQ(r.FlowsheetIDs(), nullptr);
  EXPECT_EQ(r.SheetConnections(), nullptr);
  EXPECT_EQ(r.BlockGraphic("B", "Flash", ""), nullptr);
  EXPECT_EQ(r.StreamGraphic("S", ""), nullptr);
  // expectIdle claims the log and closes it again, so the open that follows can still take it.
  expectIdle(r);
  ASSERT_TRUE(open(r, data_ + "run.prz"));
  EXPECT_EQ(r.ScaleFactor(), 1.0);
  // An empty name is answered differently by kind even on an open reader: a null for a stream, an
  // empty collection for a block.
  EXPECT_EQ(r.StreamResults(""), nullptr);
  EXPECT_EQ(r.BlockResults("", "", "")->Count(), 0);
}

TEST_F(Lifecycle, ATempFolderThatDoesNotExistFailsTheOpenQuietly) {
  // TEMP is changed after SetUp, so this also relies on the folder being looked up when the file
  // is opened.
  setEnvironmentVariable("TEMP", root_ + "/nowhere");
  SimReader r;
  EXPECT_FALSE(open(r, data_ + "run.prz"));
  EXPECT_THAT(messages_, IsEmpty());
  EXPECT_FALSE(fileExists(root_ + "/nowhere/sim-qx.log"));
}

}  // namespace
}  // namespace qxsim::testing
