#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netbaler {

/// What a directory entry is itself: a symbolic link is a link, whatever it points to.
enum class EntryType { regular, directory, symlink, fifo, device, socket };

/// "a symbolic link", "a FIFO" and so on, for messages.
constexpr const char* entryTypeText(EntryType type) {
  switch (type) {
    case EntryType::regular:
      return "a plain file";
    case EntryType::directory:
      return "a directory";
    case EntryType::symlink:
      return "a symbolic link";
    case EntryType::fifo:
      return "a FIFO";
    case EntryType::device:
      return "a device";
    case EntryType::socket:
      return "a socket";
  }
  return "";
}

/// One entry of a directory listing, in the order the directory holds them.
struct DirEntry {
  std::string name;  // as stored on disk, any case
  /// What the name leads to: a symbolic link counts as what it points to (neither, when it
  /// points nowhere), so that a linked directory can be walked through.
  bool isRegular = false;
  bool isDirectory = false;
  EntryType type = EntryType::regular;  // the entry itself, a link not followed
  std::uint64_t size = 0;               // not filled by a listing: read sizes with statPath
};

/// Local wall-clock time, already rounded to the second.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// What stat says of a host path. A symbolic link is followed for everything but `type`;
/// one that points nowhere is there all the same, as a link to neither kind, of size 0.
struct PathInfo {
  bool isRegular = false;
  bool isDirectory = false;
  EntryType type = EntryType::regular;  // the last component itself (lstat), not followed
  std::uint64_t size = 0;
  std::uint64_t device = 0;  // of the file system that holds it
  std::uint64_t inode = 0;
  std::uint32_t permissions = 0;  // the mode's permission bits (0644)
  std::uint32_t owner = 0;        // the user and group that own it
  std::uint32_t group = 0;
  LocalTime modified;        // the last change of the contents, local time
  std::int64_t mtimeNs = 0;  // the same, in nanoseconds since the epoch
  std::uint64_t links = 1;   // the names the file has (hard links)
};

/// When a directory's list of names last changed, as the kernel records it, and which
/// directory it is: the same stamp means the same names. The size (what stat says of the
/// directory) tells a directory of a few names from one of thousands.
struct DirectoryStamp {
  std::int64_t mtimeNs = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

/// How a file is opened. Every host file is opened close-on-exec.
enum class OpenMode {
  read,             // O_RDONLY
  writeTruncate,    // O_WRONLY|O_CREAT|O_TRUNC
  readWriteCreate,  // O_RDWR|O_CREAT (for appending: the caller positions itself)
  createExclusive,  // O_WRONLY|O_CREAT|O_EXCL (busy flags, temporaries)
  /// O_RDONLY|O_NOFOLLOW|O_NONBLOCK, and the type checked on the open file: a plain file
  /// only, never blocking. ELOOP for a symbolic link, EISDIR for a directory, ENXIO for a
  /// FIFO, device or socket.
  readPlain,
  /// O_RDONLY|O_NONBLOCK, a symbolic link followed, and the type checked on the open file: a
  /// plain file only, never blocking (the control file, which the sysop may link). EISDIR
  /// for a directory, ENXIO for a FIFO, device or socket.
  readPlainFollowing,
  /// O_RDWR|O_CREAT|O_NOFOLLOW|O_NONBLOCK, created 0600, and the type checked on the open
  /// file as for readPlain: the run's own files in the outbound (the journal), which another
  /// user may have put a link or a FIFO in the place of.
  ownFile,
  /// O_WRONLY|O_APPEND|O_NOFOLLOW|O_NONBLOCK, never created, and the type checked on the open
  /// file as for readPlain: a flow file that gains a line in place, every write at its end
  /// whoever else writes it, never through a link another user put in its place.
  appendPlain,
};

/// How a started program ended: not started (startErrno says why), lost (started, but
/// waiting for it failed: waitErrno says why), killed by a signal, or exited with a code.
struct ProgramOutcome {
  bool started = false;  // false: spawn failed, startErrno says why
  int startErrno = 0;
  bool lost = false;  // started, but its end is not known
  int waitErrno = 0;  // when lost
  bool signalled = false;
  int exitCode = 0;  // when started, neither lost nor signalled
  int signal = 0;    // when signalled
};

/// The colours of the 16-colour text palette, as the DOS screen numbers them.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kLightGrey = 7,
  kYellow = 14,
};

