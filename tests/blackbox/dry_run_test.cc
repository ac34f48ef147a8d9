// A dry run changes nothing on the disk and says what the real run then does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace netbaler::test {
namespace {

using DryRun = FrozenClockTest;

const char kTime[] = "2026-12-23 10:30:45";  // a Wednesday: archives end in .WE<digit>

// Every file below the root with its bytes and its modification time in nanoseconds.
std::map<std::string, std::string> snapshot(const TempTree& tree) {
  // Two snapshots are equal only if names, bytes and times all agree, so a file rewritten with its
  // old contents shows up as well.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string relative = entry.path().string().substr(tree.root().size() + 1);
    // A directory has no bytes to read, but its time still counts: a file made and deleted again
    // inside outb would move it.
    std::string bytes = entry.is_regular_file() ? tree.read(relative) : "<dir>";
    files[relative] = bytes + "|" + std::to_string(info.st_mtim.tv_sec) + "." +
                      std::to_string(info.st_mtim.tv_nsec);
  }
  return files;
}

// The lines of the summary after its heading.
std::vector<std::string> summaryLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = out.find("Dry run: nothing on the disk was changed.");
  // EXPECT, since ASSERT needs a function returning void. Without the heading the result stays
  // empty, and the caller's ASSERT stops there.
  EXPECT_NE(std::string::npos, at) << out;
  std::istringstream rest(at == std::string::npos ? "" : out.substr(at));
  std::string line;
  std::getline(rest, line);
  while (std::getline(rest, line)) {
    lines.push_back(line);
  }
  return lines;
}

// The real run starts from the files the dry run left, at the same frozen time, so packet names
// and archive digits must come out alike. Each summary line is then checked against the disk as
// the real run leaves it.
TEST_F(DryRun, ChangesNothingAndTellsWhatTheRunThenDoes) {
  TempTree tree;
  tree.write("NETBALER.CTL",
             "SCHED A\r\nZ 1\r\nSEND 250/5\r\nHOLD 250/9\r\nDSEND 250/12\r\nPOLL 250/1\r\n"
             "SEND 251/ALL\r\nROUTE 250/2 OTHERS\r\n");
  // Net and node stand in the name as four hex digits each: 250/12 is 00FA000C, 251/3 is 00FB0003.
  tree.write("outb/00fa0005.out", "<packet for 250/5>");
  tree.write("outb/00FA0009.OUT", "<packet for 250/9>");
  tree.write("outb/00FA000C.OUT", "<packet for 250/12>");
  tree.write("outb/00FB0003.OUT", "<packet for 251/3>");
  tree.write("outb/00FB0004.OUT", "<packet for 251/4>");
  tree.write("outb/00FA0030.OUT", "<packet for 250/48, routed>");
  // An archive is named by our address minus the destination's, in 16 bits each: 250-250 = 0 and
  // 7-9 = -2 give 0000FFFE; for 250/5, 7-5 = 2 gives 00000002.
  tree.write("outb/0000FFFE.WE1", "");                            // 250/9's, sent and truncated
  tree.write("outb/00FA0005.HLO", "#/elsewhere/00000002.MO1\n");  // SEND takes it over
  tree.write("outb/00FA000C.CLO", "^/elsewhere/file.txt\r\n");    // DSEND takes it over
  const std::vector<std::string> options = {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL",
                                            "-U:P", "-L:"};
  std::vector<std::string> dry = options;
  dry.insert(dry.begin() + 2, "--dry-run");  // anywhere on the line

  const auto before = snapshot(tree);
  RunResult dryRun = runNetbaler(tree, dry, {.fakeTime = kTime});
  EXPECT_EQ(before, snapshot(tree)) << "the dry run changed the disk";
  EXPECT_EQ("", dryRun.err);
  std::vector<std::string> said = summaryLines(dryRun.out);
  ASSERT_FALSE(said.empty());

  RunResult real = runNetbaler(tree, options, {.fakeTime = kTime});
  ASSERT_FALSE(tree.exists("BALERERR.LOG")) << real.out << real.err;
  // The console is the same but for the summary.
  EXPECT_EQ(real.out, dryRun.out.substr(0, dryRun.out.find("\nDry run:")));
  std::string outb = tree.path("outb") + "/";
  int packets = 0;
  for (std::size_t i = 0; i < said.size(); ++i) {
    const std::string& line = said[i];
    SCOPED_TRACE(line);
    // Extraction skips the indent and splits at blanks, so a path with a blank in it would be
    // misread.
    std::istringstream words(line);
    std::string verb, first, word, second, as, member;
    words >> verb >> first;
    if (verb == "put") {
      words >> word >> second >> as >> member;
      ++packets;
      EXPECT_FALSE(std::filesystem::exists(first)) << "the packet waits still";
      ASSERT_TRUE(std::filesystem::exists(second));
      // The summary names full paths while read() takes one below the root, hence the cut.
      std::string archive = tree.read(second.substr(tree.root().size() + 1));
      EXPECT_NE(std::string::npos, archive.find(member)) << "no member " << member;
    } else if (verb == "renamed") {
      words >> word >> second;
      EXPECT_FALSE(std::filesystem::exists(first));
      EXPECT_TRUE(std::filesystem::exists(second));
    } else if (verb == "removed") {
      EXPECT_FALSE(std::filesystem::exists(first));
    } else if (verb == "created" || verb == "changed") {
      // The word still carries the comma of "00FA0005.CLO, gaining the lines"; without a comma,
      // find gives npos and the whole word stays.
      std::string path = first.substr(0, first.find(','));
      ASSERT_TRUE(std::filesystem::exists(path));
      std::string text = tree.read(path.substr(tree.root().size() + 1));
      // Four blanks mark an entry gained by this flow file. Moving i past it keeps the outer loop
      // from taking the entry for a verb and failing.
      for (; i + 1 < said.size() && said[i + 1].compare(0, 4, "    ") == 0; ++i) {
        EXPECT_NE(std::string::npos, text.find(said[i + 1].substr(4))) << path;
      }
    } else {
      ADD_FAILURE() << "a line the summary should not hold";
    }
  }
  // One line each for 250/5, 250/9, 250/12, 251/3, 251/4 and 250/48; the loop alone would not
  // notice a packet left out.
  EXPECT_EQ(6, packets);
  // The new archive is listed ahead of the entry taken over from the .HLO file.
  EXPECT_NE(std::string::npos,
            dryRun.out.find("  created " + outb +
                            "00FA0005.CLO, gaining the lines\n"
                            "    #" +
                            outb + "00000002.WE1\n    #/elsewhere/00000002.MO1\n"));
  EXPECT_NE(std::string::npos, dryRun.out.find("  removed " + outb + "00FA0005.HLO\n"));
  EXPECT_NE(std::string::npos, dryRun.out.find("  removed " + outb + "0000FFFE.WE1\n"));
}

