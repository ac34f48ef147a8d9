#include "packets/node_lookahead.h"

#include <cstdint>
#include <string>

#include "archive/archive_choice.h"
#include "core/line_roles.h"
#include "failure/locations.h"
#include "packets/busy_flags.h"
#include "packets/flavour_change.h"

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
    run.finder.probePlain(run.line.zoneOutboundDir + hexName + extension, loc::kFlowNotPlain);
  }
  truncatedArchiveWaits(run);  // probes the archives up to the one the packet would go to
}

bool truncatedArchiveWaits(RunState& run) {
  if (isRoutedDestination(run)) {
    return false;  // a routed destination deletes nothing
  }
  const std::optional<std::string> baseName = destinationArchiveBaseName(run);
  if (!baseName) {
    return false;  // a bad address fails in the check
  }
  const std::optional<FoundArchive> found = firstArchiveOfDay(run, *baseName);
  return found && found->size == 0;
}

}  // namespace netbaler