/// The text screen the banner and usage screens are drawn on. Text is code-page 437 bytes.
class Screen {
 public:
  virtual ~Screen() = default;
  /// True when the screen is drawn with terminal control (standard output is a terminal
  /// that can take it). False: the screens go out as plain rows of text, and the width
  /// measurement, clearing and the lines that only move the cursor are left out.
  virtual bool isTerminal() const = 0;
  /// Columns of the screen: the terminal's width, or 80 when unknown.
  virtual int width() const = 0;
  virtual void clear() = 0;  // in the current colours; cursor to row 1, column 1
  virtual void setColours(int foreground, int background) = 0;
  virtual void moveCursor(int row, int column) = 0;  // both from 1
  virtual int cursorColumn() const = 0;              // from 1
  virtual void write(std::string_view cp437Text) = 0;
  virtual void lineEnd() = 0;  // cursor to column 1 of the next row
  /// What follows answers a bad command line: as plain rows it goes to standard error,
  /// apart from the run's own lines on standard output.
  virtual void toErrorStream() {}
  /// The run is over: the terminal gets its own colours back, an open row is ended.
  virtual void endRun() {}
};

/// The POSIX services the DOS layer is written against. Calls are thin: they return 0 or an
/// errno value and never throw; they know nothing of DOS names, case or codes.
class Platform {
 public:
  virtual ~Platform() = default;

