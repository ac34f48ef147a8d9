// The same cases against the real platform (in a temporary directory) and the fake one:
// where they disagree, the real one is right and the fake is mended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "dosfile/dos_files.h"
#include "dosfile/file_finder.h"
#include "failure/locations.h"
#include "platform/posix_platform.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

// The parameter picks the platform: true for the real one, false for the fake. Tests speak to it
// through the Platform interface, and the helpers below hide the places where files of a special
// kind must be made differently for each.
class PlatformContract : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      // mkdtemp writes the unique name over the X characters, so the pattern has to be an array
      // that can be changed.
      char pattern[] = "/tmp/netbaler-contract-XXXXXX";
      ASSERT_NE(nullptr, ::mkdtemp(pattern));
      root = pattern;
      platform = std::make_unique<PosixPlatform>();
    } else {
      root = "/contract";
      auto fake = std::make_unique<test::FakePlatform>();
      // addDir belongs to the fake and not to the interface, so the root is added before the
      // pointer is moved into platform.
      fake->addDir(root);
      platform = std::move(fake);
    }
  }
  void TearDown() override {
    if (GetParam()) {
      std::filesystem::remove_all(root);
    }
  }

  std::string path(const std::string& name) const { return root + "/" + name; }

  // Writes through the platform under test, so the tests also exercise its own open, write and
  // close. A failed ASSERT here leaves only this helper; the test itself goes on.
  void writeFile(const std::string& name, const std::string& bytes) {
    int handle = -1;
    ASSERT_EQ(0, platform->openFile(path(name), OpenMode::writeTruncate, handle));
    ASSERT_EQ(0, platform->writeFile(handle, bytes.data(), bytes.size()));
    ASSERT_EQ(0, platform->closeFile(handle));
  }

  void makeDirectory(const std::string& name) {
    if (GetParam()) {
      ASSERT_EQ(0, ::mkdir(path(name).c_str(), 0777));
    } else {
      // The cast holds because a false parameter means that SetUp made a FakePlatform.
      static_cast<test::FakePlatform&>(*platform).addDir(path(name));
    }
  }

  void makeSymlink(const std::string& name, const std::string& target) {
    if (GetParam()) {
      ASSERT_EQ(0, ::symlink(target.c_str(), path(name).c_str()));
    } else {
      static_cast<test::FakePlatform&>(*platform).addSymlink(path(name), target);
    }
  }

  void makeFifo(const std::string& name) {
    if (GetParam()) {
      ASSERT_EQ(0, ::mkfifo(path(name).c_str(), 0644));
    } else {
      static_cast<test::FakePlatform&>(*platform).addFifo(path(name));
    }
  }

  /// What `write` put on standard error: the real one is caught in a file for the call.
  std::string stderrOf(const std::function<void()>& write) {
    if (!GetParam()) {
      write();
      return static_cast<test::FakePlatform&>(*platform).stderrBytes();
    }
    // Flushed first, so that text still buffered goes to the old standard error and not into the
    // caught file.
    std::fflush(stderr);
    // Keeps the original standard error open under another number, so that it can be put back
    // after the call.
    int saved = ::dup(STDERR_FILENO);
    int caught = ::open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(caught, STDERR_FILENO);
    ::close(caught);
    write();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return readFile("stderr");
  }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value.
  std::string readFile(const std::string& name) {
    int handle = -1;
    EXPECT_EQ(0, platform->openFile(path(name), OpenMode::read, handle));
    std::string bytes;
    // Smaller than some of the contents, so that reading in several pieces is tried as well: 16
    // bytes come as 7, 7 and 2, and then 0 ends the loop.
    char chunk[7];
    std::size_t got = 0;
    while (platform->readFile(handle, chunk, sizeof chunk, got) == 0 && got > 0) {
      bytes.append(chunk, got);
    }
    EXPECT_EQ(0, platform->closeFile(handle));
    return bytes;
  }

  std::string root;
  std::unique_ptr<Platform> platform;
};

