// The ZIP archives of the bundled balezip and of the batch a run fills: read back by
// Info-ZIP's unzip, bsdtar and 7z (each skipped when not installed), and the archive and
// the packets as they were whichever call fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "arc/arc_test_data.h"
#include "support/blackbox.h"
#include "support/failing_platform.h"
#include "zip/zip_command.h"
#include "zip/zip_format.h"
#include "zip/zip_update.h"

namespace netbaler {
namespace {

using test::FailingPlatform;
using Files = std::map<std::string, std::string>;  // member name -> bytes

bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    end = end == std::string::npos ? dirs.size() : end;
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string packetText(std::size_t size, std::uint32_t seed) {
  std::string text(58, '\x02');
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += "\x02\x00Sysop\0All\0Routing news\0Hello from 2:250/" + std::to_string(seed % 977) +
            ", this is a test.\r";
  }
  return text.substr(0, size);
}

// Incompressible bytes: a ZIP member that holds them is stored.
std::string noise(std::size_t size, std::uint32_t seed) {
  return test::pseudoRandom(size, 256, seed);
}

Files membersOf(const std::string& archive) {
  std::vector<ZipMember> members;
  std::string problem;
  EXPECT_TRUE(parseZipArchive(archive, members, problem)) << problem;
  Files files;
  for (const ZipMember& member : members) {
    std::string original;
    EXPECT_TRUE(extractZipMember(archive, member, original, problem)) << problem;
    files[member.name] = original;
  }
  return files;
}

test::RunResult balezip(const std::vector<std::string>& args, const std::string& cwd) {
  return test::runProgram(test::buildDirectory() + "/balezip", args, {.cwd = cwd});
}

// The archive is made by one call and added to by two more (one of two files), as a day's
// bundle grows; each reader must give every member back byte for byte.
TEST(ZipReaders, ReadEveryMemberOfAnArchiveCreatedAndAddedTo) {
  test::TempTree tree;
  const Files packets = {{"1E0B2C07.PKT", packetText(3000, 1)},
                         {"1E0B2C08.PKT", noise(5000, 2)},  // stored: deflate does not shrink it
                         {"1E0B2C09.PKT", packetText(70000, 3)},
                         {"1E0B2C0A.PKT", ""}};
  for (const auto& [name, bytes] : packets) {
    tree.write("out/" + name, bytes);
  }
  const std::string out = tree.path("out");
  for (std::vector<std::string> files : {std::vector<std::string>{"1E0B2C07.PKT"},
                                         {"1E0B2C08.PKT", "1E0B2C09.PKT"},
                                         {"1E0B2C0A.PKT"}}) {
    std::vector<std::string> args = {"-m", "0000FFFC.TU1"};
    args.insert(args.end(), files.begin(), files.end());
    test::RunResult result = balezip(args, out);
    ASSERT_EQ(0, result.exitCode) << result.err;
  }
  EXPECT_EQ(std::vector<std::string>{"0000FFFC.TU1"}, tree.list("out"));
  const std::string archive = tree.path("out/0000FFFC.TU1");
  EXPECT_EQ(packets, membersOf(tree.read("out/0000FFFC.TU1")));

  struct Reader {
    const char* program;
    std::vector<std::string> test;    // checks the whole archive; empty for none
    std::vector<std::string> member;  // writes one member to standard output; the name follows
  };
  const Reader kReaders[] = {
      {"unzip", {"-t", archive}, {"-p", archive}},
      {"bsdtar", {"-tf", archive}, {"-xOf", archive}},
      {"7z", {"t", archive}, {"e", "-so", archive}},
  };
  int ran = 0;
  std::string missing;
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.program);
    if (!installed(reader.program)) {
      const std::string text = test::missingToolText(reader.program);
      std::cout << "skipped: " << text << "\n";
      missing += (missing.empty() ? "" : ", ") + text;
      continue;
    }
    ++ran;
    test::RunResult tested = test::runProgram(reader.program, reader.test, {.cwd = out});
    EXPECT_EQ(0, tested.exitCode) << tested.out << tested.err;
    for (const auto& [name, bytes] : packets) {
      std::vector<std::string> args = reader.member;
      args.push_back(name);
      test::RunResult got = test::runProgram(reader.program, args, {.cwd = out});
      EXPECT_EQ(0, got.exitCode) << name << got.err;
      EXPECT_TRUE(got.out == bytes)
          << name << ": " << got.out.size() << " bytes read, " << bytes.size() << " stored";
    }
  }
  if (ran == 0) {
    GTEST_SKIP() << "no ZIP reader: " << missing;
  }
}

