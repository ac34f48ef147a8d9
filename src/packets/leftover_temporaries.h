#pragma once

#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// True when `name` is a temporary of ours, known by its name alone: an archive's
/// ("<archive>.<pid>.tmp" or "<archive>.<pid>-<n>.tmp"), a flow file's ("<node>.CL$",
/// ".HL$", ".DL$"), the journal's ("NETBALER.JN$") or the busy flags' template. `pid` gets
/// the process number an archive's temporary names, 0 for the others.
bool isOurTemporaryName(std::string_view name, int& pid);

/// Removes the temporaries and the busy flags of ours that a run cut short left in the
/// outbound directory `dosDir` (a power cut can leave them with no record of them in the
/// journal): plain files of our names only, never what a link names, never an archive's
/// temporary whose process still runs, never a flag whose run still runs. Each removal is
/// logged. A directory read once a run; never fails.
void removeLeftoverTemporaries(RunState& run, const std::string& dosDir);

}  // namespace netbaler
