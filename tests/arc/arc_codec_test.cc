#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "arc/arc_test_data.h"
#include "arc/crc16.h"
#include "arc/lzw_crunch.h"
#include "arc/rle90.h"
#include "support/blackbox.h"

namespace netbaler {
namespace {

using test::pseudoRandom;

TEST(ArcCrc16, MatchesTheArcCheckValues) {
  struct Case {
    std::string bytes;
    std::uint16_t crc;
  };
  const Case kCases[] = {
      {"", 0x0000},
      {"123456789", 0xBB3D},  // the check value of CRC-16/ARC
      {"x", 0x2200},          // as Debian's arc lists a 1-byte member
      {std::string("\x00", 1), 0x0000},
      {"\xFF", 0x4040},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.crc, arcCrc16(c.bytes));
  }
  // Carried over pieces, it gives the same value as over the whole: four bytes at a time
  // as one byte at a time, whatever the length and the split.
  EXPECT_EQ(0xBB3D, arcCrc16("6789", arcCrc16("12345")));
  const std::string bytes = pseudoRandom(67, 256, 9);
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    std::uint16_t byByte = 0;
    for (std::size_t at = 0; at < length; ++at) {
      byByte = arcCrc16(bytes.substr(at, 1), byByte);
    }
    SCOPED_TRACE(length);
    EXPECT_EQ(byByte, arcCrc16(bytes.substr(0, length)));
    EXPECT_EQ(byByte, arcCrc16(bytes.substr(length / 3, length - length / 3),
                               arcCrc16(bytes.substr(0, length / 3))));
  }
}

TEST(Rle90, WritesRunsAndEscapesAsEveryReaderDecodesThem) {
  struct Case {
    std::string original;
    std::string packed;
  };
  const Case kCases[] = {
      {"", ""},
      {"AB", "AB"},
      {"AA", "AA"},  // a run of 2 stays two literals
      {"AAA", "A\x90\x03"},
      {std::string(255, 'A'), "A\x90\xFF"},
      {std::string(256, 'A'),
       "A\x90\xFF"
       "A"},
      {std::string(257, 'A'),
       "A\x90\xFF"
       "AA"},
      {std::string(258, 'A'),
       "A\x90\xFF"
       "A\x90\x03"},
      {"\x90", std::string("\x90\x00", 2)},
      // No run right after an escaped 0x90: the readers disagree on what it repeats.
      {"\x90\x90\x90", std::string("\x90\x00\x90\x00\x90\x00", 6)},
      {"\x90"
       "AAAA",
       std::string("\x90\x00"
                   "A\x90\x04",
                   5)},
      {"AAA\x90", std::string("A\x90\x03\x90\x00", 5)},
      // Twice as long as what it packs: the room for text is outgrown.
      {std::string(300, '\x90'),
       [] {
         std::string escaped;
         for (int i = 0; i < 300; ++i) {
           escaped += std::string("\x90\x00", 2);
         }
         return escaped;
       }()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.original));
    EXPECT_EQ(c.packed, rle90Encode(c.original));
  }
}

TEST(LzwCrunch, MatchesKnownCodeStreams) {
  struct Case {
    std::string packed;
    std::string codes;
  };
  const Case kCases[] = {
      {"", ""},
      {"A", std::string("A\x00", 2)},  // one 9-bit code, cut to the byte holding its last bit
      // As `compress -b12` and Debian's arc write it.
      {"TOBEORNOTTOBEORTOBEORNOT",
       "\x54\x9E\x08\x29\xF2\x44\x8A\x93\x27\x54\x02\x0E\x2C\xA8\x90\xA0\x41\x84"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(c.codes, lzwCrunch(c.packed));
  }
  EXPECT_EQ('\x0C', crunchMember("TOBEORNOTTOBEORTOBEORNOT")[0]);
}

// gzip reads the same code stream behind a compress header (1F 9D, then 12 bits in block
// mode): an independent decoder for the width changes, the groups of 8 and the clears.
TEST(LzwCrunch, DecodesWithGzipAsACompressStream) {
  struct Case {
    const char* what;
    std::string packed;
  };
  std::string text;
  while (text.size() < 300000) {
    text += "Message " + std::to_string(text.size()) + " from 2:250/5 to 1:100/1, re: routing\r";
  }
  const Case kCases[] = {
      {"every code width up to 12 bits", pseudoRandom(6000, 16, 1)},
      {"a full table, then the ratio falls and a clear follows",
       text + pseudoRandom(200000, 256, 2) + text.substr(0, 50000)},
      {"incompressible bytes", pseudoRandom(100000, 256, 3)},
  };
  test::TempTree tree;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.write("stream.Z", "\x1F\x9D\x8C" + lzwCrunch(c.packed));
    test::RunResult result = test::runProgram("gzip", {"-dc", tree.path("stream.Z")}, {});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_TRUE(result.out == c.packed)
        << "gzip decoded " << result.out.size() << " of " << c.packed.size() << " bytes";
  }
}

}  // namespace
}  // namespace netbaler
