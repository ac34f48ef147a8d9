#pragma once

#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// Who writes a flow file: a step of the run, which logs what it does and, with the archiver
/// inside the run, leaves the syncing to the batch's commit; or a repair of what an earlier
/// run left, which logs a line of its own and syncs at once.
enum class FlowBy { step, repair };

/// Lists `archive`, just filled, in the flow file of `receiver` (the destination, or the hub
/// on a ROUTE line) in its verb's flavour, taking over the node's flow files of other
/// flavours the verb names. No other entry is ever dropped.
/// True when a flow file was written (false only in a repair that found it listed).
bool recordArchive(RunState& run, const Receiver& receiver, const ArchiveTarget& archive,
                   FlowBy by = FlowBy::step);

/// Drops the entries of `archiveHost` from the flow files of `receiver` (its zone directory
/// and hex name; a flow file left with none is removed), as a repair: for an archive a killed
/// run listed before it was ever put on the disk.
void forgetArchive(RunState& run, const Receiver& receiver, const std::string& archiveHost);

/// The whole text of a flow file: up to its physical end or first Ctrl-Z, NULs dropped;
/// an empty file reads as empty text.
std::string readFlowText(RunState& run, const std::string& flowPath);

/// Merges the flow file `oldPath` (another flavour of `receiver`'s) into the just written
/// `newPath`, with `trailer` after the merged text, then deletes `oldPath`.
/// True when `newPath` was written.
bool takeOverFlowFile(RunState& run, const Receiver& receiver, const std::string& newPath,
                      const std::string& oldPath, const std::string& archiveHostPath,
                      std::string_view trailer = {}, FlowBy by = FlowBy::step);

}  // namespace netbaler
