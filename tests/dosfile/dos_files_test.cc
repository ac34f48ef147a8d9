#include "dosfile/dos_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

// Handed to the calls as their location and expected back in the failures, which shows that the
// caller's own number is carried through.
constexpr unsigned kWhere = 4321;

// GoogleTest builds a new fixture for each test, so files, channels and remembered names do not
// pass from one test to the next. Within a test, the rows of a table do share them.
class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() { platform.setCurrentDirectory("/bbs"); }

  // Closes the channel before reading the bytes back, so the same name can be opened again by the
  // next row. The bytes come from the host path that the file layer itself gives for the DOS name.
  std::string append(const std::string& dosPath, const std::string& bytes) {
    int channel = files.openAppend(dosPath, kWhere);
    files.write(channel, bytes, kWhere);
    files.close(channel, kWhere);
    return platform.fileBytes(files.exportedPath(dosPath));
  }

  // Has to be declared before files, which is built on it: members are constructed in this order
  // and destroyed in reverse.
  test::FakePlatform platform;
  DosFiles files{platform};
};

TEST_F(DosFilesTest, MapsDosPathsToHostPaths) {
  platform.addFile("/var/spool/ftn/outb/00fa0005.out", "");
  platform.addFile("/var/spool/ftn/outb/00FA0005.OUT", "");  // exact spelling wins
  platform.addFile("/var/spool/ftn/outb/0000fffc.we1", "");
  platform.addFile("/var/spool/ftn/outb/0000FFFC.we1", "");  // both differ: first listed wins
  platform.addDir("/bbs/OUT");
  struct Case {
    const char* dosPath;
    const char* hostPath;
    bool exists;
    // Set when a directory on the way is missing, not when just the last name is. It decides
    // between code 76 (path not found) and 53 (file not found).
    bool parentMissing;
  };
  // Each part is matched to the spelling on disk, and from the first unknown part on the text
  // stays as given: VAR and SPOOL become var and spool, but NONE\X is kept. A drive letter is
  // dropped, and ".." at the root stays at the root.
  const Case kCases[] = {
      {"/VAR/SPOOL/FTN/OUTB", "/var/spool/ftn/outb", true, false},
      {"C:\\VAR\\SPOOL\\FTN\\OUTB\\00FA0005.OUT", "/var/spool/ftn/outb/00FA0005.OUT", true, false},
      {"C:\\VAR\\SPOOL\\FTN\\OUTB\\00fa0005.OUT", "/var/spool/ftn/outb/00fa0005.out", true, false},
      {"/VAR/SPOOL/FTN/OUTB/0000FFFC.WE1", "/var/spool/ftn/outb/0000fffc.we1", true, false},
      {"/VAR/SPOOL/FTN/OUTB/00FA0009.CLO", "/var/spool/ftn/outb/00FA0009.CLO", false, false},
      {"/VAR/SPOOL/NONE/X/00FA0009.CLO", "/var/spool/NONE/X/00FA0009.CLO", false, true},
      {"C:OUT\\X.PKT", "/bbs/OUT/X.PKT", false, false},  // drive, then relative
      {"NETBALER.LOG", "/bbs/NETBALER.LOG", false, false},
      {".\\OUT\\..\\OUT\\.\\Y", "/bbs/OUT/Y", false, false},
      {"\\..\\VAR", "/var", true, false},
      {"C:\\", "/", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dosPath);
    HostPath host = files.resolve(c.dosPath);
    EXPECT_EQ(c.hostPath, host.path);
    EXPECT_EQ(c.exists, host.exists);
    EXPECT_EQ(c.parentMissing, host.parentMissing);
    // The free function has to agree with the member, which may work from names it already knows.
    EXPECT_EQ(c.hostPath, resolveHostPath(platform, c.dosPath).path);
  }
}

