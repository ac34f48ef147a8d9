/*
 * Pins the ARC member and archive layout byte for byte, and the reading, merging and listing built
 * on it. Members are encoded with one fixed date and time, turned back into records by
 * memberOfEntry or parseArchive, merged by putMember and written out by composeArchive or
 * listingText. The expected sizes rest on a 29-byte member header and a 2-byte end mark. Archives
 * are plain strings here, so no test needs a file on disk.
 */
#include "arc/arc_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netbaler {
namespace {

// The year counts from 1980, so 2026 is 46. The fields pack to 0x5D96, stored low byte first as 96
// 5D.
const std::uint16_t kDate = (46 << 9) | (12 << 5) | 22;   // 2026-12-22
// Seconds are kept in units of two: 58 is stored as 29, and the whole packs to 0x757D.
const std::uint16_t kTime = (14 << 11) | (43 << 5) | 29;  // 14:43:58

// The line is 50 bytes long, so 5000 bytes are 100 equal lines and crunch well.
std::string textOfSize(std::size_t size) {
  std::string text;
  while (text.size() < size) {
    text += "Hello, this is a message in a packet for 2:250/5.\r";
  }
  return text.substr(0, size);
}

std::string member(const char* name, const std::string& original) {
  return encodeMember(name, original, kDate, kTime);
}

TEST(ArcFormat, WritesTheMemberHeaderByteForByte) {
  // Mark and method, 13 bytes of NUL-padded name, stored size, date, time, CRC and original size
  // make 29 bytes, then comes the data. The explicit length 30 is needed because the literal holds
  // NULs.
  const std::string kExpected(
      "\x1A\x02"
      "ONE.PKT\0\0\0\0\0\0"
      "\x01\0\0\0"
      "\x96\x5D"
      "\x7D\x75"
      "\x00\x22"
      "\x01\0\0\0"
      "x",
      30);
  EXPECT_EQ(kExpected, member("ONE.PKT", "x"));
}

TEST(ArcFormat, CrunchesOnlyWhenThatIsSmaller) {
  struct Case {
    const char* what;
    std::string original;
    int method;
  };
  std::string noise;
  // The seed advances in the body and its bits 16 to 23 give the byte. The fixed start makes the
  // noise the same in each run.
  for (unsigned seed = 7; noise.size() < 3000;) {
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>(seed >> 16);
  }
  const Case kCases[] = {
      {"empty", "", kMethodStored},
      // Crunched it would grow; an ARC reader then refuses the whole archive.
      {"one byte", "x", kMethodStored},
      {"text", textOfSize(5000), kMethodCrunched},
      {"noise", noise, kMethodStored},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ArcMember written = memberOfEntry(member("X.PKT", c.original));
    EXPECT_EQ(c.method, written.method);
    EXPECT_EQ(c.original.size(), written.originalSize);
    // Holds for both methods: stored data equals the original in size, and crunched data is kept
    // only when it is smaller.
    EXPECT_LE(written.storedSize, c.original.size());
    EXPECT_EQ(29 + written.storedSize, written.entry.size());
  }
}

TEST(ArcFormat, ReadsIntactArchivesAndRefusesDamagedOnes) {
  std::string first = member("A.PKT", textOfSize(3000));
  std::string second = member("B.PKT", "second");
  // Method 1 predates the original-size field: its header has 25 bytes.
  std::string old("\x1A\x01OLD.TXT\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\0\0abc", 28);
  struct Case {
    const char* what;
    std::string archive;
    std::size_t members;  // or -1 when refused
  };
  // The largest size_t value, which no real member count can reach.
  const std::size_t kRefused = static_cast<std::size_t>(-1);
  const Case kCases[] = {
      {"an empty file (truncated by the mailer)", "", 0},
      {"only the end mark", std::string("\x1A\x00", 2), 0},
      {"two members", first + second + std::string("\x1A\x00", 2), 2},
      {"no end mark after the last member", first + second, 2},
      {"a method-1 member", old + second + std::string("\x1A\x00", 2), 2},
      {"a stray byte before the first header", "x" + first + std::string("\x1A\x00", 2), kRefused},
      {"a stray byte between members", first + std::string(1, '\0') + second, kRefused},
      {"a header cut short", first.substr(0, 20), kRefused},
      {"a lone mark", "\x1A", kRefused},
      {"data cut short", first.substr(0, first.size() - 1), kRefused},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<ArcMember> members;
    std::string problem;
    bool intact = parseArchive(c.archive, members, problem);
    EXPECT_EQ(c.members != kRefused, intact) << problem;
    if (intact) {
      EXPECT_EQ(c.members, members.size());
    } else {
      EXPECT_FALSE(problem.empty());
    }
  }
  std::vector<ArcMember> members;
  std::string problem;
  // The old header has no original size, so the 3 must come from its stored size. Its CRC field is
  // 0, which is not the CRC of "abc": the parse judges the layout, not the checksum.
  ASSERT_TRUE(parseArchive(old + second, members, problem));
  EXPECT_EQ("OLD.TXT", members[0].name);
  EXPECT_EQ(3u, members[0].originalSize);
  EXPECT_EQ("B.PKT", members[1].name);
}

TEST(ArcFormat, ReplacesASameNamedMemberInItsPlace) {
  std::string a = member("A.PKT", "a"), b = member("B.PKT", "b"), c = member("C.PKT", "c");
  // The lower-case name must still find B.PKT and take its place, while D.PKT matches nothing and
  // goes to the end.
  std::string newB = member("b.pkt", "new b"), d = member("D.PKT", "d");
  std::vector<ArcMember> members = {memberOfEntry(a), memberOfEntry(b), memberOfEntry(c)};
  putMember(members, memberOfEntry(newB));
  putMember(members, memberOfEntry(d));
  EXPECT_EQ(a + newB + c + d + std::string("\x1A\x00", 2), composeArchive(members));
}

TEST(ArcFormat, NamesMembersByTheirUpperCase83Name) {
  struct Case {
    const char* fileName;
    const char* memberName;
  };
  const Case kCases[] = {
      {"0123abcd.pkt", "0123ABCD.PKT"},
      {"0000FFFC.TU1", "0000FFFC.TU1"},
      {"README", "README"},
      {"longername.text", "LONGERNA.TEX"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.memberName, arcMemberName(c.fileName));
  }
}

TEST(ArcFormat, StampsMembersWithTheDosDateAndTime) {
  // An odd second is rounded down: 59 / 2 gives 29, the same value as for 58.
  EXPECT_EQ(kDate, dosDate({2026, 12, 22, 14, 43, 59}));
  EXPECT_EQ(kTime, dosTime({2026, 12, 22, 14, 43, 59}));
  // Before 1980 DOS has no date: the first day it has.
  EXPECT_EQ((1 << 5) | 1, dosDate({1970, 1, 1, 0, 0, 0}));
  // The time is dropped together with the date: noon in 1970 becomes midnight, not 12:00 on the
  // first DOS day.
  EXPECT_EQ(0, dosTime({1970, 1, 1, 12, 0, 0}));
}

TEST(ArcFormat, ListsOneLinePerMember) {
  std::string text = member("TEXT.PKT", textOfSize(5000));
  std::string one = member("ONE.PKT", "x");
  std::vector<ArcMember> members = {memberOfEntry(text), memberOfEntry(one)};
  // The 814 fixes the exact crunched size of the text, so a change in the LZW coder shows up here
  // too.
  EXPECT_EQ(
      "Name            Length    Stored  Method    Date        Time      CRC\n"
      "TEXT.PKT          5000       814  crunched  2026-12-22  14:43:58  FE9E\n"
      "ONE.PKT              1         1  stored    2026-12-22  14:43:58  2200\n",
      listingText(members));
}

}  // namespace
}  // namespace netbaler
