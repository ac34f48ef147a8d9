#include "packets/net_address.h"

#include <algorithm>

namespace netbaler {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal number that makes up all of `text`, or a reason why it is none.
std::optional<int> wholeNumber(std::string_view text, int lowest, int highest,
                               std::string_view what, std::string& reason) {
  std::size_t digits = 0;
  long value = 0;
  for (; digits < text.size() && isDigit(text[digits]); ++digits) {
    value = std::min<long>(value * 10 + (text[digits] - '0'), highest + 1L);
  }
  if (digits == 0) {
    reason = std::string(what) + (text.empty() ? " number missing" : " number not decimal");
  } else if (digits < text.size()) {
    reason = "text after the " + std::string(what) + " number";
  } else if (value < lowest || value > highest) {
    reason = std::string(what) + " number out of range";
  } else {
    return static_cast<int>(value);
  }
  return std::nullopt;
}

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
  if (std::size_t colon = netText.find(':'); colon != std::string_view::npos) {
    std::optional<int> zone =
        wholeNumber(netText.substr(0, colon), 1, kHighestZone, "zone", reason);
    if (!zone) {
      return refused(AddressFault::zone, reason);
    }
    address.zone = *zone;
    netText = netText.substr(colon + 1);
  }
  std::optional<int> net = wholeNumber(netText, 0, kHighestNetNode, "net", reason);
  if (!net) {
    return refused(AddressFault::net, reason);
  }
  address.net = static_cast<std::int16_t>(*net);
  if (allowAll && nodeText == "ALL") {
    address.allNodes = true;
    return address;
  }
  std::optional<int> node = wholeNumber(nodeText, 0, kHighestNetNode, "node", reason);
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
  return wholeNumber(text, 1, kHighestZone, "zone", reason);
}

}  // namespace netbaler
