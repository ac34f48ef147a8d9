#include "platform/posix_platform.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

TEST(PosixPlatform, ProgramOutcomes) {
  PosixPlatform platform;
  ProgramOutcome exited = platform.runProgram("/bin/sh", {"sh", "-c", "exit 3"});
  EXPECT_TRUE(exited.started);
  EXPECT_FALSE(exited.signalled);
  EXPECT_EQ(3, exited.exitCode);

  ProgramOutcome killed = platform.runProgram("/bin/sh", {"sh", "-c", "kill -9 $$"});
  EXPECT_TRUE(killed.started);
  EXPECT_TRUE(killed.signalled);
  EXPECT_EQ(9, killed.signal);

  ProgramOutcome missing = platform.runProgram("/nonexistent/pkpak", {"pkpak"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(ENOENT, missing.startErrno);

  // Standard input is /dev/null: a program reading it ends at once.
  EXPECT_EQ(0, platform.runProgram("/bin/sh", {"sh", "-c", "read line; test $? -ne 0"}).exitCode);
}

// A parent that ignores SIGCHLD (which a process inherits across exec) gets its children
// reaped for it: how the program ended is not known, and the outcome says so rather than
// passing for an exit or a signal.
TEST(PosixPlatform, AChildThatCannotBeWaitedForIsLost) {
  PosixPlatform platform;
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, ::sigaction(SIGCHLD, &ignore, &saved));
  ProgramOutcome outcome = platform.runProgram("/bin/sh", {"sh", "-c", "exit 0"});
  ::sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_TRUE(outcome.started);
  EXPECT_TRUE(outcome.lost);
  EXPECT_EQ(ECHILD, outcome.waitErrno);
  EXPECT_FALSE(outcome.signalled);
}

// A child that waits for its end under `name` (the test program's own name when empty), or
// ends at once and is left unwaited for: a zombie.
pid_t startChild(const char* name, bool zombie) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (zombie) {
      ::_exit(0);
    }
    if (name[0] != '\0') {
      ::prctl(PR_SET_NAME, name);
    }
    ::pause();
    ::_exit(0);
  }
  return pid;
}

// What /proc says of a process once it is as the test wants it: its name, or its state.
bool waitForProc(pid_t pid, const std::string& file, const std::string& wanted) {
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(wanted) != std::string::npos) {
      return true;
    }
    ::usleep(10000);
  }
  return false;
}

