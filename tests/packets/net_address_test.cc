/*
 * Address texts go through parseNetAddress and zone texts through parseZone, and the numbers, or
 * the fault and its wording, are compared with what the tables expect. An address is an optional
 * zone with a colon, then net, slash and node; ALL may stand for the node only if the caller's
 * second argument permits it. No platform is needed, and no case depends on another.
 */
#include "packets/net_address.h"

#include <gtest/gtest.h>

#include <string>

namespace netbaler {
namespace {

// The fault names the part at which reading stopped: in 1:2:250/5 the zone is 1, and the net 2 is
// followed by a colon, so the net is blamed. Zone 0 in an accepted row means that the text gave no
// zone; it cannot be mistaken for a written one, since 0:250/5 is refused.
TEST(NetAddress, TakesOnlyExactAddresses) {
  struct Case {
    const char* text;
    AddressFault fault;
    const char* reason;  // for a refused text
    int zone;
    int net;
    int node;
    bool allNodes;
  };
  // Net and node run from 0 to 32767. 65786 is 65536 + 250, so cut to 16 bits it would pass as net
  // 250. Read as octal, 0250 would be 168.
  const Case kCases[] = {
      {"250/5", AddressFault::none, "", 0, 250, 5, false},
      {"0250/005", AddressFault::none, "", 0, 250, 5, false},  // still decimal
      {"0/0", AddressFault::none, "", 0, 0, 0, false},
      {"32767/32767", AddressFault::none, "", 0, 32767, 32767, false},
      {"250/ALL", AddressFault::none, "", 0, 250, 0, true},
      {"1:250/9", AddressFault::none, "", 1, 250, 9, false},
      {"21:1/100", AddressFault::none, "", 21, 1, 100, false},
      {"4095:1/ALL", AddressFault::none, "", 4095, 1, 0, true},
      // Numbers that wrapped at 16 bits sent one node's mail to another.
      {"65786/5", AddressFault::net, "net number out of range", 0, 0, 0, false},
      {"250/32768", AddressFault::node, "node number out of range", 0, 0, 0, false},
      {"99999999999999999999/1", AddressFault::net, "net number out of range", 0, 0, 0, false},
      {"250/5/6", AddressFault::node, "text after the node number", 0, 0, 0, false},
      {"250/5.1", AddressFault::node, "text after the node number", 0, 0, 0, false},
      {"250/5\x01", AddressFault::node, "text after the node number", 0, 0, 0, false},
      {"250/ALLX", AddressFault::node, "text after ALL", 0, 0, 0, false},
      {"250/", AddressFault::node, "node number missing", 0, 0, 0, false},
      {"/5", AddressFault::net, "net number missing", 0, 0, 0, false},
      {"X/5", AddressFault::net, "net number not decimal", 0, 0, 0, false},
      {"-1/5", AddressFault::net, "net number not decimal", 0, 0, 0, false},
      {"250/-1", AddressFault::node, "node number not decimal", 0, 0, 0, false},
      {"250", AddressFault::noSlash, "no \"/\" between net and node", 0, 0, 0, false},
      {"OTHERS", AddressFault::noSlash, "no \"/\" between net and node", 0, 0, 0, false},
      {"0:250/5", AddressFault::zone, "zone number out of range", 0, 0, 0, false},
      {"4096:250/5", AddressFault::zone, "zone number out of range", 0, 0, 0, false},
      {":250/5", AddressFault::zone, "zone number missing", 0, 0, 0, false},
      {"1:2:250/5", AddressFault::net, "text after the net number", 0, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    NetAddress address = parseNetAddress(c.text, true);
    EXPECT_EQ(c.fault, address.fault);
    EXPECT_EQ(c.reason, address.reason);
    // The numbers count only when there is no fault; the zeros in the refused rows are fillers.
    if (c.fault == AddressFault::none) {
      EXPECT_EQ(c.zone, address.zone);
      EXPECT_EQ(c.net, address.net);
      EXPECT_EQ(c.node, address.node);
      EXPECT_EQ(c.allNodes, address.allNodes);
    }
  }
}

TEST(NetAddress, AllIsANodeOnlyWhereAWholeNetIsMeant) {
  // With false, ALL is read like any other node text, hence the complaint about a number that is
  // not decimal.
  NetAddress address = parseNetAddress("1:250/ALL", false);
  EXPECT_EQ(AddressFault::node, address.fault);
  EXPECT_EQ("node number not decimal", address.reason);
}

TEST(NetAddress, ZonesAreDecimalFrom1To4095) {
  EXPECT_EQ(21, parseZone("21"));
  EXPECT_EQ(4095, parseZone("4095"));
  // 0 and 4096 lie just outside the range. The leading blank must be refused too, although library
  // calls such as strtol skip it.
  for (const char* text : {"", "0", "4096", "2X", "X", "-2", " 2"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(std::nullopt, parseZone(text));
  }
}

}  // namespace
}  // namespace netbaler