TEST(ZipUpdate, LeavesArchiveAndPacketAsTheyWereWhicheverCallFails) {
  test::TempTree tree;
  const std::string packet = packetText(4000, 5);
  tree.makeDir("out");
  for (int failAt = 1, calls = 1; failAt <= calls; ++failAt) {
    SCOPED_TRACE("failing call " + std::to_string(failAt));
    tree.write("seed/A.PKT", packetText(900, 4));
    PosixPlatform plain;
    ZipFailure failure;
    ASSERT_TRUE(
        updateZip(plain, {tree.path("out/0000FFFC.TU1"), {tree.path("seed/A.PKT")}, true}, failure))
        << failure.call;
    const std::string oldArchive = tree.read("out/0000FFFC.TU1");
    tree.write("out/1E0B2C07.PKT", packet);
    FailingPlatform platform;
    platform.failAt = failAt;
    bool done = updateZip(
        platform, {tree.path("out/0000FFFC.TU1"), {tree.path("out/1E0B2C07.PKT")}, true}, failure);
    calls = platform.calls;
    if (done) {
      EXPECT_EQ(2u, membersOf(tree.read("out/0000FFFC.TU1")).size());
      EXPECT_EQ(std::vector<std::string>{"0000FFFC.TU1"}, tree.list("out"));
    } else {
      EXPECT_TRUE(packet == tree.read("out/1E0B2C07.PKT")) << failure.call;
      EXPECT_EQ((std::vector<std::string>{"0000FFFC.TU1", "1E0B2C07.PKT"}), tree.list("out"))
          << failure.call;
      // Only once the new archive is in place can removing the packet or syncing the
      // directory fail; the archive is then the new one, the packet still there.
      bool afterRename = failure.call == "unlink" || failure.path == tree.path("out");
      EXPECT_EQ(afterRename ? 2u : 1u, membersOf(tree.read("out/0000FFFC.TU1")).size())
          << failure.call << " " << failure.path;
      if (!afterRename) {
        EXPECT_EQ(oldArchive, tree.read("out/0000FFFC.TU1"));
      }
      EXPECT_NE(std::string::npos, failureLine("balezip", failure).find(failure.path));
    }
    ::unlink(tree.path("out/0000FFFC.TU1").c_str());
    ::unlink(tree.path("out/1E0B2C07.PKT").c_str());
  }
}

