#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// At the end of a run: every archive with a mail-archive name (eight hexadecimal digits, a
/// weekday code and a digit) that holds data, in the -P: directory or a zone directory the
/// run's zone lines named, that no flow file of its directory lists (as "#", "^" or bare)
/// and that no record of the journal still settles, gets one line on standard error and one
/// log line naming it and the node its name stands for. With --relist, each one whose node
/// is known is listed in that node's flow file (its .HLO, or the flavour it has already)
/// under the node's busy flag, and logged; one whose name stands for no valid node is
/// reported only. A run with no such archive writes nothing.
void reportUnlistedArchives(RunState& run);

/// The node an archive's base name (its eight digits, our net and node minus the node's)
/// stands for, as net/node text relative to our `ourNetNode`; nothing when the difference
/// gives a net or node outside 0 to 32767, or the digits are no hexadecimal number.
std::optional<std::string> nodeOfArchiveName(const std::string& ourNetNode,
                                             std::string_view baseName);

}  // namespace netbaler
