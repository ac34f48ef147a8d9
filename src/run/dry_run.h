#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// The disk as a dry run sees it: reads see the real files, every change stays in memory.
/// Nothing on the disk is written, renamed, removed, locked or synced, and no program is
/// started (a program's run counts as a success; the bundled archivers run inside the run,
/// on this view). Everything else is the real platform's.
class DryRunPlatform : public Platform {
 public:
  explicit DryRunPlatform(Platform& real) : real_(real) {}
  ~DryRunPlatform() override;

  /// What the run changed, against the disk: a text for the summary.
  struct Change {
    enum class Kind { created, changed, removed };
    Kind kind;
    std::string path;
    std::string before;  // the bytes on the disk (changed, removed)
    std::string after;   // the bytes the run left (created, changed)
  };
  std::vector<Change> changes();
  /// Every line the run wrote to its journal (NETBALER.JNL), in order: what the run itself
  /// said of each packet's road before it took it.
  const std::string& journalWritten() const { return journalWritten_; }

  int openFile(const std::string& hostPath, OpenMode mode, int& handle) override;
  int openToRead(const std::string& hostPath, OpenMode mode, int& handle, PathInfo& info) override;
  int readFile(int handle, char* buffer, std::size_t count, std::size_t& got) override;
  int writeFile(int handle, const char* bytes, std::size_t count) override;
  int seekFile(int handle, std::uint64_t offset) override;
  int truncateFile(int handle, std::uint64_t length) override;
  int closeFile(int handle) override;
  // Files written are in memory: their owner and mode stay the disk's.
  int changeOwner(int, std::uint32_t, std::uint32_t) override { return 0; }
  int changeMode(int, std::uint32_t) override { return 0; }
  int syncFile(int) override { return 0; }
  int syncDirectory(const std::string&) override { return 0; }
  int syncFileSystem(const std::string&) override { return 0; }
  int unlinkFile(const std::string& hostPath) override;
  int renameNoReplace(const std::string& from, const std::string& to) override;
  int linkFile(const std::string& from, const std::string& to) override;
  /// An unnamed file is in memory only, and in the run's view once named.
  int createUnnamedFile(const std::string& hostDir, int& handle) override;
  int nameUnnamedFile(int handle, const std::string& hostPath) override;
  int renameReplace(const std::string& from, const std::string& to) override;
  int statPath(const std::string& hostPath, PathInfo& info) override;
  int statFile(int handle, PathInfo& info) override;
  int listDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) override;
  int directoryStamp(const std::string& hostDir, DirectoryStamp& stamp) override;
  std::string currentDirectory() override { return real_.currentDirectory(); }
  int lockFile(const std::string& hostPath, int waitSeconds, int& handle) override;
  bool isExecutable(const std::string& hostPath) override { return real_.isExecutable(hostPath); }
  LocalTime now() override { return real_.now(); }
  void writeStdout(std::string_view bytes) override { real_.writeStdout(bytes); }
  void writeStderr(std::string_view bytes) override { real_.writeStderr(bytes); }
  Screen& screen() override { return real_.screen(); }
  ProgramOutcome runProgram(const std::string& program,
                            const std::vector<std::string>& argv) override;
  std::string environment(const char* name, bool* isSet) override {
    return real_.environment(name, isSet);
  }
  int processId() override { return real_.processId(); }
  bool processRunning(int pid) override { return real_.processRunning(pid); }
  bool netbalerRunning(int pid) override { return real_.netbalerRunning(pid); }
  std::uint64_t processStarted(int pid) override { return real_.processStarted(pid); }
  std::uint32_t userId() override { return real_.userId(); }
  std::string executableDirectory() override { return real_.executableDirectory(); }

 private:
  /// A file as the run sees it: held in memory once the run opened it for writing, renamed
  /// or removed it.
  struct File {
    bool exists = true;
    std::shared_ptr<std::string> bytes;
  };
  struct Handle {
    std::string path;
    std::shared_ptr<std::string> bytes;  // null: reads go to `realHandle`
    int realHandle = -1;
    std::uint64_t position = 0;
    bool writable = false;
    bool appends = false;  // opened with O_APPEND: every write goes to the end
  };
  /// 0 when nothing is at `path` on the disk or a plain file is; else what opening it
  /// without following a link, as a plain file, would give (ELOOP, EISDIR, ENXIO).
  int plainOrMissing(const std::string& hostPath);
  /// The file of `path` taken into memory (its real bytes, when it has any); null when it
  /// does not exist in the run's view.
  File* held(const std::string& path, bool loadReal);
  bool existsInView(const std::string& path);
  int move(const std::string& from, const std::string& to, bool replace);

  Platform& real_;
  std::map<std::string, File> files_;  // host path -> the run's view of it
  std::map<int, Handle> handles_;
  int nextHandle_ = 1000000;
  std::int64_t generation_ = 0;
  std::string journalWritten_;
};

/// Runs netbaler on a dry-run view of `platform`'s disk and prints, after the usual
/// console lines, what the run would have done. `commandTail` holds the options without
/// "--dry-run".
int runDryRun(Platform& platform, const std::string& commandTail);

/// True when the command line holds the word "--dry-run" (any case); `rest` gets the line
/// without it.
bool takeDryRunWord(const std::string& commandTail, std::string& rest);

}  // namespace netbaler