// What cannot go in is refused in one line, and nothing changes.
TEST(ZipUpdate, RefusesInOneLineAndChangesNothing) {
  // An archive of one member A.PKT holding "first".
  const ZipEntry first = encodeZipEntry("A.PKT", "first", 0x21, 0, 0);
  const std::string oneMember =
      first.local + first.member.central +
      zipEndRecord(1, static_cast<std::uint32_t>(first.member.central.size()),
                   static_cast<std::uint32_t>(first.local.size()));
  std::string zip64 = zipEndRecord(0, 0, 0);
  zip64.replace(16, 4, "\xFF\xFF\xFF\xFF");
  std::string twoDisks = zipEndRecord(0, 0, 0);
  twoDisks[4] = 1;
  struct Case {
    const char* what;
    std::string archive;  // bytes of out/X.ZIP
    const char* packet;   // bytes of out/A.PKT
    const char* line;     // after "balezip: "; <dir> is the tree's out directory
  };
  const Case kCases[] = {
      {"same name, other bytes", oneMember, "second",
       "add <dir>/X.ZIP: member A.PKT already holds other bytes\n"},
      {"an ARC archive", std::string("\x1A\x08X.PKT\0", 8), "p",
       "read <dir>/X.ZIP: damaged archive: no end of central directory record\n"},
      {"ZIP64", zip64, "p",
       "read <dir>/X.ZIP: damaged archive: a ZIP64 archive, which is not written or read here\n"},
      {"several disks", twoDisks, "p",
       "read <dir>/X.ZIP: damaged archive: an archive on several disks\n"},
      {"directory past the end",
       oneMember.substr(0, oneMember.size() - 6) + std::string("\x60\x00\x00\x00\x00\x00", 6), "p",
       "read <dir>/X.ZIP: damaged archive: central directory outside the archive\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.write("out/X.ZIP", c.archive);
    tree.write("out/A.PKT", c.packet);
    PosixPlatform platform;
    ZipFailure failure;
    EXPECT_FALSE(
        updateZip(platform, {tree.path("out/X.ZIP"), {tree.path("out/A.PKT")}, true}, failure));
    std::string line = c.line;
    line.replace(line.find("<dir>"), 5, tree.path("out"));
    EXPECT_EQ("balezip: " + line, failureLine("balezip", failure));
    EXPECT_EQ((std::vector<std::string>{"A.PKT", "X.ZIP"}), tree.list("out"));
    EXPECT_EQ(c.archive, tree.read("out/X.ZIP"));
  }
}

// A packet already in the archive with the same bytes (a call cut short before it removed
// the packet) counts as added: the archive stays, the packet goes.
TEST(ZipUpdate, TakesAPacketThatIsInAlreadyWithoutADoubleMember) {
  test::TempTree tree;
  tree.write("out/A.PKT", "the same bytes");
  tree.write("keep/A.PKT", "the same bytes");
  PosixPlatform platform;
  ZipFailure failure;
  ASSERT_TRUE(
      updateZip(platform, {tree.path("out/X.ZIP"), {tree.path("keep/A.PKT")}, false}, failure));
  const std::string before = tree.read("out/X.ZIP");
  ASSERT_TRUE(
      updateZip(platform, {tree.path("out/X.ZIP"), {tree.path("out/A.PKT")}, true}, failure))
      << failure.call << failure.damage;
  EXPECT_EQ(before, tree.read("out/X.ZIP"));
  EXPECT_EQ(std::vector<std::string>{"X.ZIP"}, tree.list("out"));
}

TEST(ZipBatch, PutsTheArchiveInPlaceOnlyAtTheCommit) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    test::TempTree tree;
    tree.makeDir("out");
    tree.write("seed/A.PKT", "old member");
    PosixPlatform platform;
    ZipFailure failure;
    ASSERT_TRUE(
        updateZip(platform, {tree.path("out/X.TU1"), {tree.path("seed/A.PKT")}, true}, failure));
    const std::string before = tree.read("out/X.TU1");
    tree.write("out/B.OUT", packetText(2000, 7));
    tree.write("out/C.OUT", packetText(300, 8));
    {
      ZipBatch batch(platform);
      ASSERT_TRUE(batch.add(
          {tree.path("out/X.TU1"), {tree.path("out/B.OUT")}, true, {"B.PKT"}, true}, failure));
      ASSERT_TRUE(batch.add(
          {tree.path("out/X.TU1"), {tree.path("out/C.OUT")}, true, {"C.PKT"}, true}, failure));
      EXPECT_TRUE(batch.holdsArchiveNamed(tree.path("out"), "x.tu1"));
      EXPECT_EQ(before, tree.read("out/X.TU1"));
      if (commit) {
        std::vector<std::string> changed;
        ASSERT_TRUE(batch.commit(changed, failure)) << failure.call;
      }
    }
    if (commit) {
      EXPECT_EQ((Files{{"A.PKT", "old member"},
                       {"B.PKT", packetText(2000, 7)},
                       {"C.PKT", packetText(300, 8)}}),
                membersOf(tree.read("out/X.TU1")));
      EXPECT_EQ(std::vector<std::string>{"X.TU1"}, tree.list("out"));
    } else {
      EXPECT_EQ(before, tree.read("out/X.TU1"));
      EXPECT_EQ((std::vector<std::string>{"B.OUT", "C.OUT", "X.TU1"}), tree.list("out"));
    }
  }
}

TEST(ZipCommand, TakesTheCommandLineOfPkpaksShape) {
  ZipCommand add = parseBalezipCommand({"-M", "C:\\OUT\\0000FFFC.TU1", "1E0B2C07.PKT"});
  EXPECT_EQ(ZipCommand::Action::add, add.action);
  EXPECT_TRUE(add.update.move);
  EXPECT_EQ("C:\\OUT\\0000FFFC.TU1", add.update.archive);
  EXPECT_EQ(std::vector<std::string>{"1E0B2C07.PKT"}, add.update.files);
  EXPECT_EQ(ZipCommand::Action::list, parseBalezipCommand({"x.zip", "-v"}).action);
  EXPECT_EQ("unknown option -OCT", parseBalezipCommand({"-OCT", "a", "b"}).problem);
  EXPECT_EQ("no file to add", parseBalezipCommand({"a"}).problem);
}

}  // namespace
}  // namespace netbaler