TEST_F(DosFilesTest, BadNamesGiveCode64) {
  // The source of the renames below has to exist, so that they fail for the bad target name and
  // not for a missing file.
  platform.addFile("/bbs/A.OUT", "");
  // The last name lies in a directory that does not exist here, yet 64 is expected: the name is
  // judged before the path is looked up. "AB:C" is bad because its colon does not follow a single
  // drive letter.
  const char* kBadNames[] = {"A*.OUT", "A?.OUT", "A\"B", "A|B", "A+B", "A,B",    "AB:C",   "A;B",
                             "A<B",    "A=B",    "A>B",  "A[B", "A]B", "A\x01Z", "OUT\\A?"};
  for (const char* name : kBadNames) {
    SCOPED_TRACE(name);
    test::expectFailure([&] { files.openRead(name, kWhere); }, 64, kWhere);
    test::expectFailure([&] { files.openWrite(name, kWhere); }, 64, kWhere);
    test::expectFailure([&] { files.createNew(name, kWhere); }, 64, kWhere);
    test::expectFailure([&] { files.rename("A.OUT", name, kWhere); }, 64, kWhere);
  }
  EXPECT_TRUE(platform.hasFile("/bbs/A.OUT"));
  // A colon right after one drive letter is accepted, so this open succeeds.
  files.close(files.openWrite("C:\\X.LOG", kWhere), kWhere);
}

TEST_F(DosFilesTest, RenameNeverReplaces) {
  platform.addFile("/out/00fa0005.out", "packet");
  platform.addFile("/out/1A2B3C4D.PKT", "old");
  platform.addFile("/out/aabbccdd.pkt", "lower");
  test::expectFailure([&] { files.rename("/OUT/00FA0005.OUT", "/OUT/1A2B3C4D.PKT", kWhere); }, 58,
                      kWhere);
  // Also when the existing name differs only in case.
  test::expectFailure([&] { files.rename("/OUT/00FA0005.OUT", "/OUT/AABBCCDD.PKT", kWhere); }, 58,
                      kWhere);
  test::expectFailure([&] { files.rename("/OUT/MISSING.OUT", "/OUT/NEW.PKT", kWhere); }, 53,
                      kWhere);
  // The source directory is missing, hence 76; in the call before it the directory exists and just
  // the file is missing, hence 53.
  test::expectFailure([&] { files.rename("/NONE/X.OUT", "/OUT/NEW.PKT", kWhere); }, 76, kWhere);
  // The drive letter disappears in the host path, so two different drives have to be noticed in
  // the DOS names.
  test::expectFailure([&] { files.rename("C:\\OUT\\00FA0005.OUT", "D:\\OUT\\X", kWhere); }, 74,
                      kWhere);
  EXPECT_EQ("packet", platform.fileBytes("/out/00fa0005.out"));
  EXPECT_EQ("old", platform.fileBytes("/out/1A2B3C4D.PKT"));

  files.rename("/OUT/00FA0005.OUT", "/OUT/11223344.PKT", kWhere);
  EXPECT_EQ("packet", platform.fileBytes("/out/11223344.PKT"));
  EXPECT_FALSE(platform.hasFile("/out/00fa0005.out"));
}

TEST_F(DosFilesTest, ReplaceRenamesOverTheExistingName) {
  platform.addFile("/out/00fa0005.clo", "old\n");
  platform.addFile("/out/00FA0005.TMP", "new\n");
  // The target keeps the spelling it has on disk. Creating 00FA0005.CLO beside 00fa0005.clo would
  // leave two files that are one and the same to DOS.
  files.replace("/OUT/00FA0005.TMP", "/OUT/00FA0005.CLO", kWhere);
  EXPECT_EQ("new\n", platform.fileBytes("/out/00fa0005.clo"));
  EXPECT_EQ(std::vector<std::string>{"00fa0005.clo"}, platform.names("/out"));
}

TEST_F(DosFilesTest, AnOpenFileIsNotOpenedRenamedOrDeletedAgain) {
  platform.addFile("/bbs/netbaler.log", "");
  // The open file is known by what it resolves to: the bare name, the lower case name and the full
  // path with a drive below all meet the same open channel.
  int channel = files.openAppend("NETBALER.LOG", kWhere);
  test::expectFailure([&] { files.openRead("NETBALER.LOG", kWhere); }, 55, kWhere);
  test::expectFailure([&] { files.rename("netbaler.log", "X.LOG", kWhere); }, 55, kWhere);
  test::expectFailure([&] { files.remove("C:\\BBS\\NETBALER.LOG", kWhere); }, 55, kWhere);
  files.close(channel, kWhere);
  // A closed channel number is no longer valid, neither for a second close nor for a write.
  test::expectFailure([&] { files.close(channel, kWhere); }, 52, kWhere);
  test::expectFailure([&] { files.write(channel, "x", kWhere); }, 52, kWhere);
  files.remove("NETBALER.LOG", kWhere);
  EXPECT_FALSE(platform.hasFile("/bbs/netbaler.log"));
  test::expectFailure([&] { files.remove("NETBALER.LOG", kWhere); }, 53, kWhere);
  test::expectFailure([&] { files.remove("NONE\\NETBALER.LOG", kWhere); }, 76, kWhere);
}

