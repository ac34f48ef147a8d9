#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace netbaler::test {

class FakePlatform;

/// Thrown by a call the test chose to kill the process at.
struct FakeKilled {};

/// A virtual text screen: cells with their character and colours, and the cursor. Writing
/// past the last column wraps to the next row; past the last row the screen scrolls. With
/// `setTerminal(false)` it also writes what the real plain screen writes (to standard
/// output; after `toErrorStream`, to standard error).
class FakeScreen : public Screen {
 public:
  struct Cell {
    unsigned char character = ' ';
    int foreground = kLightGrey;
    int background = kBlack;
  };
  static constexpr int kRows = 25;

  explicit FakeScreen(FakePlatform& platform);
  ~FakeScreen() override;

  bool isTerminal() const override { return terminal_; }
  int width() const override { return plain_ ? plain_->width() : width_; }
  void clear() override;
  void setColours(int foreground, int background) override;
  void moveCursor(int row, int column) override;
  int cursorColumn() const override;
  void write(std::string_view cp437Text) override;
  void lineEnd() override;
  void toErrorStream() override;
  void endRun() override;

  void setTerminal(bool terminal);
  void setWidth(int columns);  // clears the cells
  /// Row and column from 1.
  const Cell& cell(int row, int column) const;
  /// The `width()` characters of a row.
  std::string rowText(int row) const;
  int cursorRow() const { return row_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

 private:
  void nextRow();

  FakePlatform& platform_;
  std::unique_ptr<Screen> plain_;  // when not a terminal
  bool terminal_ = true;
  int width_ = 80;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = kLightGrey;
  int background_ = kBlack;
};

/// The calls `failPath` can be limited to.
/// What a process number of the fake is: netbaler running, a zombie of it, or a live
/// process of another program that took the number.
enum class FakeProcess { netbaler, zombie, otherProgram };

enum class FakeCall {
  any,
  open,
  read,
  write,
  seek,
  truncate,
  owner,  // changeOwner and changeMode
  close,
  unlink,
  rename,
  link,
  sync,
  lock,
  stat,
  list,
  stamp,
  spawn,
};

/// An in-memory platform for unit tests: a tree of files and directories under "/", a clock
/// the test sets, the bytes written to standard output and error, a virtual screen,
/// scripted programs acting on the tree, and failures injected into file calls.
class FakePlatform : public Platform {
 public:
  /// A scripted program: acts on the tree and returns its exit status; a negative
  /// result means it was killed by that signal.
  using Program = std::function<int(FakePlatform&, const std::vector<std::string>& argv)>;
  struct Run {
    std::string program;
    std::vector<std::string> argv;
  };

  /// "/" and the current directory "/run" exist; the clock stands at 2026-12-23 10:30:45.
  FakePlatform();
  ~FakePlatform() override;

  // The tree. Paths are host paths; a relative one is taken from the current directory.
  /// Creates or overwrites a file, and any missing directory above it.
  void addFile(const std::string& hostPath, std::string_view bytes);
  /// Creates a directory and any missing one above it.
  void addDir(const std::string& hostPath);
  /// Creates a symbolic link to `target` (absolute, or relative to the link's directory).
  /// Links are followed as the kernel follows them: in the middle of a path always, at its
  /// end by the calls that follow (open, stat's sizes, listing) and not by the others.
  void addSymlink(const std::string& hostPath, const std::string& target);
  /// Creates a FIFO. Opening it with anything but OpenMode::readPlain would block forever on
  /// a real system: the fake throws instead, so a test catches the call that would hang.
  void addFifo(const std::string& hostPath);
  /// Removes a file or an empty directory; false when there is none. Not a failable call.
  bool removeFile(const std::string& hostPath);
  /// The bytes of a file; empty when there is none (a link is not followed).
  std::string fileBytes(const std::string& hostPath) const;
  bool hasFile(const std::string& hostPath) const;  // a regular file, not a link to one
  bool hasDir(const std::string& hostPath) const;
  /// The names in a directory, in listing order (the order they were created in).
  std::vector<std::string> names(const std::string& hostDir) const;
  void setCurrentDirectory(const std::string& hostPath);  // created when missing

  void setNow(const LocalTime& time) { now_ = time; }
  const std::string& stdoutBytes() const { return stdout_; }
  const std::string& stderrBytes() const { return stderr_; }
  FakeScreen& fakeScreen() { return *screen_; }

