#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace netbaler::test {

/// What one run of a program printed and how it ended.
struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int exitCode = -1;
};

/// A fresh temporary directory for one black-box test, removed at the end (kept when the
/// environment variable NETBALER_KEEP_TEMP is set).
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  /// Writes `bytes` to `relative`, creating its directories.
  void write(const std::string& relative, const std::string& bytes) const;
  void makeDir(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  /// The file's bytes; fails the test when it cannot be read.
  std::string read(const std::string& relative) const;
  /// The names in a directory (relative to the root), sorted.
  std::vector<std::string> list(const std::string& relative = "") const;

 private:
  std::string root_;
};

/// Options of one run of the netbaler binary.
struct RunOptions {
  std::string cwd;                         // where it runs (the tree's root when empty)
  std::string fakeTime;                    // "YYYY-MM-DD hh:mm:ss": the clock frozen there
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  std::vector<std::string> unsetEnv;       // removed from the environment (COMSPEC, say)
  int timeoutSeconds = 0;                  // killed (SIGKILL) when it runs longer; 0: no limit
  int terminalColumns = 0;                 // > 0: standard output is a terminal this wide
  int terminalRows = 25;                   // and this high
};

/// Runs `program` with `args` in a new session (no controlling terminal),
/// standard input from /dev/null, standard output and error to pipes (standard output to a
/// pseudo-terminal of `terminalColumns` by `terminalRows`).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);

/// Runs build/netbaler in `tree` (COMSPEC unset unless the options set it).
RunResult runNetbaler(const TempTree& tree, const std::vector<std::string>& args,
                      RunOptions options = {});

/// The path of the built netbaler binary and of the build directory.
std::string netbalerBinary();
std::string buildDirectory();
std::string sourceDirectory();

/// The libfaketime library that freezes the clock of a run (preloaded, with the time in
/// FAKETIME: no wrapper, no shared memory); empty when it is not installed. The variable
/// NETBALER_TEST_LIBFAKETIME names another one instead (empty: none, as on a machine
/// without it).
std::string frozenClockLibrary();

/// The reason a test skips for want of `tool`: the tool and the Debian package that brings
/// it. `make test` gathers these into its last line.
std::string missingToolText(const std::string& tool);

/// A black-box test whose runs need the frozen clock: it skips without libfaketime.
class FrozenClockTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace netbaler::test