TEST_F(DosFilesTest, FileModes) {
  platform.addFile("/bbs/IN.TXT", "text");
  int reading = files.openRead("IN.TXT", kWhere);
  test::expectFailure([&] { files.write(reading, "x", kWhere); }, 54, kWhere);
  // The refused write has not moved the reading position: the whole text is still there to read.
  EXPECT_EQ("text", files.readRest(reading, kWhere));
  files.close(reading, kWhere);
  int writing = files.openWrite("IN.TXT", kWhere);
  EXPECT_EQ("", platform.fileBytes("/bbs/IN.TXT"));  // opening for writing empties it
  char byte;
  test::expectFailure([&] { files.read(writing, &byte, 1, kWhere); }, 54, kWhere);
  files.close(writing, kWhere);
  test::expectFailure([&] { files.openRead("NONE.TXT", kWhere); }, 53, kWhere);
  test::expectFailure([&] { files.openWrite("NODIR\\NONE.TXT", kWhere); }, 76, kWhere);
  platform.addDir("/bbs/DIR");
  // The name exists, so this is an access error (75) and not a missing file (53).
  test::expectFailure([&] { files.openRead("DIR", kWhere); }, 75, kWhere);
}

TEST_F(DosFilesTest, CreateNewRefusesAnExistingNameInAnyCase) {
  platform.addFile("/out/00fa0005.bsy", "");
  test::expectFailure([&] { files.createNew("/OUT/00FA0005.BSY", kWhere); }, 58, kWhere);
  files.close(files.createNew("/OUT/00FA0006.BSY", kWhere), kWhere);
  EXPECT_TRUE(platform.hasFile("/out/00FA0006.BSY"));
  // A file the layer created itself counts as taken too, even after its channel was closed.
  test::expectFailure([&] { files.createNew("/OUT/00FA0006.BSY", kWhere); }, 58, kWhere);
}

// A busy flag belongs to whoever made it first: the mailer's, in any case or made behind
// the run's back, is reported, never failed on, and the names know it afterwards.
TEST_F(DosFilesTest, TryCreateNewReportsANameTakenByAnotherProgram) {
  platform.addFile("/bbs/00fa0005.BSY", "");
  EXPECT_FALSE(files.tryCreateNew("00FA0005.BSY", kWhere).has_value());
  EXPECT_FALSE(files.resolve("00FA0009.BSY").exists);  // the names of /bbs are known now
  platform.addFile("/bbs/00FA0009.BSY", "");           // made after the look
  // The remembered names still show this one as free, so it takes the create itself to find the
  // file. The result is an empty optional, and the next resolve has to see the name.
  EXPECT_FALSE(files.tryCreateNew("00FA0009.BSY", kWhere).has_value());
  EXPECT_TRUE(files.resolve("00FA0009.BSY").exists);
  std::optional<int> made = files.tryCreateNew("00fa0003.bsy", kWhere);
  // Has to stop the test here, since the lines below read the optional's value.
  ASSERT_TRUE(made.has_value());
  files.writeAndClose(*made, "1 netbaler\n", kWhere);
  EXPECT_EQ("1 netbaler\n", platform.fileBytes("/bbs/00fa0003.bsy"));
  EXPECT_FALSE(files.isOpen(*made));
  // Only a name already taken gives an empty result; a missing directory is still raised as a
  // failure.
  test::expectFailure([&] { files.tryCreateNew("NODIR\\X.BSY", kWhere); }, dos::kPathNotFound,
                      kWhere);
}

