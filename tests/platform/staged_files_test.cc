// The one order staged files are put in place by: every temporary closed and on the disk
// before any rename, a new file named, every name on the disk before a moved file goes, and
// whichever call fails, no moved file gone while its new file is not in place.
#include "platform/staged_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

using Names = std::vector<std::string>;

// Two files in two directories, each with its temporary written but for its closing bytes
// and a file moved into it; the call log starts after the staging. A file that is `fresh`
// has no old one: it is written with no name.
std::vector<StagedFile> stageTwo(FakePlatform& fake, std::vector<bool> fresh = {false, false}) {
  if (!fresh[0]) {
    fake.addFile("/a/ONE", "old one");
  }
  if (!fresh[1]) {
    fake.addFile("/b/TWO", "old two");
  }
  fake.addFile("/a/ONE.IN", "in one");
  fake.addFile("/b/TWO.IN", "in two");
  std::vector<StagedFile> files;
  int at = 0;
  for (const char* path : {"/a/ONE", "/b/TWO"}) {
    const bool isNew = fresh[at++];
    StagedFile staged;
    staged.path = path;
    FileFailure failure;
    EXPECT_TRUE(openStagedFile(fake, staged, isNew, failure));
    EXPECT_EQ(fake.writeFile(staged.handle, "new ", 4), 0);
    staged.closing = "end";
    MovedFile moved{std::string(path) + ".IN", {}};
    PathInfo read;
    EXPECT_EQ(0, fake.statPath(moved.path, read));
    moved.read = FileIdentity::of(read);
    staged.moved = {moved};
    files.push_back(staged);
  }
  return files;
}

TEST(StagedFiles, CommitClosesSyncsRenamesSyncsAndOnlyThenRemoves) {
  FakePlatform fake;
  std::vector<StagedFile> files = stageTwo(fake);
  const std::size_t staged = fake.callLog().size();
  std::vector<std::string> changed;
  FileFailure failure;
  ASSERT_TRUE(commitStagedFiles(fake, files, changed, failure)) << failure.call;
  std::vector<std::string> calls(fake.callLog().begin() + staged, fake.callLog().end());
  const std::string pid = std::to_string(fake.processId());
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "write /a/ONE." + pid + ".tmp", "close /a/ONE." + pid + ".tmp",
                "write /b/TWO." + pid + ".tmp", "close /b/TWO." + pid + ".tmp", "syncfs /a",
                "syncfs /b", "replace /a/ONE." + pid + ".tmp /a/ONE",
                "replace /b/TWO." + pid + ".tmp /b/TWO", "syncfs /a", "syncfs /b", "stat /a/ONE.IN",
                "unlink /a/ONE.IN", "stat /b/TWO.IN", "unlink /b/TWO.IN"}));
  EXPECT_EQ(fake.fileBytes("/a/ONE"), "new end");
  EXPECT_EQ(changed, (std::vector<std::string>{"/a/ONE", "/b/TWO", "/a/ONE.IN", "/b/TWO.IN"}));
}

