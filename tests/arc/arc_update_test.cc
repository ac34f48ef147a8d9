#include "arc/arc_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "arc/arc_format.h"
#include "arc/archiver_command.h"
#include "platform/posix_platform.h"
#include "support/blackbox.h"
#include "support/failing_platform.h"

namespace netbaler {
namespace {

using test::FailingPlatform;

std::string packetText(std::size_t size) {
  std::string text = std::string(58, '\x02');
  while (text.size() < size) {
    text += "\x02\x00Sysop\0All\0Routing news\0Hello from 2:250/5, this is a test.\r";
  }
  // The result has exactly `size` bytes, even below the 58 it starts with. The tests compare
  // original sizes with the number they asked for.
  return text.substr(0, size);
}

std::vector<ArcMember> membersOf(const std::string& archive) {
  std::vector<ArcMember> members;
  std::string problem;
  // A failed parse is recorded with its reason but does not end the test, so callers still have to
  // check the member count before they index.
  EXPECT_TRUE(parseArchive(archive, members, problem)) << problem;
  return members;
}

std::vector<std::string> namesOf(const std::string& archive) {
  std::vector<std::string> names;
  for (const ArcMember& member : membersOf(archive)) {
    names.push_back(member.name);
  }
  return names;
}

// An archive that exists gets the packet through its temporary or in place; a new one is
// made under its own name. Either way the packet goes only once the archive holding it is
// on the disk.
TEST(ArcUpdate, LeavesArchiveAndPacketAsTheyWereWhicheverCallFails) {
  const std::string packet = packetText(4000);
  const std::string oldArchive =
      composeArchive({memberOfEntry(encodeMember("A.PKT", packetText(900), 0, 0))});
  for (bool existing : {true, false}) {
    const std::vector<std::string> oldNames =
        existing ? std::vector<std::string>{"A.PKT"} : std::vector<std::string>{};
    // Until a run meets no failure: a failure the run gets over (a path looked up once
    // more) may end in success, any other must leave everything as it was.
    for (int failAt = 1, calls = 1; failAt <= calls; ++failAt) {
      SCOPED_TRACE(std::string(existing ? "existing" : "new") + " archive, failing call " +
                   std::to_string(failAt));
      test::TempTree tree;
      tree.makeDir("out");
      if (existing) {
        tree.write("out/0000FFFC.TU1", oldArchive);
      }
      tree.write("out/1E0B2C07.PKT", packet);
      FailingPlatform platform;
      platform.failAt = failAt;
      ArcFailure failure;
      bool done = updateArchive(
          platform, {tree.path("out/0000FFFC.TU1"), {tree.path("out/1E0B2C07.PKT")}, true},
          failure);
      calls = platform.calls;
      std::vector<std::string> newNames = oldNames;
      newNames.push_back("1E0B2C07.PKT");
      if (done) {
        EXPECT_EQ(newNames, namesOf(tree.read("out/0000FFFC.TU1")));
        EXPECT_EQ(std::vector<std::string>{"0000FFFC.TU1"}, tree.list("out"));
        continue;
      }
      EXPECT_EQ(packet, tree.read("out/1E0B2C07.PKT")) << failure.call;
      EXPECT_NE(std::string::npos, failureLine("pkpak", failure).find(failure.path));
      // Only once the new archive is in place can removing the packet or syncing the
      // directory fail; the archive is then the new one, the packet still there.
      bool inPlace = failure.call == "unlink" || failure.path == tree.path("out");
      if (!existing && !inPlace) {
        EXPECT_EQ(std::vector<std::string>{"1E0B2C07.PKT"}, tree.list("out")) << failure.call;
        continue;
      }
      EXPECT_EQ((std::vector<std::string>{"0000FFFC.TU1", "1E0B2C07.PKT"}), tree.list("out"))
          << failure.call;
      EXPECT_EQ(inPlace ? newNames : oldNames, namesOf(tree.read("out/0000FFFC.TU1")))
          << failure.call << " " << failure.path;
    }
  }
}

TEST(ArcUpdate, ReportsEachFailureInOneLineAndChangesNothing) {
  struct Case {
    const char* what;
    // A C string, so the bytes of a case end at the first NUL and cannot include one. An empty
    // string makes an empty file, which is not the same as nullptr.
    const char* archive;  // bytes of out/X.ARC, or nullptr for none
    bool packet;          // out/X.PKT exists
    const char* line;     // after "pkpak: "; <dir> is the tree's out directory
  };
  // With an empty archive or none, a missing packet gives the same message. The cut header is 7
  // bytes long: mark and method are right, but the 29 bytes of a full header are not there.
  const Case kCases[] = {
      {"missing packet", "", false, "stat <dir>/X.PKT: No such file or directory\n"},
      {"missing packet, no archive", nullptr, false,
       "stat <dir>/X.PKT: No such file or directory\n"},
      {"stray bytes", "PK\x03\x04", true,
       "read <dir>/X.ARC: damaged archive: no member header at offset 0\n"},
      {"cut header", "\x1A\x08X.PKT", true,
       "read <dir>/X.ARC: damaged archive: header runs past the end at offset 0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    // Needed for the case with neither archive nor packet, where no write would create the
    // directory.
    tree.makeDir("out");
    if (c.archive) {
      tree.write("out/X.ARC", c.archive);
    }
    if (c.packet) {
      tree.write("out/X.PKT", "packet");
    }
    std::vector<std::string> before = tree.list("out");
    PosixPlatform platform;
    ArcFailure failure;
    EXPECT_FALSE(
        updateArchive(platform, {tree.path("out/X.ARC"), {tree.path("out/X.PKT")}, true}, failure));
    std::string line = c.line;
    // The tree's path is known only at run time, so the 5 characters of "<dir>" are replaced here.
    line.replace(line.find("<dir>"), 5, tree.path("out"));
    EXPECT_EQ("pkpak: " + line, failureLine("pkpak", failure));
    // Also proves that a failed run creates no archive where there was none, and that the packet
    // stays although a move was asked for.
    EXPECT_EQ(before, tree.list("out"));
    if (c.archive) {
      EXPECT_EQ(c.archive, tree.read("out/X.ARC"));
    }
  }
}

// The old archive is read through a buffer of 64 KiB: here the header of the member
// replaced straddles its end, and the members around it are copied from the disk.
TEST(ArcUpdate, ReplacesAMemberInTheMiddleOfALargeArchive) {
  // Noise is stored and not crunched, so the size of an entry is its data plus 29. The offsets
  // this test depends on need that.
  std::string noise;
  for (std::uint32_t seed = 5; noise.size() < 70000;) {
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>(seed >> 16);
  }
  // The entry has 65536 - 10 = 65526 bytes. The header of B.PKT starts there and ends at 65555, so
  // 10 of its bytes lie before the 64 KiB border and 19 after it.
  std::string first = encodeMember("A.PKT", noise.substr(0, 65536 - 29 - 10), 0, 0);
  std::string second = encodeMember("B.PKT", packetText(3000), 0, 0);
  std::string third = encodeMember("C.PKT", noise.substr(100, 40000), 0, 0);
  test::TempTree tree;
  tree.write("X.ARC", first + second + third + std::string("\x1A\x00", 2));
  // The name differs in case from the member it replaces, and the new size of 5000 instead of 3000
  // shifts C.PKT, which has to be copied to a new offset.
  tree.write("b.pkt", packetText(5000));
  PosixPlatform platform;
  ArcFailure failure;
  ASSERT_TRUE(updateArchive(platform, {tree.path("X.ARC"), {tree.path("b.pkt")}}, failure))
      << failureLine("pkpak", failure);
  std::string archive = tree.read("X.ARC");
  std::vector<ArcMember> members = membersOf(archive);
  ASSERT_EQ(3u, members.size());
  // Whole entries are compared, headers included: the neighbours are copied as they are, not
  // packed again.
  EXPECT_EQ(first, members[0].entry);
  EXPECT_EQ("B.PKT", members[1].name);
  EXPECT_EQ(5000u, members[1].originalSize);
  EXPECT_EQ(third, members[2].entry);
  // The offset is where the last entry starts, so only that entry and the 2-byte end mark may
  // follow; old bytes left at the end would break the sum.
  EXPECT_EQ(members[2].offset + third.size() + 2, archive.size());
}

// A packet added to the end of an intact archive is written in place, not with a copy of
// the whole archive; the bytes are those a rewrite gives. An archive that does not end in
// its end mark (an append cut short, another program's archive) is rewritten whole.
TEST(ArcUpdate, AddsAtTheEndInPlaceAndRewritesAnArchiveThatEndsOtherwise) {
  const std::string first = encodeMember("A.PKT", packetText(900), 0, 0);
  const std::string endMark("\x1A\x00", 2);
  struct Case {
    const char* what;
    std::string archive;
    bool inPlace;
  };
  const Case kCases[] = {
      {"intact", first + endMark, true},
      {"bytes after the end mark", first + endMark + "\x08B.PKT\0half", false},
      {"no end mark", first, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.write("X.ARC", c.archive);
    tree.write("B.PKT", packetText(3000));
    struct stat before;
    // The inode number tells the two ways apart: writing in place keeps it, while a new file
    // renamed over the old one brings its own.
    ASSERT_EQ(0, ::stat(tree.path("X.ARC").c_str(), &before));
    PosixPlatform platform;
    ArcFailure failure;
    ASSERT_TRUE(updateArchive(platform, {tree.path("X.ARC"), {tree.path("B.PKT")}, true}, failure))
        << failureLine("pkpak", failure);
    std::string archive = tree.read("X.ARC");
    std::vector<ArcMember> members = membersOf(archive);
    ASSERT_EQ(2u, members.size());
    EXPECT_EQ(first, members[0].entry);
    // The two entries and one end mark account for the whole file, so the bytes that followed the
    // old end mark are gone, and a missing mark has been added.
    EXPECT_EQ(first.size() + members[1].entry.size() + 2, archive.size());
    // The packet was moved, and neither way of writing leaves a temporary.
    EXPECT_EQ(std::vector<std::string>{"X.ARC"}, tree.list());
    struct stat after;
    ASSERT_EQ(0, ::stat(tree.path("X.ARC").c_str(), &after));
    // Checked in both directions: the intact archive must keep its inode, the other two must get a
    // new one.
    EXPECT_EQ(c.inPlace, before.st_ino == after.st_ino);
  }
}

// A run that died left its temporary; a later one with the same process id writes its own.
TEST(ArcUpdate, LeavesAStaleTemporaryAlone) {
  test::TempTree tree;
  tree.write("X.PKT", packetText(100));
  // updateArchive runs inside the test's own process, so getpid gives the id that a temporary of
  // this run would carry.
  std::string stale = "X.ARC." + std::to_string(::getpid()) + ".tmp";
  tree.write(stale, "half an archive");
  PosixPlatform platform;
  ArcFailure failure;
  ASSERT_TRUE(updateArchive(platform, {tree.path("X.ARC"), {tree.path("X.PKT")}}, failure))
      << failureLine("pkpak", failure);
  EXPECT_EQ(std::vector<std::string>{"X.PKT"}, namesOf(tree.read("X.ARC")));
  // The stale file is neither removed nor taken as the new archive, and the run's own temporary is
  // gone. The packet stays because no move was asked for.
  EXPECT_EQ((std::vector<std::string>{"X.ARC", stale, "X.PKT"}), tree.list());
  EXPECT_EQ("half an archive", tree.read(stale));
}

TEST(ArcUpdate, MovesThePacketOnlyWhenAsked) {
  // Packing has to give the same archive either way; only the packet's fate differs.
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "add");
    test::TempTree tree;
    tree.write("X.ARC", "");  // truncated by the mailer: an empty archive
    tree.write("X.PKT", packetText(100));
    PosixPlatform platform;
    ArcFailure failure;
    ASSERT_TRUE(updateArchive(platform, {tree.path("X.ARC"), {tree.path("X.PKT")}, move}, failure));
    EXPECT_EQ(std::vector<std::string>{"X.PKT"}, namesOf(tree.read("X.ARC")));
    EXPECT_EQ(!move, tree.exists("X.PKT"));
  }
}

// An archive being filled is known with the size it will have on the disk: the old members,
// the files moved in so far and the end mark, under any spelling of its name.
TEST(ArchiveBatch, KnowsTheSizeAnArchiveWillHave) {
  test::TempTree tree;
  tree.write("A.PKT", packetText(300));
  tree.write("B.PKT", packetText(900));
  PosixPlatform platform;
  ArcFailure failure;
  ASSERT_TRUE(updateArchive(platform, {tree.path("X.WE1"), {tree.path("A.PKT")}, true}, failure));
  ArchiveBatch batch(platform);
  EXPECT_EQ(0u, batch.stagedSize(tree.path("X.WE1")));
  ASSERT_TRUE(batch.add({tree.path("X.WE1"), {tree.path("B.PKT")}, true}, failure))
      << failureLine("pkpak", failure);
  const std::uint64_t size = batch.stagedSize(tree.path("X.WE1"));
  EXPECT_EQ(size, batch.stagedSizeNamed(tree.root(), "x.we1"));
  EXPECT_EQ(0u, batch.stagedSizeNamed(tree.root(), "X.WE2"));
  std::vector<std::string> changed;
  ASSERT_TRUE(batch.commit(changed, failure)) << failureLine("pkpak", failure);
  EXPECT_EQ(size, tree.read("X.WE1").size());
  EXPECT_EQ((std::vector<std::string>{"A.PKT", "B.PKT"}), namesOf(tree.read("X.WE1")));
}

// A file moved in under a name the archive holds, from before the batch or from earlier in
// it, in any case: with the same bytes it is in already (no second entry, the file goes at
// the commit); with other bytes it is refused, the batch as it was.
TEST(ArchiveBatch, AFileUnderANameTakenIsInOnlyWithTheSameBytes) {
  struct Case {
    const char* name;
    std::size_t size;
    bool taken;
  };
  for (const Case& c : {Case{"a.pkt", 300, true}, Case{"A.PKT", 301, false},
                        Case{"b.pkt", 900, true}, Case{"B.PKT", 899, false}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    test::TempTree tree;
    tree.write("A.PKT", packetText(300));
    tree.write("B.PKT", packetText(900));
    PosixPlatform platform;
    ArcFailure failure;
    ASSERT_TRUE(updateArchive(platform, {tree.path("X.WE1"), {tree.path("A.PKT")}, true}, failure));
    ArchiveBatch batch(platform);
    ASSERT_TRUE(batch.add({tree.path("X.WE1"), {tree.path("B.PKT")}, true}, failure))
        << failureLine("pkpak", failure);
    const std::uint64_t size = batch.stagedSize(tree.path("X.WE1"));
    tree.makeDir("in");
    tree.write("in/" + std::string(c.name), packetText(c.size));
    EXPECT_EQ(
        c.taken,
        batch.add({tree.path("X.WE1"), {tree.path("in/" + std::string(c.name))}, true}, failure));
    if (!c.taken) {
      EXPECT_NE(std::string::npos, failure.damage.find("already holds other bytes"));
    }
    EXPECT_EQ(size, batch.stagedSize(tree.path("X.WE1")));
    std::vector<std::string> changed;
    ASSERT_TRUE(batch.commit(changed, failure)) << failureLine("pkpak", failure);
    EXPECT_EQ((std::vector<std::string>{"A.PKT", "B.PKT"}), namesOf(tree.read("X.WE1")));
    EXPECT_EQ(!c.taken, tree.exists("in/" + std::string(c.name)));
  }
}

// A mailer running as another user of the group must be able to read the archive,
// also one another archiver left with mode 0600.
TEST(ArcUpdate, GivesTheArchiveTheModeOfANewFile) {
  test::TempTree tree;
  tree.write("OLD.ARC", std::string("\x1A\x00", 2));
  ::chmod(tree.path("OLD.ARC").c_str(), 0600);
  tree.write("X.PKT", packetText(100));
  // With this mask a new file asked for as 0666 gets 0640: the group keeps read access and others
  // get none. OLD.ARC starts at 0600, so its mode has to change as well.
  mode_t saved = ::umask(027);
  PosixPlatform platform;
  ArcFailure failure;
  // The results are kept and asserted later, because a failing ASSERT returns at once and would
  // leave the changed umask to the tests that follow. The packet is not moved, so the same file
  // serves the second call.
  bool updated = updateArchive(platform, {tree.path("OLD.ARC"), {tree.path("X.PKT")}}, failure);
  bool created = updateArchive(platform, {tree.path("NEW.ARC"), {tree.path("X.PKT")}}, failure);
  ::umask(saved);
  ASSERT_TRUE(updated && created);
  for (const char* name : {"OLD.ARC", "NEW.ARC"}) {
    struct stat info;
    ASSERT_EQ(0, ::stat(tree.path(name).c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 0777) << name;
  }
}

// Options count in either case (-oct, -M, /d, -V), while paths are passed on just as they were
// typed, with backslashes and drive letter. An add needs at least one file besides the archive.
TEST(ArchiverCommand, TakesTheCommandLinesOfBothArchivers) {
  using Action = ArchiverCommand::Action;
  struct Case {
    const char* program;
    std::vector<std::string> args;
    Action action;
    // Not compared for usage errors, which end their round before this check.
    bool move;
    // Empty for help. For usage errors it is not compared either.
    std::vector<std::string> names;  // archive, then files
  };
  const Case kCases[] = {
      {"pkpak",
       {"-OCT", "-m", "C:\\OUT\\X.TU1", "C:\\OUT\\Y.PKT"},
       Action::add,
       true,
       {"C:\\OUT\\X.TU1", "C:\\OUT\\Y.PKT"}},
      {"pkpak",
       {"-oct", "-M", "x.tu1", "a.pkt", "b.pkt"},
       Action::add,
       true,
       {"x.tu1", "a.pkt", "b.pkt"}},
      {"pkpak", {"x.tu1", "a.pkt"}, Action::add, false, {"x.tu1", "a.pkt"}},
      {"pkpak", {"-v", "x.tu1"}, Action::list, false, {"x.tu1"}},
      {"pkpak", {"--help"}, Action::help, false, {}},
      {"pkpak", {"-OCT", "-m", "x.tu1"}, Action::usageError, true, {}},
      {"pkpak", {"-x", "x.tu1", "a.pkt"}, Action::usageError, false, {}},
      {"arca",
       {"C:\\OUT\\X.TU1", "C:\\OUT\\Y.PKT", "/D"},
       Action::add,
       true,
       {"C:\\OUT\\X.TU1", "C:\\OUT\\Y.PKT"}},
      // A host path starting with "/" is no option.
      {"arca", {"/out/x.tu1", "/out/y.pkt", "/d"}, Action::add, true, {"/out/x.tu1", "/out/y.pkt"}},
      {"arca", {"/out/x.tu1", "/out/y.pkt"}, Action::add, false, {"/out/x.tu1", "/out/y.pkt"}},
      {"arca", {"-V", "/out/x.tu1"}, Action::list, false, {"/out/x.tu1"}},
      {"arca", {"/D"}, Action::usageError, true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.program) + " " + testing::PrintToString(c.args));
    ArchiverCommand command =
        std::string(c.program) == "pkpak" ? parsePkpakCommand(c.args) : parseArcaCommand(c.args);
    ASSERT_EQ(c.action, command.action) << command.problem;
    // A rejected command line promises nothing but a message, so what was parsed before the error
    // is not looked at.
    if (c.action == Action::usageError) {
      EXPECT_FALSE(command.problem.empty());
      continue;
    }
    EXPECT_EQ(c.move, command.update.move);
    std::vector<std::string> names;
    // Help has no archive; without this test its list would hold one empty name instead of none.
    if (!command.update.archive.empty()) {
      names.push_back(command.update.archive);
    }
    names.insert(names.end(), command.update.files.begin(), command.update.files.end());
    EXPECT_EQ(c.names, names);
  }
}

// The command line given to COMSPEC and its words as an interpreter (and the dry run) splits
// them: a path with blanks is one word, and a line without one is the words joined as ever.
TEST(ArchiverCommandLine, APathWithABlankIsQuotedAndSplitBackWhole) {
  struct Case {
    std::vector<std::string> words;
    const char* line;
  };
  const Case kCases[] = {
      {{"PKPAK", "-OCT", "-m", "/o/0000FFFE.WE1", "/o/170A1E2D.PKT"},
       "PKPAK -OCT -m /o/0000FFFE.WE1 /o/170A1E2D.PKT"},
      {{"ARCA", "/mail dir/o/A.WE1", "/mail dir/o/B.PKT", "/D"},
       "ARCA \"/mail dir/o/A.WE1\" \"/mail dir/o/B.PKT\" /D"},
      {{"PKPAK", "-OCT", "-m", "/a  b/A.WE1", "/c/B.PKT"},
       "PKPAK -OCT -m \"/a  b/A.WE1\" /c/B.PKT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, interpreterCommandLine(c.words));
    EXPECT_EQ(c.words, interpreterWords(c.line));
  }
}

}  // namespace
}  // namespace netbaler
