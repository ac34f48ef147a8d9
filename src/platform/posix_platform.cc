#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

extern char** environ;

namespace netbaler {

namespace {

// Calls `call` again for as long as a signal interrupts it; returns its last result.
template <typename Call>
auto retryingInterrupts(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

int errnoOf(int result) {
  return result < 0 ? errno : 0;
}

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::read:
      return O_RDONLY;
    case OpenMode::writeTruncate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::readWriteCreate:
      return O_RDWR | O_CREAT;
    case OpenMode::createExclusive:
      return O_WRONLY | O_CREAT | O_EXCL;
    case OpenMode::readPlain:
      // Not blocking: a FIFO opened for reading would wait for a writer forever.
      return O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenMode::readPlainFollowing:
      return O_RDONLY | O_NONBLOCK;
    case OpenMode::ownFile:
      return O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
    case OpenMode::appendPlain:
      return O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
  }
  return O_RDONLY;
}

EntryType entryTypeOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return EntryType::directory;
  }
  if (S_ISLNK(mode)) {
    return EntryType::symlink;
  }
  if (S_ISFIFO(mode)) {
    return EntryType::fifo;
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return EntryType::device;
  }
  if (S_ISSOCK(mode)) {
    return EntryType::socket;
  }
  return EntryType::regular;
}

// The type a directory entry gives, or nothing (DT_UNKNOWN) when it does not say.
bool entryTypeOfDirent(unsigned char direntType, EntryType& type) {
  switch (direntType) {
    case DT_REG:
      type = EntryType::regular;
      return true;
    case DT_DIR:
      type = EntryType::directory;
      return true;
    case DT_LNK:
      type = EntryType::symlink;
      return true;
    case DT_FIFO:
      type = EntryType::fifo;
      return true;
    case DT_CHR:
    case DT_BLK:
      type = EntryType::device;
      return true;
    case DT_SOCK:
      type = EntryType::socket;
      return true;
    default:
      return false;
  }
}

LocalTime localTimeOf(time_t seconds) {
  struct tm local;
  ::localtime_r(&seconds, &local);
  LocalTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  return time;
}

}  // namespace

PosixPlatform::PosixPlatform(const char* argv0) : argv0_(argv0 ? argv0 : "") {
  // A standard stream closed by whoever started us is opened on /dev/null, so that no file
  // the run opens takes its number: console lines must never land in NETBALER.LOG.
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
      int opened = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != stream) {
        ::dup2(opened, stream);
        ::close(opened);
      }
    }
  }
  // Writing to the console never fails the run: a console piped to a reader that has gone
  // (netbaler ... | head) gets EPIPE, which the console output ignores, instead of a signal
  // that would end the run halfway, exit status and error trap included.
  std::signal(SIGPIPE, SIG_IGN);
}

PosixPlatform::~PosixPlatform() {
  flushStdout();
}