// A rename keeps the file's device and inode: the journal knows a packet by them.
TEST_P(PlatformContract, RenameOntoAnExistingNameFailsAndKeepsBoth) {
  writeFile("A.OUT", "a");
  writeFile("B.PKT", "b");
  PathInfo before, other;
  ASSERT_EQ(0, platform->statPath(path("A.OUT"), before));
  ASSERT_EQ(0, platform->statPath(path("B.PKT"), other));
  EXPECT_NE(0u, before.device);
  EXPECT_EQ(before.device, other.device);
  EXPECT_NE(before.inode, other.inode);
  EXPECT_EQ(EEXIST, platform->renameNoReplace(path("A.OUT"), path("B.PKT")));
  EXPECT_EQ("a", readFile("A.OUT"));
  EXPECT_EQ("b", readFile("B.PKT"));
  EXPECT_EQ(ENOENT, platform->renameNoReplace(path("NONE"), path("C")));
  EXPECT_EQ(0, platform->renameNoReplace(path("A.OUT"), path("C.PKT")));
  EXPECT_EQ("a", readFile("C.PKT"));
  EXPECT_EQ(0, platform->renameReplace(path("C.PKT"), path("B.PKT")));
  EXPECT_EQ("a", readFile("B.PKT"));
  PathInfo info;
  ASSERT_EQ(0, platform->statPath(path("B.PKT"), info));
  EXPECT_EQ(before.device, info.device);
  EXPECT_EQ(before.inode, info.inode);
  EXPECT_EQ(ENOENT, platform->statPath(path("C.PKT"), info));
}

TEST_P(PlatformContract, ALinkSharesTheBytesAndNeverReplaces) {
  writeFile("NETBALER.FLG", "7 netbaler\n");
  writeFile("00fa0005.bsy", "1\n");
  EXPECT_EQ(EEXIST, platform->linkFile(path("NETBALER.FLG"), path("00fa0005.bsy")));
  EXPECT_EQ("1\n", readFile("00fa0005.bsy"));
  EXPECT_EQ(ENOENT, platform->linkFile(path("NONE"), path("00fa0006.bsy")));
  EXPECT_EQ(0, platform->linkFile(path("NETBALER.FLG"), path("00fa0006.bsy")));
  EXPECT_EQ("7 netbaler\n", readFile("00fa0006.bsy"));
  // A look at either name, or at the file opened, counts both names of the file.
  PathInfo info;
  ASSERT_EQ(0, platform->statPath(path("00fa0006.bsy"), info));
  EXPECT_EQ(2u, info.links);
  int handle = -1;
  ASSERT_EQ(0, platform->openToRead(path("NETBALER.FLG"), OpenMode::readPlain, handle, info));
  EXPECT_EQ(2u, info.links);
  EXPECT_EQ(0, platform->closeFile(handle));
  EXPECT_EQ(0, platform->unlinkFile(path("NETBALER.FLG")));
  EXPECT_EQ("7 netbaler\n", readFile("00fa0006.bsy"));
  ASSERT_EQ(0, platform->statPath(path("00fa0006.bsy"), info));
  EXPECT_EQ(1u, info.links);
}

// An archive written with no name takes its name only once it is whole; one never named
// leaves nothing, and a name taken is never replaced.
TEST_P(PlatformContract, AnUnnamedFileIsSeenOnlyOnceNamedAndNeverReplaces) {
  writeFile("0000FFFE.TU1", "old");
  int handle = -1;
  int error = platform->createUnnamedFile(root, handle);
  if (error == EOPNOTSUPP) {
    GTEST_SKIP() << root << ": the file system makes no unnamed files";
  }
  ASSERT_EQ(0, error);
  ASSERT_EQ(0, platform->writeFile(handle, "new", 3));
  std::vector<DirEntry> entries;
  ASSERT_EQ(0, platform->listDirectory(root, entries));
  EXPECT_EQ(1u, entries.size());
  EXPECT_EQ(EEXIST, platform->nameUnnamedFile(handle, path("0000FFFE.TU1")));
  EXPECT_EQ("old", readFile("0000FFFE.TU1"));
  ASSERT_EQ(0, platform->nameUnnamedFile(handle, path("0000FFFE.WE1")));
  ASSERT_EQ(0, platform->writeFile(handle, "!", 1));
  ASSERT_EQ(0, platform->closeFile(handle));
  EXPECT_EQ("new!", readFile("0000FFFE.WE1"));
  PathInfo info;
  ASSERT_EQ(0, platform->statPath(path("0000FFFE.WE1"), info));
  EXPECT_EQ(platform->newFilePermissions(), info.permissions);

  ASSERT_EQ(0, platform->createUnnamedFile(root, handle));
  ASSERT_EQ(0, platform->writeFile(handle, "dropped", 7));
  ASSERT_EQ(0, platform->closeFile(handle));
  ASSERT_EQ(0, platform->listDirectory(root, entries));
  EXPECT_EQ(2u, entries.size());
  EXPECT_EQ(ENOENT, platform->createUnnamedFile(path("NONE"), handle));
}

