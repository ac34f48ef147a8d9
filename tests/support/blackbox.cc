#include "support/blackbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace netbaler::test {

namespace fs = std::filesystem;

TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "netbaler-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  root_ = pattern;
}

TempTree::~TempTree() {
  if (std::getenv("NETBALER_KEEP_TEMP") == nullptr) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
}

void TempTree::write(const std::string& relative, const std::string& bytes) const {
  fs::path file = path(relative);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    ADD_FAILURE() << "cannot write " << file;
  }
}

void TempTree::makeDir(const std::string& relative) const {
  fs::create_directories(path(relative));
}

bool TempTree::exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path(relative), ignored));
}

std::string TempTree::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path(relative);
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> TempTree::list(const std::string& relative) const {
  std::vector<std::string> names;
  fs::path dir = relative.empty() ? fs::path(root_) : fs::path(path(relative));
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    // The outbound's lock file is there after every run; the tests of the lock look at it.
    if (entry.path().filename() != "NETBALER.LCK") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::vector<std::string> environmentFor(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) {
      vars[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const std::string& name : options.unsetEnv) {
    vars.erase(name);
  }
  for (const auto& [name, value] : options.env) {
    vars[name] = value;
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : vars) {
    result.push_back(name + "=" + value);
  }
  return result;
}

// Reads both pipes until the child has closed them.
void drain(int outFd, int errFd, RunResult& result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char chunk[4096];
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// A pseudo-terminal `columns` wide and `rows` high: ends[0] the side this process reads, ends[1]
// the terminal the program writes to. Its output processing is off, so what arrives is what the
// program wrote (no LF turned into CR LF on the way).
bool openTerminal(int columns, int rows, int ends[2]) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    return false;
  }
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (terminal < 0 || ::tcgetattr(terminal, &settings) != 0) {
    return false;
  }
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (::tcsetattr(terminal, TCSANOW, &settings) != 0 || ::ioctl(terminal, TIOCSWINSZ, &size) != 0) {
    return false;
  }
  ends[0] = master;
  ends[1] = terminal;
  return true;
}

// libfaketime keeps a semaphore and a page of shared memory named after the process it is
// loaded into (its children share them). A run ended by a signal, and some that end of
// themselves, leave them in /dev/shm, and a later process of the same pid that finds half
// such a pair is stopped by the library. So the program starts as a shell that removes what
// a dead process of its pid left and then becomes the program with the library preloaded;
// what the run leaves is removed here while its pid is still held.
const char kClockLauncher[] =
    "rm -f /dev/shm/faketime_shm_$$ /dev/shm/sem.faketime_sem_$$; "
    "export LD_PRELOAD=\"$NETBALER_TEST_PRELOAD\"; exec \"$@\"";

void removeClockSharedMemory(pid_t child) {
  const std::string pid = std::to_string(child);
  ::unlink(("/dev/shm/sem.faketime_sem_" + pid).c_str());
  ::unlink(("/dev/shm/faketime_shm_" + pid).c_str());
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  std::vector<std::string> argv;
  if (options.timeoutSeconds > 0) {
    argv = {"timeout", "-s", "KILL", std::to_string(options.timeoutSeconds)};
  }
  RunOptions withFakeTime = options;
  if (!options.fakeTime.empty()) {
    std::string library = frozenClockLibrary();
    if (library.empty()) {
      ADD_FAILURE() << "a frozen clock needs libfaketime: the test must skip without it";
      return {};
    }
    // A time without "@" stands still: the library needs nothing from the faketime wrapper
    // (whose shared semaphores fail for a reused pid). It goes ahead of a sanitizer build's
    // runtime, which must be told to accept that.
    argv.insert(argv.end(), {"/bin/sh", "-c", kClockLauncher, "sh"});
    withFakeTime.unsetEnv.push_back("LD_PRELOAD");
    withFakeTime.env.erase("LD_PRELOAD");
    withFakeTime.env["NETBALER_TEST_PRELOAD"] = library;
    withFakeTime.env["FAKETIME"] = options.fakeTime;
    withFakeTime.env.emplace("ASAN_OPTIONS", "verify_asan_link_order=0");
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environmentFor(withFakeTime);

  int outPipe[2], errPipe[2];
  bool opened = options.terminalColumns > 0
                    ? openTerminal(options.terminalColumns, options.terminalRows, outPipe)
                    : ::pipe2(outPipe, O_CLOEXEC) == 0;
  if (!opened || ::pipe2(errPipe, O_CLOEXEC) < 0) {
    ADD_FAILURE() << "pipe or terminal failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  }
  std::vector<char*> argvPointers, envPointers;
  for (std::string& arg : argv) {
    argvPointers.push_back(arg.data());
  }
  argvPointers.push_back(nullptr);
  for (std::string& var : env) {
    envPointers.push_back(var.data());
  }
  envPointers.push_back(nullptr);

  // A session of its own: no controlling terminal. The program is started itself, not
  // through setsid(1), so that libfaketime is loaded only into the program.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  RunResult result;
  pid_t child;
  int error = ::posix_spawnp(&child, argvPointers[0], &actions, &attributes, argvPointers.data(),
                             envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  drain(outPipe[0], errPipe[0], result);
  if (!options.fakeTime.empty()) {
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    removeClockSharedMemory(child);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runNetbaler(const TempTree& tree, const std::vector<std::string>& args,
                      RunOptions options) {
  if (options.cwd.empty()) {
    options.cwd = tree.root();
  }
  if (options.env.count("COMSPEC") == 0) {
    options.unsetEnv.push_back("COMSPEC");
  }
  return runProgram(netbalerBinary(), args, options);
}

std::string netbalerBinary() {
  return NETBALER_BINARY;
}
std::string buildDirectory() {
  return NETBALER_BUILD_DIR;
}
std::string sourceDirectory() {
  return NETBALER_SOURCE_DIR;
}

std::string frozenClockLibrary() {
  if (const char* chosen = std::getenv("NETBALER_TEST_LIBFAKETIME")) {
    return ::access(chosen, R_OK) == 0 ? chosen : "";
  }
  // Debian keeps it in the directory of this build's multiarch triplet
  // (/usr/lib/x86_64-linux-gnu/faketime); a build from source under /usr/local/lib.
  const std::string kCandidates[] = {
      "/usr/lib/" NETBALER_MULTIARCH "/faketime/libfaketime.so.1",
      "/usr/lib/faketime/libfaketime.so.1",
      "/usr/local/lib/faketime/libfaketime.so.1",
  };
  for (const std::string& candidate : kCandidates) {
    if (::access(candidate.c_str(), R_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

std::string missingToolText(const std::string& tool) {
  // lsar comes with unar, bsdtar with libarchive-tools, 7z with p7zip-full, the library with
  // the faketime package's wrapper.
  const std::string package = tool == "lsar"     ? "unar"
                              : tool == "bsdtar" ? "libarchive-tools"
                              : tool == "7z"     ? "p7zip-full"
                                                 : tool;
  return tool + " is not installed (apt-get install " + package + ")";
}

void FrozenClockTest::SetUp() {
  if (frozenClockLibrary().empty()) {
    GTEST_SKIP() << missingToolText("faketime");
  }
}

}  // namespace netbaler::test