// Removing what may be gone already keeps the names right whichever way it went; the error
// trap's removal raises nothing, also for a file still open.
TEST_F(DosFilesTest, RemovalsOfWhatMayBeGone) {
  platform.addFile("/bbs/00fa0005.bsy", "");
  EXPECT_TRUE(files.removeIfPresent("00FA0005.BSY", kWhere));
  EXPECT_FALSE(files.resolve("00FA0005.BSY").exists);
  EXPECT_FALSE(files.removeIfPresent("00FA0005.BSY", kWhere));
  platform.addFile("/bbs/X.BSY", "");
  // Limited to unlink, so looking the file up still works and it is the removal that fails.
  platform.failPath("/bbs/X.BSY", EACCES, test::FakeCall::unlink);
  test::expectFailure([&] { files.removeIfPresent("X.BSY", kWhere); }, dos::kPathFileAccessError,
                      kWhere);
  // Returns the errno where removeIfPresent raises. The file is still on disk, so its name has to
  // stay known.
  EXPECT_EQ(EACCES, files.removeQuietly("X.BSY"));
  EXPECT_TRUE(files.resolve("X.BSY").exists);
  int channel = files.openWrite("T.CL$", kWhere);
  EXPECT_EQ(0, files.removeQuietly("T.CL$"));
  EXPECT_FALSE(platform.hasFile("/bbs/T.CL$"));
  EXPECT_FALSE(files.resolve("T.CL$").exists);
  // The channel outlives the file's name and still has to be closed, which works without a
  // failure.
  files.close(channel, kWhere);
  EXPECT_EQ(ENOENT, files.removeQuietly("T.CL$"));
}

TEST_F(DosFilesTest, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  // Kept apart from the "\x1A" literals on purpose: a hex escape takes in every hex digit that
  // follows, so an 'a' or 'b' in the same literal would become part of it.
  const std::string k200(200, 'a');
  struct Case {
    const char* name;
    std::string before;
    std::string written;
    std::string after;
  };
  // The window is the last 128 bytes. With 127 b's the file has 129 bytes and the window starts at
  // index 1, right on the Ctrl-Z, so the cut leaves "x". With 200 a's it has 202 bytes, the window
  // starts at 74 and the Ctrl-Z at 1 stays.
  const Case kCases[] = {
      {"missing file is created", "", "new\r\n", "new\r\n"},
      {"plain end", "one\r\n", "two\r\n", "one\r\ntwo\r\n"},
      {"Ctrl-Z overwritten", "one\r\n\x1A", "two\r\n", "one\r\ntwo\r\n"},
      {"cut at the first Ctrl-Z", "one\x1Ajunk\x1Amore", "2", "one2"},
      {"Ctrl-Z before the last 128 bytes stays", "x\x1A" + k200, "!", "x\x1A" + k200 + "!"},
      {"Ctrl-Z just inside the last 128", "x\x1A" + std::string(127, 'b'), "!", "x!"},
      {"nothing written: file as it was", "one\x1Ajunk", "", "one\x1Ajunk"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The rows share one platform, so the file of the row before has to go. An empty `before` then
    // means no file at all, not an empty one.
    platform.removeFile("/bbs/BALERERR.LOG");
    if (!c.before.empty()) {
      platform.addFile("/bbs/BALERERR.LOG", c.before);
    }
    EXPECT_EQ(c.after, append("BALERERR.LOG", c.written));
  }
}

TEST_F(DosFilesTest, AppendWritesOnAfterTheCut) {
  platform.addFile("/bbs/A.LOG", "one\x1Ajunk");
  int channel = files.openAppend("A.LOG", kWhere);
  // The first write lands on the Ctrl-Z at offset 3 and drops the junk; the second goes on at
  // offset 6 without another cut.
  files.write(channel, "two", kWhere);
  files.write(channel, "three", kWhere);
  files.close(channel, kWhere);
  EXPECT_EQ("onetwothree", platform.fileBytes("/bbs/A.LOG"));
}

TEST_F(DosFilesTest, PlatformFailuresBecomeDosCodes) {
  platform.addFile("/bbs/A.LOG", "");
  // Only writing fails, so the open below succeeds and the full disk shows up at the write, as
  // code 61.
  platform.failPath("/bbs/A.LOG", ENOSPC, test::FakeCall::write);
  int channel = files.openAppend("A.LOG", kWhere);
  test::expectFailure([&] { files.write(channel, "x", kWhere); }, 61, kWhere);
  platform.failPath("/bbs/B.LOG", EACCES);
  test::expectFailure([&] { files.openWrite("B.LOG", kWhere); }, 75, kWhere);
  // A failed open must not leave a channel taken; the number after the one in use is checked for
  // that.
  EXPECT_FALSE(files.isOpen(channel + 1));
}

TEST(DosCodeForErrno, TheOneTable) {
  struct Case {
    int errnoValue;
    bool parentMissing;
    int code;
  };
  // ENOENT alone depends on parentMissing in these rows, while ENOTDIR gives 76 even without it.
  // EPROTO falls through to the default, 57.
  const Case kCases[] = {
      {ENOENT, false, 53}, {ENOENT, true, 76},  {ENOTDIR, false, 76},
      {EEXIST, false, 58}, {ENOSPC, false, 61}, {EDQUOT, false, 61},
      {EMFILE, false, 67}, {ENFILE, false, 67}, {EROFS, false, 70},
      {EACCES, false, 75}, {EPERM, false, 75},  {EISDIR, false, 75},
      {EXDEV, false, 74},  {EIO, false, 57},    {ENAMETOOLONG, false, 64},
      {EPROTO, false, 57},  // one the table does not name
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.errnoValue);
    EXPECT_EQ(c.code, dosCodeForErrno(c.errnoValue, c.parentMissing));
  }
  // The third argument replaces that default for an errno the table does not name.
  EXPECT_EQ(5, dosCodeForErrno(EPROTO, false, dos::kIllegalFunctionCall));
}

