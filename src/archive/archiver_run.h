#pragma once

#include <string>
#include <vector>

#include "archive/archive_choice.h"
#include "archive/command_interpreter.h"
#include "core/run_state.h"

namespace netbaler {

/// Announces the packet's archive, runs the archiver on it and makes sure it took the
/// packet.
void runArchiver(RunState& run, const PacketMove& packet, const ArchiveChoice& choice);

/// The archiver's command for `archiverCode` "P" (PKPAK) or "A" (ARCA): its name, then
/// its arguments.
std::vector<std::string> archiverWords(const std::string& archiverCode,
                                       const std::string& archivePath, const std::string& pktPath);
/// The same as one command line, the words joined by blanks.
std::string archiverCommand(const std::string& archiverCode, const std::string& archivePath,
                            const std::string& pktPath);

}  // namespace netbaler
