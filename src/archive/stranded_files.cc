/*
 * Removes the temporary named in the undo record; a repeated call does nothing.
 */
#include "archive/stranded_files.h"

namespace netbaler {

void removeFlowTemporary(RunState& run) {
  if (run.undo.flowTemporary.empty()) {
    return;
  }
  run.files.removeQuietly(run.undo.flowTemporary);
  run.undo.flowTemporary.clear();
}

}  // namespace netbaler