namespace {

// open(2) in `mode`, and for a read or a file of the run's own the type of what was opened
// checked on the open file; `opened` is what fstat said of it then (for the other modes it
// is left as it was).
int openChecked(const std::string& hostPath, OpenMode mode, int& handle, struct stat& opened) {
  const mode_t created = mode == OpenMode::ownFile ? 0600 : 0666;
  int fd = retryingInterrupts(
      [&] { return ::open(hostPath.c_str(), openFlags(mode) | O_CLOEXEC, created); });
  if (fd < 0) {
    return errno;
  }
  // Opened for writing, a directory fails with EISDIR already, and a name created with
  // O_EXCL is a new plain file: only a read, or a file of the run's own, asks what was opened.
  const bool plainOnly = mode == OpenMode::readPlain || mode == OpenMode::readPlainFollowing ||
                         mode == OpenMode::ownFile || mode == OpenMode::appendPlain;
  if (mode == OpenMode::read || plainOnly) {
    if (::fstat(fd, &opened) < 0) {
      int error = errno;
      ::close(fd);
      return error;
    }
    if (S_ISDIR(opened.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    if (plainOnly && !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return ENXIO;
    }
  }
  handle = fd;
  return 0;
}

}  // namespace

int PosixPlatform::openFile(const std::string& hostPath, OpenMode mode, int& handle) {
  struct stat opened;
  return openChecked(hostPath, mode, handle, opened);
}

int PosixPlatform::readFile(int handle, char* buffer, std::size_t count, std::size_t& got) {
  ssize_t n = retryingInterrupts([&] { return ::read(handle, buffer, count); });
  if (n < 0) {
    return errno;
  }
  got = static_cast<std::size_t>(n);
  return 0;
}

int PosixPlatform::writeFile(int handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(handle, bytes, count);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixPlatform::seekFile(int handle, std::uint64_t offset) {
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int PosixPlatform::truncateFile(int handle, std::uint64_t length) {
  return errnoOf(
      retryingInterrupts([&] { return ::ftruncate(handle, static_cast<off_t>(length)); }));
}

int PosixPlatform::closeFile(int handle) {
  // A close interrupted by a signal has released the descriptor all the same on Linux.
  int result = ::close(handle);
  return result < 0 && errno != EINTR ? errno : 0;
}

int PosixPlatform::changeOwner(int handle, std::uint32_t owner, std::uint32_t group) {
  return errnoOf(retryingInterrupts(
      [&] { return ::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)); }));
}

int PosixPlatform::changeMode(int handle, std::uint32_t permissions) {
  return errnoOf(
      retryingInterrupts([&] { return ::fchmod(handle, static_cast<mode_t>(permissions)); }));
}

int PosixPlatform::syncFile(int handle) {
  return errnoOf(retryingInterrupts([&] { return ::fsync(handle); }));
}

int PosixPlatform::syncFileData(int handle) {
  return errnoOf(retryingInterrupts([&] { return ::fdatasync(handle); }));
}

int PosixPlatform::syncDirectory(const std::string& hostDir) {
  int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  int error = syncFile(fd);
  ::close(fd);
  return error;
}

int PosixPlatform::syncFileSystem(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  int error = errnoOf(::syncfs(fd));
  ::close(fd);
  return error;
}

int PosixPlatform::unlinkFile(const std::string& hostPath) {
  return errnoOf(::unlink(hostPath.c_str()));
}

int PosixPlatform::renameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  long result = ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                          1 /* RENAME_NOREPLACE */);
  if (result == 0) {
    return 0;
  }
  if (errno != ENOSYS && errno != EINVAL) {
    return errno;
  }
#endif
  // Where the file system has no such rename: a hard link fails on an existing target.
  if (::link(from.c_str(), to.c_str()) < 0) {
    return errno;
  }
  if (::unlink(from.c_str()) < 0) {
    int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

int PosixPlatform::renameReplace(const std::string& from, const std::string& to) {
  return errnoOf(::rename(from.c_str(), to.c_str()));
}

int PosixPlatform::linkFile(const std::string& from, const std::string& to) {
  return errnoOf(::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0));
}

int PosixPlatform::createUnnamedFile(const std::string& hostDir, int& handle) {
#ifdef O_TMPFILE
  // The name is given through /proc/self/fd (linkat with AT_EMPTY_PATH wants a privilege a
  // run seldom has): without it a file made now could never be named.
  if (!namesUnnamedFiles_) {
    namesUnnamedFiles_ = ::access("/proc/self/fd", X_OK) == 0;
  }
  if (!*namesUnnamedFiles_) {
    return EOPNOTSUPP;
  }
  int fd = retryingInterrupts(
      [&] { return ::open(hostDir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
  if (fd < 0) {
    // A kernel without unnamed files takes the flags for a directory opened for writing.
    return errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
  }
  handle = fd;
  return 0;
#else
  (void)hostDir;
  (void)handle;
  return EOPNOTSUPP;
#endif
}

int PosixPlatform::nameUnnamedFile(int handle, const std::string& hostPath) {
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  return errnoOf(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW));
}

namespace {

// What stat says of the file itself (a link followed), apart from its type.
void fillFollowed(const struct stat& result, PathInfo& info) {
  info.isRegular = S_ISREG(result.st_mode);
  info.isDirectory = S_ISDIR(result.st_mode);
  info.size = static_cast<std::uint64_t>(result.st_size);
  info.device = static_cast<std::uint64_t>(result.st_dev);
  info.inode = static_cast<std::uint64_t>(result.st_ino);
  info.permissions = static_cast<std::uint32_t>(result.st_mode & 07777);
  info.owner = static_cast<std::uint32_t>(result.st_uid);
  info.group = static_cast<std::uint32_t>(result.st_gid);
  info.modified = localTimeOf(result.st_mtime);
  info.mtimeNs =
      static_cast<std::int64_t>(result.st_mtim.tv_sec) * 1000000000 + result.st_mtim.tv_nsec;
  info.links = static_cast<std::uint64_t>(result.st_nlink);
}

}  // namespace

int PosixPlatform::statPath(const std::string& hostPath, PathInfo& info) {
  struct stat result;
  if (::lstat(hostPath.c_str(), &result) < 0) {
    return errno;
  }
  info.type = entryTypeOf(result.st_mode);
  if (info.type == EntryType::symlink && ::stat(hostPath.c_str(), &result) < 0) {
    // A link to nothing: there, but neither a file nor a directory.
    info.isRegular = info.isDirectory = false;
    info.size = 0;
    info.device = static_cast<std::uint64_t>(result.st_dev);
    info.inode = static_cast<std::uint64_t>(result.st_ino);
    return 0;
  }
  fillFollowed(result, info);
  return 0;
}

int PosixPlatform::statFile(int handle, PathInfo& info) {
  struct stat result;
  if (::fstat(handle, &result) < 0) {
    return errno;
  }
  info = PathInfo();
  info.type = entryTypeOf(result.st_mode);
  fillFollowed(result, info);
  return 0;
}

int PosixPlatform::openToRead(const std::string& hostPath, OpenMode mode, int& handle,
                              PathInfo& info) {
  if (mode != OpenMode::read && mode != OpenMode::readPlain &&
      mode != OpenMode::readPlainFollowing) {
    return EINVAL;
  }
  struct stat opened;
  if (int error = openChecked(hostPath, mode, handle, opened)) {
    return error;
  }
  info = PathInfo();
  info.type = entryTypeOf(opened.st_mode);
  fillFollowed(opened, info);
  return 0;
}

int PosixPlatform::directoryStamp(const std::string& hostDir, DirectoryStamp& stamp) {
  // The statx system call itself, not the library's stat: a clock faked for tests by a
  // preloaded library rewrites the times stat() reports (all alike), and a change of the
  // directory would go unseen.
  struct statx result;
  long failed = retryingInterrupts([&] {
    return ::syscall(SYS_statx, AT_FDCWD, hostDir.c_str(), 0,
                     STATX_TYPE | STATX_INO | STATX_MTIME | STATX_SIZE, &result);
  });
  if (failed < 0) {
    return errno;
  }
  if (!S_ISDIR(result.stx_mode)) {
    return ENOTDIR;
  }
  stamp.inode = result.stx_ino;
  stamp.size = result.stx_size;
  stamp.mtimeNs =
      static_cast<std::int64_t>(result.stx_mtime.tv_sec) * 1000000000 + result.stx_mtime.tv_nsec;
  return 0;
}

int PosixPlatform::listDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) {
  entries.clear();
  int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    DirEntry item;
    item.name = name;
    struct stat info;
    // Stat only where the directory does not say what the entry is, or it is a link.
    if (!entryTypeOfDirent(entry->d_type, item.type) &&
        ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      item.type = entryTypeOf(info.st_mode);
    }
    if (item.type == EntryType::symlink) {
      if (::fstatat(fd, entry->d_name, &info, 0) == 0) {
        item.isRegular = S_ISREG(info.st_mode);
        item.isDirectory = S_ISDIR(info.st_mode);
      }
    } else {
      item.isRegular = item.type == EntryType::regular;
      item.isDirectory = item.type == EntryType::directory;
    }
    entries.push_back(std::move(item));
  }
  ::closedir(dir);
  return error;
}

// Read once: every relative path of a run is resolved from it, and nothing changes it.
std::string PosixPlatform::currentDirectory() {
  if (currentDirectory_.empty()) {
    char path[PATH_MAX];
    currentDirectory_ = ::getcwd(path, sizeof path) != nullptr ? path : "/";
  }
  return currentDirectory_;
}

// Read once, like the current directory: nothing in a run changes the umask.
std::uint32_t PosixPlatform::newFilePermissions() {
  if (!newFilePermissions_) {
    // The umask can only be read by setting it: set back at once.
    mode_t mask = ::umask(022);
    ::umask(mask);
    newFilePermissions_ = 0666 & ~static_cast<std::uint32_t>(mask);
  }
  return *newFilePermissions_;
}

bool PosixPlatform::isExecutable(const std::string& hostPath) {
  struct stat info;
  return ::stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(hostPath.c_str(), X_OK) == 0;
}

LocalTime PosixPlatform::now() {
  timespec clock;
  ::clock_gettime(CLOCK_REALTIME, &clock);
  // Rounded to the nearest second, as the clock texts are.
  return localTimeOf(clock.tv_sec + (clock.tv_nsec >= 500000000L ? 1 : 0));
}

namespace {

// Enough of a run's lines for one write, and the longest they wait for one.
constexpr std::size_t kStdoutChunk = 16384;
constexpr std::int64_t kStdoutWaitNs = 200'000'000;

std::int64_t monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void PosixPlatform::writeStdout(std::string_view bytes) {
  if (stdoutIsTerminal_ < 0) {
    stdoutIsTerminal_ = ::isatty(STDOUT_FILENO) == 1 ? 1 : 0;
  }
  // A person at a terminal sees each line as it comes.
  if (stdoutIsTerminal_ == 1) {
    writeFile(STDOUT_FILENO, bytes.data(), bytes.size());
    return;
  }
  std::int64_t now = monotonicNs();
  if (stdoutPending_.empty()) {
    stdoutPendingSinceNs_ = now;
  }
  stdoutPending_ += bytes;
  if (stdoutPending_.size() >= kStdoutChunk || now - stdoutPendingSinceNs_ >= kStdoutWaitNs) {
    flushStdout();
  }
}

void PosixPlatform::flushStdout() {
  if (!stdoutPending_.empty()) {
    writeFile(STDOUT_FILENO, stdoutPending_.data(), stdoutPending_.size());
    stdoutPending_.clear();
  }
}

void PosixPlatform::writeStderr(std::string_view bytes) {
  flushStdout();  // one file may take both: the lines keep their order
  writeFile(STDERR_FILENO, bytes.data(), bytes.size());
}

Screen& PosixPlatform::screen() {
  if (!screen_) {
    // The screens go where the run's lines go: a terminal only when standard output is one.
    ScreenSettings settings;
    settings.isTerminal = ::isatty(STDOUT_FILENO) == 1;
    settings.term = environment("TERM", nullptr);
    settings.noColour = !environment("NO_COLOR", nullptr).empty();
    screen_ = makeConsoleScreen(*this, STDOUT_FILENO, settings);
  }
  return *screen_;
}

ProgramOutcome PosixPlatform::runProgram(const std::string& program,
                                         const std::vector<std::string>& argv) {
  flushStdout();  // the program writes to our standard output after our lines
  ProgramOutcome outcome;
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  // Each of these can fail (ENOMEM): a program started without its /dev/null or its
  // SIGPIPE would run other than the caller asked, so it is not started at all.
  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0) {
    outcome.startErrno = error;
    return outcome;
  }
  posix_spawnattr_t attributes;
  error = posix_spawnattr_init(&attributes);
  if (error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    outcome.startErrno = error;
    return outcome;
  }
  // The program gets the usual SIGPIPE back, which this process ignores.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0) {
    error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  }
  if (error == 0) {
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  pid_t child = 0;
  if (error == 0) {
    std::fflush(stdout);
    error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    outcome.startErrno = error;
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      outcome.lost = true;
      outcome.waitErrno = errno;
      return outcome;
    }
  }
  if (WIFSIGNALED(status)) {
    outcome.signalled = true;
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.exitCode = WEXITSTATUS(status);
  }
  return outcome;
}

