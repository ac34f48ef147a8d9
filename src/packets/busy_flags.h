#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_state.h"

namespace netbaler {

// While the mailer is in a session with a node it holds the node's busy flag, and it writes
// into the node's flow file. A run changes a node's packet, archives and flow files only
// while it holds that flag itself, under the mailer's exact name.

/// The busy flag of the node `hexName` (its eight hexadecimal digits): `zoneOutboundDir` +
/// the digits in lower case + ".bsy", the one name the mailer makes and tests.
std::string busyFlagPath(const std::string& zoneOutboundDir, const std::string& hexName);

/// Takes the flags of the nodes `hexNames` that the run does not hold yet: each is looked
/// for without regard to case and then created exclusively, holding our process id and an
/// LF. When one is there already, logs "Busy Flag <path> Found, Skipping <destNetNode>",
/// gives back what this call took and returns false. Any other failure to create a flag
/// fails at `location`.
bool takeBusyFlags(RunState& run, const std::vector<std::string>& hexNames, unsigned location);
/// The same in the zone directory `zoneDir`, naming `netNode` when one is found busy: for a
/// repair, which takes them from the journal's record instead of the current line.
bool takeBusyFlags(RunState& run, const std::string& zoneDir,
                   const std::vector<std::string>& hexNames, const std::string& netNode,
                   unsigned location);

/// The flags of the current destination: its node (`destHexName`), and on a ROUTE line the
/// hub (`hubHexName`) as well. A routed destination whose hub was busy at the hub's turn is
/// skipped as busy whether or not the hub's flag is still there: the hub's archive was
/// never chosen.
bool takeDestinationFlags(RunState& run, unsigned location);

/// The hub's flag alone, for OTHERS routing, with the same rule for a hub found busy.
bool takeHubFlag(RunState& run, unsigned location);

/// Hands every flag the run holds back to the owner of the packet's road once its
/// destination has been handled: OutboundBatch::giveBackFlags removes them when the node's
/// mail is on the disk. A flag that cannot be removed stays held and fails at `location`.
void giveBackBusyFlags(RunState& run, unsigned location);

/// The file in the -P: directory whose bytes every busy flag of a run shares.
inline constexpr const char* kFlagTemplateName = "NETBALER.FLG";

/// Removes every flag the run holds, and the flags' template. Never fails: the error trap
/// calls it on its way out.
void releaseBusyFlags(RunState& run);
/// Removes the flags' template, once no flag is made from it any more. Never fails.
void dropFlagTemplate(RunState& run);

/// The end of a command line: the owner of the packet's road puts in place the archives
/// being filled and gives back every flag held (OutboundBatch::letGoOfAll). A failure
/// raises RunFailure at `location`.
void letGoOfNodes(RunState& run, unsigned location);

/// The run a busy flag of ours names: "<pid> netbaler <started>", where `started` is the
/// process's start (Platform::processStarted), or "<pid> netbaler" where it was not known.
struct FlagOwner {
  int pid = 0;  ///< 0 for a flag of another program or one that cannot be read
  std::uint64_t started = 0;
};
FlagOwner ownerOfBusyFlag(Platform& platform, const std::string& hostPath);

/// Removes a flag of ours whose run is gone (killed): true when it did.
bool removeStaleBusyFlag(RunState& run, const std::string& flagHostPath);

}  // namespace netbaler
