// The bundled archivers as NETBALER runs them: whole command lines, exit status, messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace netbaler {
namespace {

using test::RunResult;
using test::TempTree;

// The working directory is the tree's root, so bare names such as BAD.ARC in an argument list
// resolve inside the tree.
RunResult runTool(const char* tool, const std::vector<std::string>& args, const TempTree& tree) {
  return test::runProgram(test::buildDirectory() + "/" + tool, args, {.cwd = tree.root()});
}

/// The DOS spelling of a host path: a drive, backslashes, upper case.
std::string dosSpelling(const std::string& hostPath) {
  // For example, /tmp/a.pkt becomes C:\TMP\A.PKT. The real file keeps its lower-case name, so the
  // tool has to find it whatever the case.
  std::string dos = "C:" + hostPath;
  for (char& c : dos) {
    c = c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  return dos;
}

// Covers the two argument orders: pkpak takes its options before the archive, arca takes /D after
// the packet. Either way the packet is moved into an archive that does not exist yet.
TEST(ArcTools, RunNetbalersCommandLines) {
  struct Case {
    const char* tool;
    std::vector<std::string> before;  // arguments before the archive
    std::vector<std::string> after;   // after the packet
    bool dosPaths;
  };
  const Case kCases[] = {
      {"pkpak", {"-OCT", "-m"}, {}, true},
      {"pkpak", {"-OCT", "-m"}, {}, false},
      {"arca", {}, {"/D"}, true},
      {"arca", {}, {"/D"}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + (c.dosPaths ? " with DOS paths" : " with host paths"));
    TempTree tree;
    // 58 header bytes and the 6 of "packet" make the 64 that the listing shows below.
    tree.write("mail/out/1e0b2c07.pkt", std::string(58, '\0') + "packet");
    auto spell = [&](const std::string& hostPath) {
      return c.dosPaths ? dosSpelling(hostPath) : hostPath;
    };
    std::vector<std::string> args = c.before;
    args.push_back(spell(tree.path("mail/out/0000FFFE.WE1")));
    args.push_back(spell(tree.path("mail/out/1e0b2c07.pkt")));
    args.insert(args.end(), c.after.begin(), c.after.end());
    RunResult result = runTool(c.tool, args, tree);
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);
    // One name left means that the packet was removed after it was packed, that no temporary
    // stayed behind, and that the new archive has the upper-case name it was asked for.
    EXPECT_EQ(std::vector<std::string>{"0000FFFE.WE1"}, tree.list("mail/out"));
    RunResult listing = runTool(c.tool, {"-v", spell(tree.path("mail/out/0000FFFE.WE1"))}, tree);
    EXPECT_EQ(0, listing.exitCode);
    // The leading newline ties the match to the start of a line below the heading. The member name
    // is upper case although the packet's name on disk is not.
    EXPECT_NE(std::string::npos, listing.out.find("\n1E0B2C07.PKT        64  ")) << listing.out;
  }
}

// Exit status 1 stands for a run that failed on a file, 2 for a command line that could not be
// accepted. The messages name absolute paths although the arguments are relative, hence the "/"
// that ends two of the expected starts.
TEST(ArcTools, FailWithOneLineAndLeaveEverythingAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* errStart;
  };
  // In the missing-packet case the archive is damaged as well, yet the packet is what gets
  // reported: it is looked up before the archive is read.
  const Case kCases[] = {
      {"damaged archive", {"-OCT", "-m", "BAD.ARC", "X.PKT"}, 1, "pkpak: read /"},
      {"missing packet", {"-OCT", "-m", "BAD.ARC", "MISSING.PKT"}, 1, "pkpak: stat /"},
      {"no packet named", {"-OCT", "-m", "BAD.ARC"}, 2, "pkpak: no file to add"},
      {"unknown option", {"-q", "BAD.ARC", "X.PKT"}, 2, "pkpak: unknown option -q"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.write("BAD.ARC", "not an archive");
    tree.write("X.PKT", "packet");
    RunResult result = runTool("pkpak", c.args, tree);
    EXPECT_EQ(c.exitCode, result.exitCode);
    EXPECT_EQ(0u, result.err.find(c.errStart)) << result.err;
    // Exactly one newline, so a caller that logs standard error gets one line per failure.
    EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n')) << result.err;
    // Both files still being there shows that -m removes nothing after a failure and that no
    // temporary is left.
    EXPECT_EQ((std::vector<std::string>{"BAD.ARC", "X.PKT"}), tree.list());
    EXPECT_EQ("not an archive", tree.read("BAD.ARC"));
  }
}

// An archive or packet that is a symbolic link is not read through, and a FIFO of that name
// is not waited on (the timeout would end a run that hangs).
TEST(ArcTools, NeverReadThroughALinkNorWaitOnAFifo) {
  struct Case {
    const char* what;
    const char* notPlain;  // the archive or the packet
    bool fifo;
  };
  const Case kCases[] = {
      {"archive a FIFO", "0000FFFE.WE1", true},
      {"archive a symbolic link", "0000FFFE.WE1", false},
      {"packet a FIFO", "1E0B2C07.PKT", true},
      {"packet a symbolic link", "1E0B2C07.PKT", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.write("elsewhere", "not for the mailer");
    // When the packet is the special file, its name must stay free for the FIFO or link made
    // below. Otherwise an ordinary packet is needed, so that the archive is the one thing to
    // refuse.
    if (std::string(c.notPlain) != "1E0B2C07.PKT") {
      tree.write("1E0B2C07.PKT", "packet");
    }
    const std::string path = tree.path(c.notPlain);
    if (c.fifo) {
      // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
      ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
    } else {
      // The target is an ordinary readable file, so following the link would succeed. The refusal
      // must therefore come from the link itself.
      std::filesystem::create_symlink(tree.path("elsewhere"), path);
    }
    const std::vector<std::string> before = tree.list();
    RunResult result =
        test::runProgram(test::buildDirectory() + "/pkpak",
                         {"-OCT", "-m", tree.path("0000FFFE.WE1"), tree.path("1E0B2C07.PKT")},
                         {.cwd = tree.root(), .timeoutSeconds = 30});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("pkpak: open " + path + ": not a plain file\n", result.err);
    EXPECT_EQ(before, tree.list());
    // The link's target must not have been written through the link either.
    EXPECT_EQ("not for the mailer", tree.read("elsewhere"));
  }
}

TEST(ArcTools, ExplainThemselves) {
  TempTree tree;
  for (const char* tool : {"pkpak", "arca"}) {
    RunResult result = runTool(tool, {"--help"}, tree);
    EXPECT_EQ(0, result.exitCode);
    // The text has to begin at position 0 of standard output, since help that was asked for is a
    // result and not an error.
    EXPECT_EQ(0u, result.out.find(std::string("Usage: ") + tool)) << result.out;
  }
}

}  // namespace
}  // namespace netbaler
