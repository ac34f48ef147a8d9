#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netbaler {

/// The highest net or node number, and the highest zone: the mailer names a zone's
/// outbound directory with three hexadecimal digits.
constexpr int kHighestNetNode = 32767;
constexpr int kHighestZone = 4095;

/// Which part of an address text is wrong.
enum class AddressFault { none, noSlash, zone, net, node };

/// An address as written in a command line or in -A:: [zone:]net/node, or [zone:]net/ALL
/// where a whole net is allowed. Numbers are decimal digits only, nothing stands after them.
struct NetAddress {
  AddressFault fault = AddressFault::none;
  std::string reason;  // why the text was refused, in a few words
  int zone = 0;        // 0 when no zone was written
  std::int16_t net = 0;
  std::int16_t node = 0;
  bool allNodes = false;  // net/ALL
};

/// Reads `text` (already upper-cased). `allowAll` accepts ALL in place of the node.
NetAddress parseNetAddress(std::string_view text, bool allowAll);

/// A zone as written in a zone line: decimal digits, 1 to kHighestZone.
std::optional<int> parseZone(std::string_view text);

}  // namespace netbaler
