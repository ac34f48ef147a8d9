#include "packets/node_lookahead.h"

#include <cstdint>
#include <string>

#include "archive/archive_choice.h"
#include "packets/busy_flags.h"
#include "packets/flavour_change.h"
#include "run/line_roles.h"
#include "run/locations.h"

namespace netbaler {

bool takeFlagsOfNodeWithoutMail(RunState& run) {
  const FlavourAction flavour = plannedFlavourAction(run);
  if (flavour == FlavourAction::rename || flavour == FlavourAction::createEmpty) {
    return takeDestinationFlags(run, loc::kFlavourBusyFlag);
  }
  if (truncatedArchiveWaits(run)) {
    return takeDestinationFlags(run, loc::kArchiveBusyFlag);
  }
  return true;
}

void refuseNonPlainTargets(RunState& run) {
  const std::string& hexName = receivingHexName(run);
  for (const char* extension : {".CLO", ".HLO", ".DLO"}) {
    int error = 0;
    std::uint32_t size = 0;
    run.finder.probePlainFile(run.zoneOutboundDir + hexName + extension, loc::kFlowNotPlain, error,
                              size);
  }
  truncatedArchiveWaits(run);  // probes the archives up to the one the packet would go to
}

bool truncatedArchiveWaits(RunState& run) {
  const std::size_t slash = run.ourNetNode.find('/');
  if (isRoutedDestination(run) || slash == std::string::npos) {
    return false;  // a routed destination deletes nothing; a bad address fails in the check
  }
  const std::string base =
      archiveBaseName(addressNumber(run.ourNetNode.substr(0, slash)),
                      addressNumber(run.ourNetNode.substr(slash + 1)), run.destNet, run.destNode);
  for (char digit = '1'; digit <= '9'; ++digit) {
    int error = 0;
    std::uint32_t size = 0;
    run.finder.probePlainFile(run.zoneOutboundDir + base + "." + run.weekdayCode + digit,
                              loc::kArchiveNotPlain, error, size);
    if (error == 0) {
      return size == 0;
    }
  }
  return false;
}

}  // namespace netbaler