// Two packets of the same bytes each go into their own node's archive, and the summary says
// so, with the member names the real run then gives: after an earlier run of the same day
// those are the names after the ones it gave.
TEST_F(DryRun, TellsEachPacketByItsPathUnderTheNameTheRunGives) {
  TempTree tree;
  tree.write("NETBALER.CTL",
             "SCHED A\r\nZ 1\r\nSEND 250/5 250/9\r\nSCHED B\r\nZ 1\r\nSEND 250/12\r\n");
  const std::vector<std::string> options = {"-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL", "-U:P"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), options.begin(), options.end());
    return runNetbaler(tree, args, {.fakeTime = kTime});
  };
  tree.write("outb/00FA000C.OUT", "<an earlier packet>");
  ASSERT_EQ(0, run({"-S:B"}).exitCode);  // gives 170A1E2D.PKT today
  tree.write("outb/00fa0005.out", "<the same bytes>");
  tree.write("outb/00fa0009.out", "<the same bytes>");

  std::vector<std::string> said = summaryLines(run({"--dry-run", "-S:A"}).out);
  run({"-S:A"});
  ASSERT_FALSE(tree.exists("BALERERR.LOG"));
  const std::string outb = tree.path("outb") + "/";
  std::vector<std::string> expected;
  for (const auto& [archive, packet] :
       {std::pair{"00000002.WE1", "00fa0005.out"}, std::pair{"0000FFFE.WE1", "00fa0009.out"}}) {
    RunResult listing = runProgram(buildDirectory() + "/pkpak", {"-v", outb + archive}, {});
    std::istringstream rows(listing.out);
    std::string header, member;
    std::getline(rows, header);
    rows >> member;
    ASSERT_NE("170A1E2D.PKT", member) << "a name the earlier run gave";
    expected.push_back("  put " + outb + packet + " into " + outb + archive + " as " + member);
  }
  std::vector<std::string> puts;
  for (const std::string& line : said) {
    if (line.rfind("  put ", 0) == 0) {
      puts.push_back(line);
    }
  }
  EXPECT_EQ(expected, puts);
}

}  // namespace
}  // namespace netbaler::test