  // Programs and environment.
  /// Makes `hostPath` an executable file that runs `program`.
  void setProgram(const std::string& hostPath, Program program);
  const std::vector<Run>& runs() const { return runs_; }
  void setEnvironment(const std::string& name, const std::string& value);
  void unsetEnvironment(const std::string& name);
  void setProcessId(int id) { processId_ = id; }
  void setExecutableDirectory(const std::string& hostPath) { executableDirectory_ = hostPath; }
  /// Another process holds the lock on `hostPath` (until `releaseLock`).
  void holdLock(const std::string& hostPath) { foreignLocks_.insert(normalised(hostPath)); }
  void releaseLock(const std::string& hostPath) { foreignLocks_.erase(normalised(hostPath)); }
  /// Processes other than this one that exist (running netbaler), or exist no longer.
  void setProcessRunning(int pid, bool running);
  /// The user and group the process runs as (1000:1000 unless set), and whether it may give
  /// a file to another user (root may).
  void setProcessOwner(std::uint32_t owner, std::uint32_t group, bool superUser) {
    processOwner_ = owner;
    processGroup_ = group;
    superUser_ = superUser;
  }
  /// Gives an existing file an owner, a group and permission bits.
  void setFileOwner(const std::string& hostPath, std::uint32_t owner, std::uint32_t group,
                    std::uint32_t permissions);
  /// A process other than this one, of the given kind.
  void setProcess(int pid, FakeProcess kind) { processes_[pid] = kind; }
  /// When the process `pid` began, as processStarted tells it (the run's own: kOwnStart).
  void setProcessStarted(int pid, std::uint64_t started) { processStarts_[pid] = started; }
  static constexpr std::uint64_t kOwnStart = 170000000000;

  // Failures. Every call on the disk and every program start can fail: open, read, write,
  // seek, truncate, close, fsync, syncfs, lock, unlink, both renames, stat, listing, the
  // directory stamp and runProgram, counted from 1 over the platform's whole life.
  /// The n-th failable call fails with `errnoValue` without doing anything (a failed close
  /// releases the handle all the same).
  void failCall(int n, int errnoValue) { failAt_[n] = errnoValue; }
  /// The process dies at the n-th failable call (or the first after it that changes the
  /// disk or starts a program: not a close, read, seek, stat, listing or stamp), before the call
  /// does anything: the call throws `FakeKilled`, which no code of the system catches. `endProcess`
  /// then drops what the process held (its handles, and so its locks).
  void killAtCall(int n) { killAt_ = n; }
  void endProcess() { handles_.clear(); }
  /// Every failable call naming `hostPath` (or a handle opened on it) fails.
  void failPath(const std::string& hostPath, int errnoValue, FakeCall call = FakeCall::any);
  int callCount() const { return callCount_; }
  /// How often a directory was listed.
  int listingsOf(const std::string& hostDir) const;
  /// One line per failable call, as "open /run/NETBALER.LOG"; a failed one ends in " = errno".
  const std::vector<std::string>& callLog() const { return callLog_; }

  // Platform.
  int openFile(const std::string& hostPath, OpenMode mode, int& handle) override;
  /// One failable call, an "open": it fails as a whole, the look at the file included.
  int openToRead(const std::string& hostPath, OpenMode mode, int& handle, PathInfo& info) override;
  int readFile(int handle, char* buffer, std::size_t count, std::size_t& got) override;
  int writeFile(int handle, const char* bytes, std::size_t count) override;
  int seekFile(int handle, std::uint64_t offset) override;
  int truncateFile(int handle, std::uint64_t length) override;
  int changeOwner(int handle, std::uint32_t owner, std::uint32_t group) override;
  int changeMode(int handle, std::uint32_t permissions) override;
  int closeFile(int handle) override;
  int syncFile(int handle) override;
  int syncDirectory(const std::string& hostDir) override;
  int syncFileSystem(const std::string& hostPath) override;
  int lockFile(const std::string& hostPath, int waitSeconds, int& handle) override;
  int unlinkFile(const std::string& hostPath) override;
  int renameNoReplace(const std::string& from, const std::string& to) override;
  int linkFile(const std::string& from, const std::string& to) override;
  /// An unnamed file is open as `<dir>/` until it is named; failPath of the directory
  /// with FakeCall::open makes it fail (EOPNOTSUPP: a file system without them).
  int createUnnamedFile(const std::string& hostDir, int& handle) override;
  int nameUnnamedFile(int handle, const std::string& hostPath) override;
  int renameReplace(const std::string& from, const std::string& to) override;
  int statPath(const std::string& hostPath, PathInfo& info) override;
  int statFile(int handle, PathInfo& info) override;
  int listDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) override;
  int directoryStamp(const std::string& hostDir, DirectoryStamp& stamp) override;
  std::string currentDirectory() override { return currentDirectory_; }
  bool isExecutable(const std::string& hostPath) override;
  LocalTime now() override { return now_; }
  void writeStdout(std::string_view bytes) override { stdout_ += bytes; }
  void writeStderr(std::string_view bytes) override { stderr_ += bytes; }
  Screen& screen() override { return *screen_; }
  ProgramOutcome runProgram(const std::string& program,
                            const std::vector<std::string>& argv) override;
  std::string environment(const char* name, bool* isSet) override;
  int processId() override { return processId_; }
  std::uint32_t userId() override { return processOwner_; }
  bool processRunning(int pid) override { return pid == processId_ || processes_.count(pid) != 0; }
  bool netbalerRunning(int pid) override {
    auto found = processes_.find(pid);
    return pid == processId_ ||
           (found != processes_.end() && found->second == FakeProcess::netbaler);
  }
  std::uint64_t processStarted(int pid) override {
    auto found = processStarts_.find(pid);
    return found != processStarts_.end() ? found->second : pid == processId_ ? kOwnStart : 0;
  }
  std::string executableDirectory() override { return executableDirectory_; }

