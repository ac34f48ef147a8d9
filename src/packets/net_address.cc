/*
 * Splits an address at its first slash, then checks zone, net and node in that order and returns
 * at the first fault with the part and the reason. A caller must look at the fault before using
 * the numbers.
 */
#include "packets/net_address.h"

#include "core/decimal_number.h"

namespace netbaler {

namespace {

NetAddress refused(AddressFault fault, std::string reason) {
  NetAddress address;
  address.fault = fault;
  address.reason = std::move(reason);
  return address;
}

}  // namespace

NetAddress parseNetAddress(std::string_view text, bool allowAll) {
  NetAddress address;
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    return refused(AddressFault::noSlash, "no \"/\" between net and node");
  }
  std::string_view netText = text.substr(0, slash);
  std::string_view nodeText = text.substr(slash + 1);
  std::string reason;
  // A written zone of 0 is refused, so 0 in an accepted address means that no zone was given.
  if (std::size_t colon = netText.find(':'); colon != std::string_view::npos) {
    std::optional<int> zone =
        exactNumber(netText.substr(0, colon), 1, kHighestZone, "zone", reason);
    if (!zone) {
      return refused(AddressFault::zone, reason);
    }
    address.zone = *zone;
    netText = netText.substr(colon + 1);
  }
  std::optional<int> net = exactNumber(netText, 0, kHighestNetNode, "net", reason);
  if (!net) {
    return refused(AddressFault::net, reason);
  }
  // The upper limit of 32767 makes the narrowing to 16 bits lossless.
  address.net = static_cast<std::int16_t>(*net);
  if (allowAll && nodeText == "ALL") {
    // "2:10/ALL" gives zone 2, net 10 and this flag, while node stays 0.
    address.allNodes = true;
    return address;
  }
  std::optional<int> node = exactNumber(nodeText, 0, kHighestNetNode, "node", reason);
  if (!node) {
    if (allowAll && nodeText.substr(0, 3) == "ALL") {
      reason = "text after ALL";
    }
    return refused(AddressFault::node, reason);
  }
  address.node = static_cast<std::int16_t>(*node);
  return address;
}

std::optional<int> parseZone(std::string_view text) {
  std::string reason;
  return exactNumber(text, 1, kHighestZone, "zone", reason);
}

}  // namespace netbaler
