// The one order staged files are put in place by: every temporary closed and on the disk
// before any rename, every rename on the disk before a moved file goes, and whichever call
// fails, no moved file gone while its new file is not in place.
#include "platform/staged_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

// Two files in two directories, each with its temporary written but for its closing bytes
// and a file moved into it; the call log starts after the staging.
std::vector<StagedFile> stageTwo(FakePlatform& fake) {
  fake.addFile("/a/ONE", "old one");
  fake.addFile("/b/TWO", "old two");
  fake.addFile("/a/ONE.IN", "in one");
  fake.addFile("/b/TWO.IN", "in two");
  std::vector<StagedFile> files;
  for (const char* path : {"/a/ONE", "/b/TWO"}) {
    StagedFile staged;
    staged.path = path;
    FileFailure failure;
    EXPECT_TRUE(createTemporaryBeside(fake, path, staged.temporary, staged.handle, failure));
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

TEST(StagedFiles, NoMovedFileGoesWhileItsNewFileIsNotInPlace) {
  for (int n = 1; n <= 14; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of the commit fails");
    FakePlatform fake;
    std::vector<StagedFile> files = stageTwo(fake);
    fake.failCall(fake.callCount() + n, EIO);
    std::vector<std::string> changed;
    FileFailure failure;
    EXPECT_FALSE(commitStagedFiles(fake, files, changed, failure));
    EXPECT_EQ(failure.errnoValue, EIO);
    bool renamed = false;
    for (const char* path : {"/a/ONE", "/b/TWO"}) {
      const bool inPlace = fake.fileBytes(path) == "new end";
      renamed = renamed || inPlace;
      if (!inPlace) {
        EXPECT_EQ(fake.fileBytes(path), path == std::string("/a/ONE") ? "old one" : "old two");
        EXPECT_TRUE(fake.hasFile(std::string(path) + ".IN"));
      }
    }
    if (!renamed) {  // failed before the renames: nothing left behind
      EXPECT_EQ(fake.names("/a"), (std::vector<std::string>{"ONE", "ONE.IN"}));
      EXPECT_EQ(fake.names("/b"), (std::vector<std::string>{"TWO", "TWO.IN"}));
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
