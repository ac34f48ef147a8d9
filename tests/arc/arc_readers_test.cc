// Archives written by the bundled pkpak and arca, read back by independent ARC readers:
// Debian's arc, nomarch and unar/lsar. A reader that is not installed is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "arc/arc_test_data.h"
#include "support/blackbox.h"

namespace netbaler {
namespace {

using test::pseudoRandom;

using test::RunResult;
using test::TempTree;
using Files = std::map<std::string, std::string>;  // member name -> bytes

bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    end = end == std::string::npos ? dirs.size() : end;
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd) {
  return test::runProgram(program, args, {.cwd = cwd, .env = {{"ARCTEMP", cwd}}});
}

RunResult runTool(const char* tool, const std::vector<std::string>& args, const std::string& cwd) {
  return run(test::buildDirectory() + "/" + tool, args, cwd);
}

/// A type-2 packet of `size` bytes: a 58-byte header, then messages of varied text.
std::string packetLike(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"the",   "node",  "mail",  "echo",    "routing", "hub",
                                       "zone",  "files", "today", "message", "binkd",   "net",
                                       "sysop", "from",  "about", "and",     "AREA:",   "PATH:"};
  std::string packet(58, '\0');
  packet[18] = 2;
  while (packet.size() < size) {
    packet += std::string("\x02\x00\x05\x00\x01\x00\xFA\x00\x64\x00\x01\x00\x00\x00", 14);
    packet += "22 Dec 26  14:30:02";
    packet += std::string("\0All\0Sysop\0Re: news\0", 20);
    for (int line = 0; line < 30; ++line) {
      for (int word = 0; word < 9; ++word) {
        seed = seed * 1103515245u + 12345u;
        packet += kWords[(seed >> 16) % 18];
        packet += ' ';
      }
      packet += '\r';
    }
    packet += "SEEN-BY: 250/1 5 9 100/1\r";
    packet += '\0';
  }
  packet.resize(size);
  return packet;
}

/// What each reader extracts from `archive`, member by member; empty when it failed.
Files extractWithArc(const TempTree& tree, const std::string& archive,
                     const std::vector<std::string>& names) {
  std::string dir = tree.path("by-arc");
  tree.makeDir("by-arc");
  RunResult result = run("arc", {"x", archive}, dir);
  EXPECT_EQ(0, result.exitCode) << result.out << result.err;
  Files files;
  for (const std::string& name : names) {
    files[name] = tree.read("by-arc/" + name);
  }
  return files;
}

Files extractWithNomarch(const TempTree& tree, const std::string& archive,
                         const std::vector<std::string>& names) {
  std::string dir = tree.path("by-nomarch");
  tree.makeDir("by-nomarch");
  RunResult test = run("nomarch", {"-t", archive}, dir);
  EXPECT_EQ(0, test.exitCode);
  EXPECT_EQ(std::string::npos, test.out.find("error")) << test.out;
  RunResult result = run("nomarch", {"-U", archive}, dir);
  EXPECT_EQ(0, result.exitCode) << result.out << result.err;
  Files files;
  for (const std::string& name : names) {
    files[name] = tree.read("by-nomarch/" + name);
  }
  return files;
}

/// unar and lsar crash now and then on valid archives: one member at a time, each with a
/// few tries. unar writes what it decoded even when the CRC fails, so lsar -t checks it.
Files extractWithUnar(const TempTree& tree, const std::string& archive,
                      const std::vector<std::string>& names) {
  auto runSteadily = [&](const char* program, const std::vector<std::string>& args) {
    RunResult result;
    for (int attempt = 0; attempt < 8; ++attempt) {
      result = run(program, args, tree.root());
      if (result.exitCode < 128) {
        break;
      }
    }
    return result;
  };
  Files files;
  for (std::size_t index = 0; index < names.size(); ++index) {
    std::string number = std::to_string(index);
    RunResult test = runSteadily("lsar", {"-t", "-i", archive, number});
    EXPECT_NE(std::string::npos, test.out.find("1 passed, 0 failed")) << test.out << test.err;
    RunResult result = runSteadily("unar", {"-q", "-o", "-", "-i", archive, number});
    EXPECT_EQ(0, result.exitCode) << result.err;
    files[names[index]] = result.out;
  }
  return files;
}

struct Reader {
  const char* program;
  Files (*extract)(const TempTree&, const std::string&, const std::vector<std::string>&);
};
const Reader kReaders[] = {
    {"arc", extractWithArc},
    {"nomarch", extractWithNomarch},
    {"unar", extractWithUnar},
};

/// The readers installed here; the others are named once on standard output.
std::vector<const Reader*> installedReaders() {
  static const std::vector<const Reader*> kInstalled = [] {
    std::vector<const Reader*> found;
    std::string missing;
    for (const Reader& reader : kReaders) {
      bool present =
          installed(reader.program) && (reader.program != std::string("unar") || installed("lsar"));
      if (present) {
        found.push_back(&reader);
      } else {
        missing += std::string(" ") + reader.program;
      }
    }
    if (!missing.empty()) {
      std::cout << "[  SKIPPED ] not installed, not read by:" << missing << std::endl;
    }
    return found;
  }();
  return kInstalled;
}

