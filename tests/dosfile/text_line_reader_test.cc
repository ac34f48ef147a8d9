/*
 * Checks how the bytes of a text file are cut into lines and where its data ends. A helper puts
 * the bytes on a fake platform, opens them through DosFiles and collects lines until the reader
 * reports no more data. A table of inputs runs through it, and the last test reads an empty file
 * without asking first.
 */
#include "dosfile/text_line_reader.h"

#include <gtest/gtest.h>

#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

constexpr unsigned kWhere = 900;

std::vector<std::string> linesOf(const std::string& bytes) {
  test::FakePlatform platform;
  platform.addFile("/run/NETBALER.CTL", bytes);
  DosFiles files(platform);
  TextLineReader reader;
  reader.attach(files, files.openRead("NETBALER.CTL", kWhere));
  std::vector<std::string> lines;
  // Asked before each read, as readLine at the end of the data fails instead of returning an empty
  // line.
  while (reader.hasMoreData(kWhere)) {
    lines.push_back(reader.readLine(kWhere));
  }
  return lines;
}

TEST(TextLineReader, LineEndsAndDataEnd) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  // In "A\n\rB" the LF ends A and the CR then ends an empty line, while CR LF counts once. 4095
  // x's make the CR byte 4096 and the LF byte 4097, either side of a 4096-byte boundary.
  const Case kCases[] = {
      {"CR LF", "SCHED A\r\nSEND 1/2\r\n", {"SCHED A", "SEND 1/2"}},
      {"CR alone", "A\rB\r", {"A", "B"}},
      {"LF alone: files edited on Linux", "A\nB\n", {"A", "B"}},
      {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}},
      {"empty lines", "\r\n\r\nA\r\n", {"", "", "A"}},
      {"last line without a line end", "A\r\nB", {"A", "B"}},
      {"NUL dropped", std::string("A\0B\r\n\0", 6), {"AB"}},
      {"data ends at Ctrl-Z", "A\r\nB\x1A\r\nC\r\n", {"A", "B"}},
      {"Ctrl-Z first",
       "\x1A"
       "A\r\n",
       {}},
      {"empty file", "", {}},
      {"only NULs", std::string("\0\0", 2), {}},
      {"long line", std::string(10000, 'x') + "\r\ny", {std::string(10000, 'x'), "y"}},
      {"CR LF across a read boundary",
       std::string(4095, 'x') + "\r\ny",
       {std::string(4095, 'x'), "y"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, linesOf(c.bytes));
  }
}

TEST(TextLineReader, ReadingPastTheEndGivesCode62) {
  test::FakePlatform platform;
  platform.addFile("/run/EMPTY.CLO", "");
  DosFiles files(platform);
  TextLineReader reader;
  reader.attach(files, files.openRead("EMPTY.CLO", kWhere));
  test::expectFailure([&] { reader.readLine(kWhere); }, dos::kInputPastEnd, kWhere);
}

}  // namespace
}  // namespace netbaler