// A busy flag's pid counts only while it runs netbaler: a zombie, or the number taken by
// another program, is gone.
TEST(PosixPlatform, OnlyALiveNetbalerCountsAsRunning) {
  PosixPlatform platform;
  pid_t ours = startChild("netbaler", false);
  pid_t other = startChild("", false);
  pid_t zombie = startChild("", true);
  ASSERT_GT(ours, 0);
  ASSERT_GT(other, 0);
  ASSERT_GT(zombie, 0);
  ASSERT_TRUE(waitForProc(ours, "comm", "netbaler\n"));
  ASSERT_TRUE(waitForProc(zombie, "stat", ") Z "));
  EXPECT_TRUE(platform.netbalerRunning(ours));
  EXPECT_FALSE(platform.netbalerRunning(other));
  EXPECT_FALSE(platform.netbalerRunning(zombie));
  // A process keeps its start; a process that is gone has none.
  const std::uint64_t started = platform.processStarted(::getpid());
  EXPECT_NE(0u, started);
  EXPECT_EQ(started, platform.processStarted(::getpid()));
  EXPECT_NE(0u, platform.processStarted(ours));
  for (pid_t pid : {ours, other, zombie}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_FALSE(platform.netbalerRunning(ours));
  EXPECT_FALSE(platform.netbalerRunning(0));
  EXPECT_EQ(0u, platform.processStarted(ours));
}

TEST(PosixPlatform, OpenFilesAreNotInheritedByPrograms) {
  char directory[] = "/tmp/netbaler-cloexec-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(directory));
  PosixPlatform platform;
  int handle = -1;
  const std::string log = std::string(directory) + "/NETBALER.LOG";
  ASSERT_EQ(0, platform.openFile(log, OpenMode::readWriteCreate, handle));
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(handle);
  EXPECT_EQ(1, platform.runProgram("/bin/sh", {"sh", "-c", probe}).exitCode);
  EXPECT_EQ(0, platform.closeFile(handle));
  std::filesystem::remove_all(directory);
}

// Console lines go to a pipe whose reader may be gone (netbaler ... | head): the write
// fails and the run goes on to its end, while a started program keeps the usual SIGPIPE.
TEST(PosixPlatform, AWriteToAPipeWithoutReaderFailsQuietly) {
  std::signal(SIGPIPE, SIG_DFL);
  PosixPlatform platform;
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  ::close(ends[0]);
  EXPECT_EQ(EPIPE, platform.writeFile(ends[1], "x", 1));
  ::close(ends[1]);
  ProgramOutcome child = platform.runProgram("/bin/sh", {"sh", "-c", "kill -PIPE $$"});
  EXPECT_TRUE(child.signalled);
  EXPECT_EQ(SIGPIPE, child.signal);
}

// Started with standard output closed (netbaler ... >&-), the first file opened would take
// its number, and the console lines would land in that file (NETBALER.LOG twice over).
TEST(PosixPlatform, ClosedStandardStreamsAreReopenedOnDevNull) {
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ::close(STDOUT_FILENO);
  PosixPlatform platform;
  struct stat streamInfo {};
  bool reopened = ::fstat(STDOUT_FILENO, &streamInfo) == 0;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  struct stat devNull {};
  ASSERT_EQ(0, ::stat("/dev/null", &devNull));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(devNull.st_rdev, streamInfo.st_rdev);
}

// Standard output that is no terminal takes the lines in chunks; whatever shares its file
// (standard error, a program started) still comes after the lines written before it.
TEST(PosixPlatform, LinesHeldBackForAPipeKeepTheirOrder) {
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = ::dup(STDOUT_FILENO);
  int savedErr = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  {
    PosixPlatform platform;
    platform.writeStdout("one\n");
    platform.writeStdout("two\n");
    platform.writeStderr("three\n");
    platform.writeStdout("four\n");
    platform.runProgram("/bin/sh", {"sh", "-c", "echo five"});
    platform.writeStdout("six\n");
  }
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  EXPECT_EQ("one\ntwo\nthree\nfour\nfive\nsix\n", got);
}

TEST(PosixPlatform, EnvironmentAndExecutables) {
  PosixPlatform platform;
  ::setenv("NETBALER_TEST_EMPTY", "", 1);
  bool isSet = false;
  EXPECT_EQ("", platform.environment("NETBALER_TEST_EMPTY", &isSet));
  EXPECT_TRUE(isSet);
  ::unsetenv("NETBALER_TEST_EMPTY");
  EXPECT_EQ("", platform.environment("NETBALER_TEST_EMPTY", &isSet));
  EXPECT_FALSE(isSet);
  EXPECT_TRUE(platform.isExecutable("/bin/sh"));
  EXPECT_FALSE(platform.isExecutable("/bin"));
  EXPECT_FALSE(platform.isExecutable("/etc/passwd"));
  EXPECT_EQ(::getpid(), platform.processId());
  EXPECT_TRUE(std::filesystem::exists(platform.executableDirectory() + "/platform_tests"));
}

TEST(FakePlatform, ScriptedProgramsActOnTheTree) {
  test::FakePlatform platform;
  platform.setProgram("/bin/pkpak", [](test::FakePlatform& fake, const auto& argv) {
    fake.addFile(argv[1], "archive");
    return argv.size() > 2 ? -9 : 0;
  });
  EXPECT_TRUE(platform.isExecutable("/bin/pkpak"));
  ProgramOutcome packed = platform.runProgram("/bin/pkpak", {"pkpak", "/out/A.WE1"});
  EXPECT_TRUE(packed.started);
  EXPECT_EQ(0, packed.exitCode);
  EXPECT_EQ("archive", platform.fileBytes("/out/A.WE1"));
  ProgramOutcome killed = platform.runProgram("/bin/pkpak", {"pkpak", "/out/B.WE1", "x"});
  EXPECT_TRUE(killed.signalled);
  EXPECT_EQ(9, killed.signal);
  ProgramOutcome missing = platform.runProgram("/bin/arca", {"arca"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(ENOENT, missing.startErrno);
  ASSERT_EQ(3u, platform.runs().size());
  EXPECT_EQ("/out/B.WE1", platform.runs()[1].argv[1]);
}

TEST(FakePlatform, FailCallCountsEveryFailableCall) {
  test::FakePlatform platform;
  platform.failCall(3, ENOSPC);
  int handle = -1;
  ASSERT_EQ(0, platform.openFile("/run/A.LOG", OpenMode::writeTruncate, handle));
  EXPECT_EQ(0, platform.writeFile(handle, "a", 1));
  EXPECT_EQ(ENOSPC, platform.writeFile(handle, "b", 1));
  EXPECT_EQ(0, platform.closeFile(handle));
  EXPECT_EQ(4, platform.callCount());
  EXPECT_EQ("a", platform.fileBytes("/run/A.LOG"));
  EXPECT_EQ("write /run/A.LOG = No space left on device", platform.callLog()[2]);
}

// Every call of the seam can fail in the fake, so a test can show what the run does when it
// does: the reads and the program start as well as the calls that change the disk.
TEST(FakePlatform, EveryKindOfCallCanBeMadeToFail) {
  struct Case {
    test::FakeCall call;
    std::function<int(test::FakePlatform&)> make;
  };
  const Case kCases[] = {
      {test::FakeCall::stat,
       [](test::FakePlatform& p) {
         PathInfo info;
         return p.statPath("/run/D", info);
       }},
      {test::FakeCall::list,
       [](test::FakePlatform& p) {
         std::vector<DirEntry> entries;
         return p.listDirectory("/run/D", entries);
       }},
      {test::FakeCall::stamp,
       [](test::FakePlatform& p) {
         DirectoryStamp stamp;
         return p.directoryStamp("/run/D", stamp);
       }},
      {test::FakeCall::sync, [](test::FakePlatform& p) { return p.syncDirectory("/run/D"); }},
      {test::FakeCall::spawn,
       [](test::FakePlatform& p) { return p.runProgram("/run/D", {"D"}).startErrno; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    test::FakePlatform platform;
    platform.addDir("/run/D");
    platform.failPath("/run/D", EIO, c.call);
    EXPECT_EQ(EIO, c.make(platform));
    EXPECT_EQ(1, platform.callCount());
  }
}

}  // namespace
}  // namespace netbaler