/// Checks that every installed reader extracts `expected` (in archive order) from the
/// archive, byte for byte, each member's CRC checked by the reader.
void expectEveryReaderExtracts(const TempTree& tree, const std::string& archive,
                               const std::vector<std::pair<std::string, std::string>>& expected) {
  std::vector<std::string> names;
  for (const auto& member : expected) {
    names.push_back(member.first);
  }
  for (const Reader* reader : installedReaders()) {
    SCOPED_TRACE(reader->program);
    Files extracted = reader->extract(tree, archive, names);
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(extracted[name] == bytes)
          << name << ": " << extracted[name].size() << " bytes, expected " << bytes.size();
    }
    test::runProgram("rm", {"-rf", tree.path("by-arc"), tree.path("by-nomarch")}, {});
  }
}

#define SKIP_WITHOUT_READERS()                                                                 \
  if (installedReaders().empty()) {                                                            \
    GTEST_SKIP() << "no ARC reader: " << test::missingToolText("arc") << ", "                  \
                 << test::missingToolText("nomarch") << ", " << test::missingToolText("unar"); \
  }

TEST(ArcReaders, ExtractEveryMemberByteForByte) {
  SKIP_WITHOUT_READERS();
  TempTree tree;
  const std::vector<std::pair<std::string, std::string>> kMembers = {
      {"EMPTY.PKT", ""},
      {"ONE.PKT", "x"},
      {"TEXT.TXT", packetLike(30000, 1).substr(58)},
      {"BINARY.BIN", pseudoRandom(20000, 8, 2) + std::string(600, '\x90') + std::string(700, 'A')},
      {"BIG.PKT", packetLike(200000, 3)},
      {"NOISE.BIN", pseudoRandom(30000, 256, 4)},
  };
  // One call per file, as NETBALER makes them, the first into the 0-byte archive the mailer
  // leaves after sending one; every later call adds to what the calls before it wrote.
  tree.write("OUT.ARC", "");
  for (const auto& [name, bytes] : kMembers) {
    tree.write("in/" + name, bytes);
    RunResult result =
        runTool("pkpak", {"-OCT", tree.path("OUT.ARC"), tree.path("in/" + name)}, tree.root());
    ASSERT_EQ(0, result.exitCode) << result.err;
  }
  expectEveryReaderExtracts(tree, tree.path("OUT.ARC"), kMembers);
}

TEST(ArcReaders, ReadWhatWasAddedToAnArchiveOfDebiansArc) {
  if (!installed("arc")) {
    GTEST_SKIP() << test::missingToolText("arc");
  }
  TempTree tree;
  tree.write("first.pkt", packetLike(5000, 5));
  tree.write("second.pkt", packetLike(7000, 6));
  ASSERT_EQ(0, run("arc", {"a", "DAY.ARC", "first.pkt", "second.pkt"}, tree.root()).exitCode);
  std::string byArc = tree.read("DAY.ARC");
  tree.write("3.PKT", packetLike(8000, 7));
  RunResult added = runTool("arca", {"DAY.ARC", "3.PKT", "/D"}, tree.root());
  ASSERT_EQ(0, added.exitCode) << added.err;
  // arc's members come first, copied as arc wrote them.
  EXPECT_EQ(byArc.substr(0, byArc.size() - 2), tree.read("DAY.ARC").substr(0, byArc.size() - 2));
  // arc keeps the name's case; ours knows its member all the same. A file moved in never
  // replaces a member of other bytes (that would be mail lost): refused, nothing changed.
  std::string before = tree.read("DAY.ARC");
  tree.write("FIRST.PKT", packetLike(6000, 8));
  RunResult refused = runTool("pkpak", {"-OCT", "-m", "DAY.ARC", "FIRST.PKT"}, tree.root());
  EXPECT_NE(0, refused.exitCode);
  EXPECT_NE(std::string::npos, refused.err.find("member FIRST.PKT already holds other bytes"))
      << refused.err;
  EXPECT_EQ(before, tree.read("DAY.ARC"));
  EXPECT_TRUE(tree.exists("FIRST.PKT"));
  // Added without moving, it replaces the member in its place.
  RunResult replaced = runTool("pkpak", {"-OCT", "DAY.ARC", "FIRST.PKT"}, tree.root());
  ASSERT_EQ(0, replaced.exitCode) << replaced.err;
  expectEveryReaderExtracts(tree, tree.path("DAY.ARC"),
                            {{"FIRST.PKT", packetLike(6000, 8)},
                             {"second.pkt", packetLike(7000, 6)},
                             {"3.PKT", packetLike(8000, 7)}});
}

// The same LZW, the same clears: a crunched member is as small as Debian's arc makes it.
TEST(ArcReaders, CrunchToTheSizeOfDebiansArc) {
  if (!installed("arc")) {
    GTEST_SKIP() << test::missingToolText("arc");
  }
  TempTree tree;
  // Text, then bytes that fill the table with strings never met again (the ratio falls
  // and the table is cleared), then text once more.
  std::string mixed = packetLike(150000, 10) + pseudoRandom(60000, 64, 11) + packetLike(90000, 12);
  tree.write("MIXED.PKT", mixed);
  ASSERT_EQ(0, run("arc", {"a", "BYARC.ARC", "MIXED.PKT"}, tree.root()).exitCode);
  ASSERT_EQ(0, runTool("pkpak", {"OURS.ARC", "MIXED.PKT"}, tree.root()).exitCode);
  std::string byArc = tree.read("BYARC.ARC");
  std::string ours = tree.read("OURS.ARC");
  ASSERT_EQ(8, byArc[1]) << "arc did not crunch it";
  EXPECT_EQ(8, ours[1]);
  EXPECT_EQ(byArc.size(), ours.size());
}

}  // namespace
}  // namespace netbaler