std::string PosixPlatform::environment(const char* name, bool* isSet) {
  const char* value = std::getenv(name);
  if (isSet != nullptr) {
    *isSet = value != nullptr;
  }
  return value ? value : "";
}

int PosixPlatform::processId() {
  // Asked for each busy flag and temporary; the process never forks without exec.
  static const int pid = static_cast<int>(::getpid());
  return pid;
}

std::uint32_t PosixPlatform::userId() {
  return static_cast<std::uint32_t>(::geteuid());
}

namespace {

// The first line of a file of /proc, or nothing when it cannot be read.
std::optional<std::string> procLine(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  char buffer[512];
  ssize_t n = retryingInterrupts([&] { return ::read(fd, buffer, sizeof buffer); });
  ::close(fd);
  if (n < 0) {
    return std::nullopt;
  }
  std::string line(buffer, static_cast<std::size_t>(n));
  return line.substr(0, line.find('\n'));
}

}  // namespace

bool PosixPlatform::processRunning(int pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool PosixPlatform::netbalerRunning(int pid) {
  if (!processRunning(pid)) {
    return false;
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses itself.
  if (std::optional<std::string> stat = procLine(proc + "/stat")) {
    std::size_t close = stat->rfind(')');
    if (close != std::string::npos && close + 2 < stat->size() &&
        ((*stat)[close + 2] == 'Z' || (*stat)[close + 2] == 'X')) {
      return false;
    }
  }
  std::optional<std::string> name = procLine(proc + "/comm");
  return !name || *name == "netbaler";
}

std::uint64_t PosixPlatform::processStarted(int pid) {
  // The start in ticks since boot (the 22nd field of /proc/<pid>/stat) and the boot's time
  // (the btime line of /proc/stat): a process after a reboot gets another count.
  std::optional<std::string> stat = procLine("/proc/" + std::to_string(pid) + "/stat");
  if (pid <= 0 || !stat) {
    return 0;
  }
  std::size_t close = stat->rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  static const std::uint64_t bootSeconds = [] {
    std::ifstream proc("/proc/stat");
    std::string word;
    std::uint64_t seconds = 0;
    while (proc >> word && word != "btime") {
    }
    proc >> seconds;
    return seconds;
  }();
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
  if (!fields || end == field.c_str() || *end != '\0' || bootSeconds == 0 || ticksPerSecond <= 0) {
    return 0;
  }
  return bootSeconds * static_cast<std::uint64_t>(ticksPerSecond) + ticks;
}

int PosixPlatform::lockFile(const std::string& hostPath, int waitSeconds, int& handle) {
  // Neither a link followed nor a FIFO waited on: another user may have put one there.
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    return errno;
  }
  struct stat info;
  if (int notPlain = ::fstat(fd, &info) < 0 ? errno : S_ISREG(info.st_mode) ? 0 : ENXIO) {
    ::close(fd);
    return notPlain;
  }
  for (int tries = waitSeconds * 10;; --tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle = fd;
      return 0;
    }
    int error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || tries <= 0) {
      ::close(fd);
      return error;
    }
    ::usleep(100000);
  }
}

std::string PosixPlatform::executableDirectory() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe;
  if (n > 0) {
    exe.assign(path, static_cast<std::size_t>(n));
  } else if (char* real = ::realpath(argv0_.c_str(), nullptr)) {
    exe = real;
    std::free(real);
  }
  std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? currentDirectory() : exe.substr(0, slash);
}

}  // namespace netbaler
