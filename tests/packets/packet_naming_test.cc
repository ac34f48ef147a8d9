#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "packets/destination.h"
#include "packets/packet_name.h"

namespace netbaler {
namespace {

// Day, hour, minute and second take one byte each: 26, 10, 30, 45 are 1A, 0A, 1E, 2D.
TEST(PacketName, IsDayAndTimeInHexadecimal) {
  EXPECT_EQ("1A0A1E2D", packetNameOf(packetTimeNumber(26, 10, 30, 45)));
  EXPECT_EQ("01000000", packetNameOf(packetTimeNumber(1, 0, 0, 0)));
  EXPECT_EQ("1F173B3B", packetNameOf(packetTimeNumber(31, 23, 59, 59)));
}

TEST(PacketName, TakesTheNextNumberWhileTheNameIsGivenOrOnDisk) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> given;
    std::vector<std::uint32_t> onDisk;
    std::uint32_t number;
    std::uint32_t free;
  };
  // The search adds one to the whole number and does not keep to valid times: after 3B, second 59,
  // comes 3C. In the mixed case 10 and 11 are given, 12 is on disk, 13 given and 14 on disk, so
  // both sources must be asked again at each step until 15 is free.
  const Case kCases[] = {
      {"free", {}, {}, 0x1A0A1E2D, 0x1A0A1E2D},
      {"given", {0x1A0A1E2D}, {}, 0x1A0A1E2D, 0x1A0A1E2E},
      {"on disk", {}, {0x1A0A1E2D}, 0x1A0A1E2D, 0x1A0A1E2E},
      {"no clock arithmetic", {0x1A0A1E3B}, {}, 0x1A0A1E3B, 0x1A0A1E3C},
      {"carries", {}, {0x1A0AFFFF}, 0x1A0AFFFF, 0x1A0B0000},
      {"given and on disk in turn", {0x10, 0x11, 0x13}, {0x12, 0x14}, 0x10, 0x15},
      {"a later second inside an earlier run", {0x10, 0x11, 0x12}, {}, 0x11, 0x13},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GivenPacketNumbers given;
    for (std::uint32_t number : c.given) {
      markGiven(given, number);
    }
    auto onDisk = [&c](std::uint32_t number) {
      return std::find(c.onDisk.begin(), c.onDisk.end(), number) != c.onDisk.end();
    };
    EXPECT_EQ(c.free, freePacketNumber(given, c.number, onDisk));
  }
}

TEST(PacketName, GivenNumbersJoinIntoRuns) {
  GivenPacketNumbers given;
  for (std::uint32_t number : {5u, 7u, 6u, 9u}) {
    markGiven(given, number);
  }
  // 6 closes the gap between 5 and 7, which makes one run; 9 stays apart because 8 was not given.
  EXPECT_EQ((GivenPacketNumbers{{5, 7}, {9, 9}}), given);
}

TEST(DestinationNumbers, NodeOfAnAllPacketComesFromItsName) {
  struct Case {
    const char* name;
    std::optional<std::int16_t> node;
  };
  // The first four digits are the net and are skipped. FFFF as a signed 16-bit number is -1, and
  // digits that are not hexadecimal give no value, which keeps them apart from node 0.
  const Case kCases[] = {
      {"00FA0009.OUT", 9},
      {"00FAFFFF.OUT", -1},
      {"00FA12.OUT", 0x12},  // fewer than four node digits
      {"00FA.OUT", 0},       // none: node 0
      {"00FAXY09.OUT", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.node, nodeOfPacketName(c.name));
  }
}

}  // namespace
}  // namespace netbaler