TEST_P(PlatformContract, ListsMixedCaseNamesWithTheirTypes) {
  // Two names that differ only in case are two files, with 5 bytes and none. On the real platform
  // this needs a temporary directory whose file system tells case apart.
  writeFile("00fa0005.out", "12345");
  writeFile("00FA0005.OUT", "");
  makeDirectory("Sub");
  std::vector<DirEntry> entries;
  ASSERT_EQ(0, platform->listDirectory(root, entries));
  // The order of a listing is not relied on. Compared by bytes, upper case comes before lower
  // case, so 00FA0005.OUT is first.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ("00FA0005.OUT", entries[0].name);
  EXPECT_EQ("00fa0005.out", entries[1].name);
  EXPECT_TRUE(entries[1].isRegular);
  EXPECT_EQ("Sub", entries[2].name);
  EXPECT_TRUE(entries[2].isDirectory);
  EXPECT_FALSE(entries[2].isRegular);
  PathInfo info;
  ASSERT_EQ(0, platform->statPath(path("00fa0005.out"), info));
  EXPECT_EQ(5u, info.size);
  EXPECT_EQ(ENOENT, platform->listDirectory(path("none"), entries));
}

TEST_P(PlatformContract, DirectoryStampChangesWithItsNames) {
  DirectoryStamp before, after;
  ASSERT_EQ(0, platform->directoryStamp(root, before));
  writeFile("NEW.FLG", "");
  ASSERT_EQ(0, platform->directoryStamp(root, after));
  EXPECT_NE(before.mtimeNs, after.mtimeNs);
  // The stamp after the create becomes the new base, so that the removal is measured by itself and
  // not together with the create.
  before = after;
  ASSERT_EQ(0, platform->unlinkFile(path("NEW.FLG")));
  ASSERT_EQ(0, platform->directoryStamp(root, after));
  EXPECT_NE(before.mtimeNs, after.mtimeNs);
  EXPECT_EQ(ENOENT, platform->directoryStamp(path("NONE"), after));
  writeFile("FILE", "");
  EXPECT_EQ(ENOTDIR, platform->directoryStamp(path("FILE"), after));
}

TEST_P(PlatformContract, SyncsWaitForWhatIsThereAndNameWhatIsNot) {
  writeFile("FILE", "x");
  int handle = -1;
  ASSERT_EQ(0, platform->openFile(path("FILE"), OpenMode::readWriteCreate, handle));
  EXPECT_EQ(0, platform->syncFile(handle));
  ASSERT_EQ(0, platform->closeFile(handle));
  // syncDirectory insists on a directory, whereas syncFileSystem below accepts the path of a file
  // on the file system in question.
  EXPECT_EQ(0, platform->syncDirectory(root));
  EXPECT_EQ(ENOENT, platform->syncDirectory(path("NONE")));
  EXPECT_EQ(ENOTDIR, platform->syncDirectory(path("FILE")));
  EXPECT_EQ(0, platform->syncFileSystem(path("FILE")));
  EXPECT_EQ(ENOENT, platform->syncFileSystem(path("NONE")));
}

