#pragma once

#include <string>

#include "archive/archive_choice.h"
#include "archive/command_interpreter.h"
#include "run/run_state.h"

namespace netbaler {

/// Announces the packet's archive, runs the archiver on it and makes sure it took the
/// packet. False (and nothing done) when no packet is pending.
bool runArchiver(RunState& run, ArchiveMode mode);

/// The archiver's command line for `archiverCode` "P" (PKPAK) or "A" (ARCA).
std::string archiverCommand(const std::string& archiverCode, const std::string& archivePath,
                            const std::string& pktPath);

/// The longest command line the interpreter takes, counted in the system's own spelling.
inline constexpr std::size_t kCommandLineLimit = 124;

}  // namespace netbaler