 private:
  struct Node {
    bool isDirectory = false;
    std::string linkTarget;  // a symbolic link's; empty for anything else
    bool isFifo = false;
    std::shared_ptr<std::string> bytes;  // a file's; shared with its open handles
    std::vector<std::string> children;   // a directory's names, in listing order
    std::int64_t mtimeNs = 0;
    LocalTime modified;
    std::uint64_t inode = 0;
    std::uint32_t owner = 1000;
    std::uint32_t group = 1000;
    std::uint32_t permissions = 0644;
  };
  struct Handle {
    std::string path;
    std::shared_ptr<std::string> bytes;
    std::uint64_t position = 0;
    bool readable = false;
    bool writable = false;
    bool appends = false;  // opened with O_APPEND: every write goes to the end
    bool locks = false;    // the handle holds the lock on `path`
  };

  /// The absolute path without "." and "..", every link before the last component followed.
  std::string normalised(const std::string& hostPath, int depth = 0) const;
  /// `path` (normalised) with a link at its end followed too, as often as it takes.
  std::string followed(const std::string& path) const;
  /// What a link at `linkPath` points to, as an absolute path.
  std::string linkDestination(const std::string& linkPath, const Node& link) const;
  static EntryType typeOf(const Node& node);
  Node* node(const std::string& path);
  const Node* node(const std::string& path) const;
  /// 0 when the directory above `path` exists, else ENOENT or ENOTDIR.
  int parentError(const std::string& path) const;
  Node& create(const std::string& path, bool isDirectory);
  void detach(const std::string& path);
  /// The node changed now: its time moves on.
  void touch(Node& changed) {
    changed.mtimeNs = ++clockNs_;
    changed.modified = now_;
  }
  /// Counts a failable call and tells the errno it is to fail with (0: go ahead).
  int failure(FakeCall call, const std::string& what, const std::string& path,
              const std::string& otherPath = "");
  /// Moves a node (and what lies below it) to a new name, replacing an existing target.
  int move(const std::string& source, const std::string& target);
  int logged(int error);
  Handle* handle(int number);

  std::map<std::string, Node> nodes_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  std::uint64_t nextInode_ = 1;
  std::int64_t clockNs_ = 1000000000;
  std::string currentDirectory_ = "/run";
  LocalTime now_{2026, 12, 23, 10, 30, 45};
  std::string stdout_;
  std::string stderr_;
  std::unique_ptr<FakeScreen> screen_;
  std::map<std::string, Program> programs_;
  std::vector<Run> runs_;
  std::map<std::string, std::string> environment_;
  int processId_ = 4242;
  std::uint32_t processOwner_ = 1000;
  std::uint32_t processGroup_ = 1000;
  bool superUser_ = false;
  /// The file an open handle writes to, wherever it was renamed to since.
  Node* fileOf(const Handle& open);
  /// What fstat says of the file open as `open`.
  void describeOpen(const Handle& open, PathInfo& info);
  /// The names (hard links) of the file holding `bytes`.
  std::uint64_t namesOf(const std::shared_ptr<std::string>& bytes) const;
  std::map<int, FakeProcess> processes_;
  std::map<int, std::uint64_t> processStarts_;
  std::set<std::string> foreignLocks_;
  std::string executableDirectory_ = "/usr/lib/netbaler";
  std::map<int, int> failAt_;
  int killAt_ = 0;
  struct PathFailure {
    int errnoValue;
    FakeCall call;
  };
  std::map<std::string, PathFailure> failPaths_;
  int callCount_ = 0;
  std::vector<std::string> callLog_;
  std::map<std::string, int> listings_;
};

/// A program for the fake given as COMSPEC: for "/C" "PKPAK -OCT -m archive packet" it
/// appends the packet's bytes to the archive and deletes the packet (status 2 when the
/// packet is missing).
int appendingArchiver(FakePlatform& fake, const std::vector<std::string>& argv);

/// The bundled pkpak (or balezip) itself, run on the fake's tree for "/C" "PKPAK -OCT -m
/// archive packet" (or "BALEZIP -m archive packet"):
/// its calls are the fake's, so they can fail too.
int bundledArchiver(FakePlatform& fake, const std::vector<std::string>& argv);

}  // namespace netbaler::test

namespace netbaler {
using test::appendingArchiver;
using test::bundledArchiver;
using test::FakeKilled;
using test::FakePlatform;
using test::FakeScreen;
}  // namespace netbaler