// What is no program is not started, and the outcome says why.
TEST_P(PlatformContract, WhatIsNoProgramIsNotStarted) {
  writeFile("PKPAK", "not a program");
  makeDirectory("ARCA");
  struct Case {
    const char* name;
    int startErrno;
  };
  // Executing a file without execute permission, or a directory, gives EACCES; only a missing name
  // gives ENOENT. All three must be told as a failed start, not as a program that ran and was
  // lost.
  const Case kCases[] = {{"NONE", ENOENT}, {"PKPAK", EACCES}, {"ARCA", EACCES}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramOutcome outcome = platform->runProgram(path(c.name), {c.name});
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.lost);
    EXPECT_EQ(c.startErrno, outcome.startErrno);
  }
}

TEST_P(PlatformContract, AppendPositionsAndTruncates) {
  // The text ends at the DOS end-of-file mark, 1A, after three bytes; what follows it is to be
  // dropped.
  writeFile("A.LOG", "one\x1Ajunk");
  int handle = -1;
  ASSERT_EQ(0, platform->openFile(path("A.LOG"), OpenMode::readWriteCreate, handle));
  // The position is set by itself because truncating does not move it. Opening must have kept the
  // old bytes, or "one" would be missing from the result.
  ASSERT_EQ(0, platform->seekFile(handle, 3));
  ASSERT_EQ(0, platform->truncateFile(handle, 3));
  ASSERT_EQ(0, platform->writeFile(handle, "two", 3));
  ASSERT_EQ(0, platform->closeFile(handle));
  EXPECT_EQ("onetwo", readFile("A.LOG"));
  // The same mode creates a file that is not there, and leaves it empty.
  ASSERT_EQ(0, platform->openFile(path("NEW.LOG"), OpenMode::readWriteCreate, handle));
  ASSERT_EQ(0, platform->closeFile(handle));
  EXPECT_EQ("", readFile("NEW.LOG"));
}

TEST_P(PlatformContract, MissingFilesAndDirectories) {
  int handle = -1;
  EXPECT_EQ(ENOENT, platform->unlinkFile(path("NONE")));
  EXPECT_EQ(ENOENT, platform->openFile(path("NONE"), OpenMode::read, handle));
  EXPECT_EQ(ENOENT, platform->openFile(path("NODIR/X"), OpenMode::writeTruncate, handle));
  writeFile("FILE", "x");
  // A file in the place of a directory gives ENOTDIR, which must stay distinct from the ENOENT of
  // a directory that is missing.
  EXPECT_EQ(ENOTDIR, platform->openFile(path("FILE/X"), OpenMode::writeTruncate, handle));
  // A plain read-only open of a directory succeeds on POSIX, so the platform has to refuse it by
  // itself.
  EXPECT_EQ(EISDIR, platform->openFile(root, OpenMode::read, handle));
  // This is the Linux answer; POSIX names EPERM for unlinking a directory.
  EXPECT_EQ(EISDIR, platform->unlinkFile(root));
}

// A file written over another takes its owner and mode: the mode always, the owner only
// where the process may give a file away (root).
TEST_P(PlatformContract, OpenFilesTakeAnOwnerAndAMode) {
  const bool superUser = ::geteuid() == 0;
  if (!GetParam()) {
    static_cast<test::FakePlatform&>(*platform).setProcessOwner(::geteuid(), ::getegid(),
                                                                superUser);
  }
  writeFile("X.CLO", "#/a\n");
  PathInfo info;
  ASSERT_EQ(0, platform->statPath(path("X.CLO"), info));
  EXPECT_EQ(::geteuid(), info.owner);
  EXPECT_EQ(::getegid(), info.group);
  int handle = -1;
  ASSERT_EQ(0, platform->openFile(path("X.CLO"), OpenMode::readWriteCreate, handle));
  EXPECT_EQ(0, platform->changeMode(handle, 0640));
  EXPECT_EQ(0, platform->changeOwner(handle, info.owner, info.group));
  EXPECT_EQ(0, platform->changeOwner(handle, Platform::kSameOwner, Platform::kSameOwner));
  EXPECT_EQ(superUser ? 0 : EPERM, platform->changeOwner(handle, 54321, Platform::kSameOwner));
  ASSERT_EQ(0, platform->closeFile(handle));
  ASSERT_EQ(0, platform->statPath(path("X.CLO"), info));
  EXPECT_EQ(0640u, info.permissions);
  EXPECT_EQ(superUser ? 54321u : ::geteuid(), info.owner);
  EXPECT_EQ(::getegid(), info.group);
}