// A failure names the call, the host path that was wrong and the system's errno (0 where the
// DOS services refused on their own), so that the report can say what to put right.
TEST_F(DosFilesTest, AFailureSaysWhichCallFailedOnWhichPath) {
  platform.addFile("/bbs/OUT/00FA0009.OUT", "packet");
  platform.addFile("/bbs/OUT/170A1E2D.PKT", "taken");
  platform.failPath("/bbs/OUT/00FA0009.CL$", ENOSPC, test::FakeCall::write);
  struct Case {
    const char* name;
    std::function<void()> call;
    int code;
    const char* platformCall;
    const char* hostPath;
    int errnoValue;
  };
  // A rename reports the path that was wrong: the target when it is taken, the source when it is
  // missing. In the full disk row the create succeeds, since the platform is set to fail on write
  // only.
  const Case kCases[] = {
      {"open of a missing file", [&] { files.openRead("OUT\\NONE.CTL", kWhere); }, 53, "open",
       "/bbs/OUT/NONE.CTL", ENOENT},
      {"a full disk",
       [&] { files.write(files.createNew("OUT\\00FA0009.CL$", kWhere), "#x\n", kWhere); }, 61,
       "write", "/bbs/OUT/00FA0009.CL$", ENOSPC},
      {"rename onto a name taken",
       [&] { files.rename("OUT\\00FA0009.OUT", "OUT\\170A1E2D.PKT", kWhere); }, 58, "rename",
       "/bbs/OUT/170A1E2D.PKT", 0},
      {"rename of a missing file",
       [&] { files.rename("OUT\\00FA0003.OUT", "OUT\\170A1E2E.PKT", kWhere); }, 53, "rename",
       "/bbs/OUT/00FA0003.OUT", 0},
      {"a bad name", [&] { files.remove("OUT\\A+B.OUT", kWhere); }, 64, "unlink",
       "/bbs/OUT/A+B.OUT", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunFailure failure = test::expectFailure(c.call, c.code, kWhere);
    EXPECT_EQ(c.platformCall, failure.call);
    EXPECT_EQ(c.hostPath, failure.hostPath);
    EXPECT_EQ(c.errnoValue, failure.errnoValue);
    // The full disk row leaves its channel open because the write fails before any close; this
    // frees it for the next row.
    files.closeAll();
  }
}

TEST_F(DosFilesTest, APlainFileIsReadToItsEndWithoutAReadOfNothing) {
  struct Case {
    std::size_t size;
    int reads;
  };
  // Reads of 64 KB: a plain file ends at the first short one; a full one asks once more.
  const Case kCases[] = {{0, 1}, {10, 1}, {65536, 2}, {70000, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const std::string bytes(c.size, 'x');
    platform.addFile("/bbs/00FA0001.CLO", bytes);
    int channel = files.openReadPlain("00FA0001.CLO", kWhere);
    int before = platform.callCount();
    EXPECT_EQ(bytes, files.readRest(channel, kWhere));
    EXPECT_EQ(c.reads, platform.callCount() - before);
    files.close(channel, kWhere);
  }
}

}  // namespace
}  // namespace netbaler