  // Files. Handles are small non-negative numbers.
  virtual int openFile(const std::string& hostPath, OpenMode mode, int& handle) = 0;
  /// `openFile` in one of the modes that read (read, readPlain, readPlainFollowing), and
  /// what `statFile` says of the file opened: the look its type check takes anyway, handed
  /// back, so that a reader knows the very file it reads without looking again. EINVAL for
  /// a mode that writes.
  virtual int openToRead(const std::string& hostPath, OpenMode mode, int& handle,
                         PathInfo& info) = 0;
  /// Reads up to `count` bytes; `got` is 0 at the end of the file.
  virtual int readFile(int handle, char* buffer, std::size_t count, std::size_t& got) = 0;
  virtual int writeFile(int handle, const char* bytes, std::size_t count) = 0;
  virtual int seekFile(int handle, std::uint64_t offset) = 0;
  virtual int truncateFile(int handle, std::uint64_t length) = 0;
  /// An owner or group that `changeOwner` leaves as it is.
  static constexpr std::uint32_t kSameOwner = 0xFFFFFFFF;
  /// Gives the open file `owner` and `group` (fchown); EPERM when the process may not.
  virtual int changeOwner(int handle, std::uint32_t owner, std::uint32_t group) = 0;
  /// Sets the open file's permission bits (fchmod).
  virtual int changeMode(int handle, std::uint32_t permissions) = 0;
  virtual int closeFile(int handle) = 0;
  /// Waits until the file's data is on the disk (fsync).
  virtual int syncFile(int handle) = 0;
  /// Waits until the file's data and its size are on the disk, leaving out its times
  /// (fdatasync): enough before a rename, or for bytes written over or after others.
  virtual int syncFileData(int handle) { return syncFile(handle); }
  /// Waits until the directory's entries (a rename into it) are on the disk.
  virtual int syncDirectory(const std::string& hostDir) = 0;
  /// Waits until everything written to the file system that holds `hostPath` is on the
  /// disk (syncfs): one wait for many files.
  virtual int syncFileSystem(const std::string& hostPath) = 0;
  virtual int unlinkFile(const std::string& hostPath) = 0;
  /// Never replaces an existing target: EEXIST.
  virtual int renameNoReplace(const std::string& from, const std::string& to) = 0;
  /// Replaces the target atomically (temporaries renamed over the file they stand for).
  virtual int renameReplace(const std::string& from, const std::string& to) = 0;
  /// Gives the file `from` (a link itself, never what it names) the second name `to`: the
  /// two names share the file's bytes. Never replaces an existing target: EEXIST.
  virtual int linkFile(const std::string& from, const std::string& to) = 0;
  /// Makes a file with no name in the directory `hostDir`, open for writing, with the
  /// permissions `newFilePermissions` gives: no reader of the directory sees it, and a
  /// crash, or a close before `nameUnnamedFile`, leaves nothing of it. EOPNOTSUPP where the
  /// host or its file system cannot make one, or could not give it a name later.
  virtual int createUnnamedFile(const std::string& hostDir, int& handle) = 0;
  /// Gives the file `createUnnamedFile` made, still open as `handle`, the name `hostPath`
  /// in the directory it was made in. Never replaces an existing target: EEXIST, and the
  /// file stays unnamed.
  virtual int nameUnnamedFile(int handle, const std::string& hostPath) = 0;
  virtual int statPath(const std::string& hostPath, PathInfo& info) = 0;
  /// What fstat says of an open file: the file itself, whatever its name now leads to
  /// (`type` is what it is, never a link).
  virtual int statFile(int handle, PathInfo& info) = 0;
  virtual int listDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) = 0;
  /// The stamp of a directory (ENOTDIR for anything else), read where no faked clock can
  /// reach it; a change of its names changes it.
  virtual int directoryStamp(const std::string& hostDir, DirectoryStamp& stamp) = 0;
  /// The current directory. Nothing in these programs changes it, so it may be read once.
  virtual std::string currentDirectory() = 0;
  /// Takes an exclusive lock on `hostPath` (created when missing), waiting up to
  /// `waitSeconds` for another holder to let go (EWOULDBLOCK when it did not). The lock is
  /// held until `handle` is closed or the process ends, however it ends. Never follows a link
  /// nor waits on a FIFO: ELOOP for a link, EISDIR for a directory, ENXIO for anything else
  /// that is no plain file.
  virtual int lockFile(const std::string& hostPath, int waitSeconds, int& handle) = 0;
  /// The permission bits a file created now gets (0666 less the umask).
  virtual std::uint32_t newFilePermissions() { return 0644; }
  /// True for a regular file this process may execute.
  virtual bool isExecutable(const std::string& hostPath) = 0;

  // Clock.
  virtual LocalTime now() = 0;

  // Console and screen.
  virtual void writeStdout(std::string_view bytes) = 0;
  /// Where the usage screen goes when there is no terminal, and the archivers' diagnostics.
  virtual void writeStderr(std::string_view bytes) = 0;
  virtual Screen& screen() = 0;

  // Processes and environment.
  /// Starts `program` (an absolute path) with `argv` (argv[0] included), stdin from
  /// /dev/null, stdout and stderr inherited, and waits for it.
  virtual ProgramOutcome runProgram(const std::string& program,
                                    const std::vector<std::string>& argv) = 0;
  /// Empty when unset; `isSet` tells the two apart.
  virtual std::string environment(const char* name, bool* isSet = nullptr) = 0;
  virtual int processId() = 0;
  /// The user the run's files belong to (the effective user id).
  virtual std::uint32_t userId() = 0;
  /// True while a process of that number exists (a zombie too).
  virtual bool processRunning(int pid) = 0;
  /// True while a process of that number runs netbaler: one that is gone, a zombie (ended, not
  /// yet waited for), or a live process of another program (the number used again) is not.
  /// Where the system cannot tell the program, a live process counts as netbaler.
  virtual bool netbalerRunning(int pid) = 0;
  /// When the process of that number began, as a count two processes never share (clock
  /// ticks since the epoch): a number used again by a later process gives another count.
  /// 0 when there is no such process or the system cannot tell.
  virtual std::uint64_t processStarted(int pid) = 0;
  /// The directory holding the running executable (bundled archivers live beside it).
  virtual std::string executableDirectory() = 0;
};

/// Every byte of the file at `hostPath`, read through `platform`; empty when it cannot be
/// opened (a read that fails ends the bytes there).
inline std::string readWholeFile(Platform& platform, const std::string& hostPath) {
  std::string bytes;
  int handle = -1;
  if (platform.openFile(hostPath, OpenMode::read, handle) != 0) {
    return bytes;
  }
  char buffer[8192];
  std::size_t got = 0;
  while (platform.readFile(handle, buffer, sizeof buffer, got) == 0 && got > 0) {
    bytes.append(buffer, got);
  }
  platform.closeFile(handle);
  return bytes;
}

}  // namespace netbaler