TEST_P(PlatformContract, ExclusiveCreateAndReadAtTheEnd) {
  int handle = -1;
  ASSERT_EQ(0, platform->openFile(path("X.BSY"), OpenMode::createExclusive, handle));
  ASSERT_EQ(0, platform->closeFile(handle));
  EXPECT_EQ(EEXIST, platform->openFile(path("X.BSY"), OpenMode::createExclusive, handle));
  ASSERT_EQ(0, platform->openFile(path("X.BSY"), OpenMode::read, handle));
  char byte;
  // Starts at a value no one-byte read can give, which proves that the call sets it. The end of a
  // file is success with 0 bytes, and the loop in readFile stops on that.
  std::size_t got = 99;
  EXPECT_EQ(0, platform->readFile(handle, &byte, 1, got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(0, platform->closeFile(handle));
}

// Packets, flow files and archives are opened as plain files only: never through a link,
// never waiting on a FIFO. The outbound directory itself may be a link.
TEST_P(PlatformContract, PlainFilesAndWhatElseANameCanBe) {
  // One name of each kind: a plain file, a link to it, a link to nothing, a FIFO and a directory.
  writeFile("A.OUT", "packet");
  makeSymlink("L.OUT", path("A.OUT"));
  makeSymlink("D.OUT", path("NOWHERE"));
  makeFifo("F.WE1");
  makeDirectory("S");
  int handle = -1;
  // Refused even though the link leads to a plain file: the name itself must be the file.
  EXPECT_EQ(ELOOP, platform->openFile(path("L.OUT"), OpenMode::readPlain, handle));
  EXPECT_EQ(ELOOP, platform->openFile(path("D.OUT"), OpenMode::readPlain, handle));
  // An ordinary open for reading would wait here until someone opened the FIFO for writing, and
  // the test would hang.
  EXPECT_EQ(ENXIO, platform->openFile(path("F.WE1"), OpenMode::readPlain, handle));
  EXPECT_EQ(EISDIR, platform->openFile(path("S"), OpenMode::readPlain, handle));
  ASSERT_EQ(0, platform->openFile(path("A.OUT"), OpenMode::readPlain, handle));
  EXPECT_EQ(0, platform->closeFile(handle));
  EXPECT_EQ("packet", readFile("L.OUT"));  // an ordinary open follows the link
  // An exclusive create does not follow a link to nothing: nothing is made where it points.
  EXPECT_EQ(EEXIST, platform->openFile(path("D.OUT"), OpenMode::createExclusive, handle));
  PathInfo info;
  EXPECT_EQ(ENOENT, platform->statPath(path("NOWHERE"), info));

  struct Expected {
    const char* name;
    EntryType type;
    bool isRegular;
  };
  // The type describes the name itself, while isRegular tells what it leads to: L.OUT is a symlink
  // and regular, D.OUT a symlink and not regular. The rows are in sorted order because they are
  // matched to the listing by index.
  const Expected kEntries[] = {
      {"A.OUT", EntryType::regular, true}, {"D.OUT", EntryType::symlink, false},
      {"F.WE1", EntryType::fifo, false},   {"L.OUT", EntryType::symlink, true},
      {"S", EntryType::directory, false},
  };
  std::vector<DirEntry> entries;
  ASSERT_EQ(0, platform->listDirectory(root, entries));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  // Has to stop the test when it fails, since more entries than rows would make the loop read past
  // the table.
  ASSERT_EQ(5u, entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(kEntries[i].name);
    EXPECT_EQ(kEntries[i].name, entries[i].name);
    EXPECT_EQ(kEntries[i].type, entries[i].type);
    EXPECT_EQ(kEntries[i].isRegular, entries[i].isRegular);
    // Succeeds for D.OUT too, because the link exists even if its target does not.
    ASSERT_EQ(0, platform->statPath(path(kEntries[i].name), info));
    EXPECT_EQ(kEntries[i].type, info.type);
    EXPECT_EQ(kEntries[i].isRegular, info.isRegular);
  }

  // Made only now, so that the listing above still had five entries.
  makeSymlink("OUTB", path("S"));
  writeFile("OUTB/B.OUT", "through the link");
  EXPECT_EQ("through the link", readFile("S/B.OUT"));
  ASSERT_EQ(0, platform->listDirectory(path("OUTB"), entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("B.OUT", entries[0].name);
  ASSERT_EQ(0, platform->statPath(path("OUTB"), info));
  EXPECT_TRUE(info.isDirectory);
  // As with the files, isDirectory follows the link and the type does not.
  EXPECT_EQ(EntryType::symlink, info.type);
}

// A reader opens and learns what it opened in one call: the same refusals as openFile, and
// the same look at the file as statFile; a mode that writes is no reading.
TEST_P(PlatformContract, OpeningToReadSaysWhatWasOpened) {
  writeFile("A.OUT", "packet");
  makeSymlink("L.OUT", path("A.OUT"));
  makeFifo("F.OUT");
  makeDirectory("S");
  struct Case {
    const char* name;
    OpenMode mode;
    int error;
  };
  const Case kCases[] = {
      {"A.OUT", OpenMode::readPlain, 0},
      {"L.OUT", OpenMode::readPlain, ELOOP},
      {"F.OUT", OpenMode::readPlain, ENXIO},
      {"S", OpenMode::readPlain, EISDIR},
      {"NONE.OUT", OpenMode::readPlain, ENOENT},
      {"L.OUT", OpenMode::readPlainFollowing, 0},
      {"S", OpenMode::read, EISDIR},
      {"A.OUT", OpenMode::read, 0},
      {"A.OUT", OpenMode::writeTruncate, EINVAL},
  };
  PathInfo named;
  ASSERT_EQ(0, platform->statPath(path("A.OUT"), named));
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(static_cast<int>(c.mode)));
    int handle = -1;
    PathInfo opened;
    ASSERT_EQ(c.error, platform->openToRead(path(c.name), c.mode, handle, opened));
    if (c.error != 0) {
      continue;
    }
    PathInfo looked;
    ASSERT_EQ(0, platform->statFile(handle, looked));
    EXPECT_EQ(EntryType::regular, opened.type);
    EXPECT_TRUE(opened.isRegular);
    EXPECT_EQ(6u, opened.size);
    EXPECT_EQ(named.device, opened.device);
    EXPECT_EQ(named.inode, opened.inode);
    EXPECT_EQ(named.mtimeNs, opened.mtimeNs);
    EXPECT_EQ(looked.permissions, opened.permissions);
    EXPECT_EQ(looked.owner, opened.owner);
    EXPECT_EQ(looked.group, opened.group);
    char bytes[8];
    std::size_t got = 0;
    ASSERT_EQ(0, platform->readFile(handle, bytes, sizeof bytes, got));
    EXPECT_EQ("packet", std::string(bytes, got));
    EXPECT_EQ(0, platform->closeFile(handle));
  }
  EXPECT_EQ("packet", readFile("A.OUT")) << "a mode that writes was refused before it opened";
}

// The run's own files: the journal and the lock never through a link nor waiting on a FIFO,
// the journal made for the run's user alone; the control file may be a link to a plain file.
TEST_P(PlatformContract, TheRunsOwnFilesAreOpenedAsPlainFilesOnly) {
  writeFile("NETBALER.CTL", "SCHED A");
  makeSymlink("LINK.CTL", path("NETBALER.CTL"));
  makeSymlink("J.LNK", path("NOWHERE"));
  makeFifo("FIFO");
  makeSymlink("FIFO.LNK", path("FIFO"));
  makeDirectory("DIR");
  struct Case {
    const char* name;
    OpenMode mode;
    int error;
  };
  const Case kCases[] = {
      {"J.LNK", OpenMode::ownFile, ELOOP},
      {"LINK.CTL", OpenMode::ownFile, ELOOP},
      {"FIFO", OpenMode::ownFile, ENXIO},
      {"DIR", OpenMode::ownFile, EISDIR},
      {"LINK.CTL", OpenMode::readPlainFollowing, 0},
      {"FIFO", OpenMode::readPlainFollowing, ENXIO},
      {"FIFO.LNK", OpenMode::readPlainFollowing, ENXIO},
      {"DIR", OpenMode::readPlainFollowing, EISDIR},
      {"NOWHERE", OpenMode::readPlainFollowing, ENOENT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int handle = -1;
    EXPECT_EQ(c.error, platform->openFile(path(c.name), c.mode, handle));
    if (c.error == 0) {
      EXPECT_EQ(0, platform->closeFile(handle));
    }
  }
  PathInfo info;
  EXPECT_EQ(ENOENT, platform->statPath(path("NOWHERE"), info)) << "made through the link";
  for (const char* name : {"J.LNK", "FIFO", "DIR"}) {
    SCOPED_TRACE(name);
    int handle = -1;
    EXPECT_EQ(std::string(name) == "J.LNK" ? ELOOP
              : std::string(name) == "DIR" ? EISDIR
                                           : ENXIO,
              platform->lockFile(path(name), 0, handle));
  }

  int handle = -1;
  ASSERT_EQ(0, platform->openFile(path("NETBALER.JNL"), OpenMode::ownFile, handle));
  ASSERT_EQ(0, platform->writeFile(handle, "FLAG\n", 5));
  PathInfo opened, named;
  ASSERT_EQ(0, platform->statFile(handle, opened));
  ASSERT_EQ(0, platform->statPath(path("NETBALER.JNL"), named));
  EXPECT_EQ(EntryType::regular, opened.type);
  EXPECT_EQ(5u, opened.size);
  EXPECT_EQ(0600u, opened.permissions);
  EXPECT_EQ(platform->userId(), opened.owner);
  EXPECT_EQ(named.inode, opened.inode);
  EXPECT_EQ(named.owner, opened.owner);
  EXPECT_EQ(0, platform->closeFile(handle));
}

// A flow file gains a line in place: only a plain file that exists, never through a link or
// on a FIFO, and each write lands at the end even after another writer made the file longer.
TEST_P(PlatformContract, AnAppendGoesToThePlainFilesEnd) {
  writeFile("A.CLO", "#first\n");
  makeSymlink("L.CLO", path("A.CLO"));
  makeFifo("F.CLO");
  makeDirectory("D.CLO");
  struct Case {
    const char* name;
    int error;
  };
  const Case kRefused[] = {
      {"L.CLO", ELOOP}, {"F.CLO", ENXIO}, {"D.CLO", EISDIR}, {"N.CLO", ENOENT}};
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.name);
    int handle = -1;
    EXPECT_EQ(c.error, platform->openFile(path(c.name), OpenMode::appendPlain, handle));
  }
  PathInfo info;
  EXPECT_EQ(ENOENT, platform->statPath(path("N.CLO"), info)) << "an append never creates";
  int handle = -1;
  ASSERT_EQ(0, platform->openFile(path("A.CLO"), OpenMode::appendPlain, handle));
  int other = -1;
  ASSERT_EQ(0, platform->openFile(path("A.CLO"), OpenMode::readWriteCreate, other));
  ASSERT_EQ(0, platform->seekFile(other, 7));
  ASSERT_EQ(0, platform->writeFile(other, "#other\n", 7));
  ASSERT_EQ(0, platform->closeFile(other));
  ASSERT_EQ(0, platform->writeFile(handle, "#ours\n", 6));
  ASSERT_EQ(0, platform->statFile(handle, info));
  EXPECT_EQ(20u, info.size);
  ASSERT_EQ(0, platform->truncateFile(handle, 14));
  ASSERT_EQ(0, platform->closeFile(handle));
  EXPECT_EQ("#first\n#other\n", readFile("A.CLO"));
}

// A busy flag names its run by the pid and the process's start: the run's own start is
// known and stays, and a number no process has has none.
TEST_P(PlatformContract, TheRunsOwnProcessHasAStartThatStays) {
  const int pid = platform->processId();
  const std::uint64_t started = platform->processStarted(pid);
  EXPECT_NE(0u, started);
  EXPECT_EQ(started, platform->processStarted(pid));
  EXPECT_EQ(0u, platform->processStarted(4194999));
}

TEST_P(PlatformContract, WritesStandardError) {
  EXPECT_EQ("netbaler: one line\n",
            stderrOf([&] { platform->writeStderr("netbaler: one line\n"); }));
}

// The DOS services over each platform, with the whole DOS path in upper case as the system
// gives it, and names on disk in lower case as other programs write them.
TEST_P(PlatformContract, DosServicesFindNamesWithoutRegardToCase) {
  writeFile("00fa0005.out", "packet");
  writeFile("aabbccdd.pkt", "old");
  writeFile("netbaler.log", "one\r\n\x1A");
  std::string dosRoot = "C:" + root;
  // The whole path is changed, directories included: /contract becomes C:\CONTRACT, so each part
  // of it must be found without regard to case, not just the file name.
  std::transform(dosRoot.begin(), dosRoot.end(), dosRoot.begin(), ::toupper);
  std::replace(dosRoot.begin(), dosRoot.end(), '/', '\\');
  DosFiles files(*platform);
  FileFinder finder(files);

  Listing listed = finder.search(dosRoot + "\\*.OUT");
  ASSERT_EQ(1u, listed.files.size());
  // The finder gives the name in upper case although the disk has it in lower case.
  EXPECT_EQ("00FA0005.OUT", listed.files.front().name);
  EXPECT_EQ(6u, listed.files.front().size);

  test::expectFailure(
      [&] {
        // To the file system the upper-case target is a free name. The clash with aabbccdd.pkt is
        // seen only if existing names are compared without case.
        files.rename(dosRoot + "\\00FA0005.OUT", dosRoot + "\\AABBCCDD.PKT", loc::kRenamePacket);
      },
      dos::kFileAlreadyExists, loc::kRenamePacket);
  // The source is named in upper case and found as 00fa0005.out; the free target name is then
  // created as given.
  files.rename(dosRoot + "\\00FA0005.OUT", dosRoot + "\\17103045.PKT", loc::kRenamePacket);
  EXPECT_EQ("packet", readFile("17103045.PKT"));
  test::expectFailure([&] { files.createNew(dosRoot + "\\NETBALER.LOG", loc::kOpenActivityLog); },
                      dos::kFileAlreadyExists, loc::kOpenActivityLog);

  // Appending starts at the 1A mark and not behind it, so the mark is gone from the result and the
  // new line follows the old one directly.
  int channel = files.openAppend(dosRoot + "\\NETBALER.LOG", loc::kOpenActivityLog);
  files.write(channel, "two\r\n", loc::kOpenActivityLog);
  files.close(channel, loc::kOpenActivityLog);
  EXPECT_EQ("one\r\ntwo\r\n", readFile("netbaler.log"));
  // The exported path carries the name as the disk spells it, which a program that minds case
  // needs in order to open the file.
  EXPECT_EQ(path("netbaler.log"), files.exportedPath(dosRoot + "\\NETBALER.LOG"));
  // The rename above took this packet away, so removing it under its old name must fail.
  test::expectFailure([&] { files.remove(dosRoot + "\\00FA0005.OUT", loc::kRecoveryRemovePacket); },
                      dos::kFileNotFound, loc::kRecoveryRemovePacket);
}

// Runs each case twice and ends its name in Posix or Fake, which shows at once on which side a
// disagreement lies.
INSTANTIATE_TEST_SUITE_P(RealAndFake, PlatformContract, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Posix" : "Fake";
                         });

}  // namespace
}  // namespace netbaler