// New files are named before the one wait that puts their bytes on the disk: nothing of
// theirs shows under their names until the commit, and a batch that replaces no file waits
// once. Where the file system makes no unnamed files, a new one goes through a temporary.
TEST(StagedFiles, NewFilesAreNamedAtTheCommitWithOneWaitWhenNothingIsReplaced) {
  struct Case {
    const char* what;
    std::vector<bool> fresh;
    bool unnamedFiles;
    std::vector<std::string> puts;  // the calls that put the files in place, in order
  };
  const std::string pid = "4242";
  const Case kCases[] = {
      {"two new",
       {true, true},
       true,
       {"name /a/ /a/ONE", "name /b/ /b/TWO", "syncfs /a", "syncfs /b"}},
      {"a new and an old",
       {true, false},
       true,
       {"syncfs /a", "syncfs /b", "name /a/ /a/ONE", "replace /b/TWO." + pid + ".tmp /b/TWO",
        "syncfs /a", "syncfs /b"}},
      {"two new, no unnamed files",
       {true, true},
       false,
       {"syncfs /a", "syncfs /b", "replace /a/ONE." + pid + ".tmp /a/ONE",
        "replace /b/TWO." + pid + ".tmp /b/TWO", "syncfs /a", "syncfs /b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.addDir("/a");
    fake.addDir("/b");
    if (!c.unnamedFiles) {
      fake.failPath("/a", EOPNOTSUPP, test::FakeCall::open);
      fake.failPath("/b", EOPNOTSUPP, test::FakeCall::open);
    }
    std::vector<StagedFile> files = stageTwo(fake, c.fresh);
    if (c.unnamedFiles) {
      EXPECT_EQ((c.fresh[0] ? Names{"ONE.IN"} : Names{"ONE", "ONE.IN"}), fake.names("/a"));
    }
    const std::size_t staged = fake.callLog().size();
    std::vector<std::string> changed;
    FileFailure failure;
    ASSERT_TRUE(commitStagedFiles(fake, files, changed, failure)) << failure.call;
    std::vector<std::string> puts;
    bool removed = false;
    for (std::size_t at = staged; at < fake.callLog().size(); ++at) {
      const std::string& call = fake.callLog()[at];
      if (call.rfind("name ", 0) == 0 || call.rfind("replace ", 0) == 0 ||
          call.rfind("syncfs ", 0) == 0) {
        EXPECT_FALSE(removed) << call << " after a moved file went";
        puts.push_back(call);
      }
      removed = removed || call.rfind("unlink ", 0) == 0;
    }
    EXPECT_EQ(c.puts, puts);
    EXPECT_EQ("new end", fake.fileBytes("/a/ONE"));
    EXPECT_EQ("new end", fake.fileBytes("/b/TWO"));
    EXPECT_EQ((std::vector<std::string>{"ONE"}), fake.names("/a"));
    EXPECT_EQ((std::vector<std::string>{"TWO"}), fake.names("/b"));
  }
}

TEST(StagedFiles, NoMovedFileGoesWhileItsNewFileIsNotInPlace) {
  for (const std::vector<bool>& fresh :
       {std::vector<bool>{false, false}, std::vector<bool>{true, true},
        std::vector<bool>{true, false}}) {
    int calls = 0;  // of a commit that fails nowhere
    {
      FakePlatform clean;
      std::vector<StagedFile> files = stageTwo(clean, fresh);
      const int before = clean.callCount();
      std::vector<std::string> changed;
      FileFailure failure;
      ASSERT_TRUE(commitStagedFiles(clean, files, changed, failure));
      calls = clean.callCount() - before;
    }
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " of the commit fails, new: " +
                   std::to_string(fresh[0]) + std::to_string(fresh[1]));
      FakePlatform fake;
      fake.addDir("/a");
      fake.addDir("/b");
      std::vector<StagedFile> files = stageTwo(fake, fresh);
      fake.failCall(fake.callCount() + n, EIO);
      std::vector<std::string> changed;
      FileFailure failure;
      EXPECT_FALSE(commitStagedFiles(fake, files, changed, failure));
      EXPECT_EQ(failure.errnoValue, EIO);
      bool renamed = false;
      int at = 0;
      for (const char* path : {"/a/ONE", "/b/TWO"}) {
        const bool isNew = fresh[at++];
        const bool inPlace = fake.hasFile(path) && fake.fileBytes(path) == "new end";
        renamed = renamed || inPlace;
        if (!inPlace) {
          if (isNew) {
            EXPECT_FALSE(fake.hasFile(path));
          } else {
            EXPECT_EQ(fake.fileBytes(path), path == std::string("/a/ONE") ? "old one" : "old two");
          }
          EXPECT_TRUE(fake.hasFile(std::string(path) + ".IN"));
        }
      }
      if (!renamed) {  // failed before the renames: nothing left behind
        EXPECT_EQ(fake.names("/a"), (fresh[0] ? Names{"ONE.IN"} : Names{"ONE", "ONE.IN"}));
        EXPECT_EQ(fake.names("/b"), (fresh[1] ? Names{"TWO.IN"} : Names{"TWO", "TWO.IN"}));
      }
    }
  }
}

TEST(StagedFiles, ATakenTemporaryNameGetsANumber) {
  FakePlatform fake;
  const std::string pid = std::to_string(fake.processId());
  fake.addFile("/a/ONE." + pid + ".tmp", "another's");
  std::string temporary;
  int handle = -1;
  FileFailure failure;
  ASSERT_TRUE(createTemporaryBeside(fake, "/a/ONE", temporary, handle, failure));
  EXPECT_EQ(temporary, "/a/ONE." + pid + "-1.tmp");
  EXPECT_EQ(fake.fileBytes("/a/ONE." + pid + ".tmp"), "another's");
}

}  // namespace
}  // namespace netbaler
