#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// The real platform: POSIX files, the local clock, standard output, the terminal (or plain
/// rows on standard error when there is none) and posix_spawn.
class PosixPlatform : public Platform {
 public:
  /// `argv0` locates the executable's directory when /proc is not available.
  explicit PosixPlatform(const char* argv0 = nullptr);
  ~PosixPlatform() override;

  int openFile(const std::string& hostPath, OpenMode mode, int& handle) override;
  int openToRead(const std::string& hostPath, OpenMode mode, int& handle, PathInfo& info) override;
  int readFile(int handle, char* buffer, std::size_t count, std::size_t& got) override;
  int writeFile(int handle, const char* bytes, std::size_t count) override;
  int seekFile(int handle, std::uint64_t offset) override;
  int truncateFile(int handle, std::uint64_t length) override;
  int closeFile(int handle) override;
  int changeOwner(int handle, std::uint32_t owner, std::uint32_t group) override;
  int changeMode(int handle, std::uint32_t permissions) override;
  int syncFile(int handle) override;
  int syncFileData(int handle) override;
  int syncDirectory(const std::string& hostDir) override;
  int syncFileSystem(const std::string& hostPath) override;
  int unlinkFile(const std::string& hostPath) override;
  int renameNoReplace(const std::string& from, const std::string& to) override;
  int renameReplace(const std::string& from, const std::string& to) override;
  int linkFile(const std::string& from, const std::string& to) override;
  int createUnnamedFile(const std::string& hostDir, int& handle) override;
  int nameUnnamedFile(int handle, const std::string& hostPath) override;
  int statPath(const std::string& hostPath, PathInfo& info) override;
  int statFile(int handle, PathInfo& info) override;
  int listDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) override;
  int directoryStamp(const std::string& hostDir, DirectoryStamp& stamp) override;
  std::string currentDirectory() override;
  int lockFile(const std::string& hostPath, int waitSeconds, int& handle) override;
  std::uint32_t newFilePermissions() override;
  bool isExecutable(const std::string& hostPath) override;

  LocalTime now() override;

  void writeStdout(std::string_view bytes) override;
  void writeStderr(std::string_view bytes) override;
  Screen& screen() override;

  ProgramOutcome runProgram(const std::string& program,
                            const std::vector<std::string>& argv) override;
  std::string environment(const char* name, bool* isSet) override;
  int processId() override;
  std::uint32_t userId() override;
  bool processRunning(int pid) override;
  bool netbalerRunning(int pid) override;
  std::uint64_t processStarted(int pid) override;
  std::string executableDirectory() override;

 private:
  /// Writes what standard output holds back.
  void flushStdout();

  std::string argv0_;
  std::string currentDirectory_;                     // empty until first asked for
  std::optional<std::uint32_t> newFilePermissions_;  // read from the umask once
  std::optional<bool> namesUnnamedFiles_;            // looked at once
  std::unique_ptr<Screen> screen_;
  // Standard output that is no terminal (cron's pipe, a file) gets the run's lines in
  // chunks: held back until enough are there or a moment has passed, and always before
  // anything is written to standard error or a program is started.
  int stdoutIsTerminal_ = -1;  // -1 until first asked
  std::string stdoutPending_;
  std::int64_t stdoutPendingSinceNs_ = 0;
};

/// The text screen drawn on a terminal with ANSI sequences (colours only `inColour`);
/// frame characters of code page 437 shown as their Unicode box-drawing characters.
std::unique_ptr<Screen> makeTerminalScreen(int fd, bool ownsFd, bool inColour = true);
/// The screens as plain text: the characters of each row, each row ended by LF, no escape
/// sequences, rows wrapped at `columns`; written to standard output, or to standard error
/// after `toErrorStream`.
std::unique_ptr<Screen> makePlainScreen(Platform& platform, int columns = 80);

/// What decides how the console's screen is drawn.
struct ScreenSettings {
  bool isTerminal = false;  // standard output is a terminal
  std::string term;         // TERM
  bool noColour = false;    // NO_COLOR set and not empty
};
/// The screen for standard output `fd`: drawn on the terminal (without colours under
/// NO_COLOR), or as plain rows when it is no terminal or TERM is dumb.
std::unique_ptr<Screen> makeConsoleScreen(Platform& platform, int fd,
                                          const ScreenSettings& settings);
/// The UTF-8 form of a code-page-437 text (frame characters and the like).
std::string cp437ToUtf8(std::string_view cp437Text);

}  // namespace netbaler
