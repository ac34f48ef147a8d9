#include "archive/archiver_run.h"

#include <cerrno>

#include "run/activity_log.h"
#include "run/locations.h"
#include "run/run_failure.h"

namespace netbaler {

namespace {

bool isRouteLine(const RunState& run) {
  return run.routeVerb == "ROUTE";
}

void announceAdding(RunState& run) {
  if (isRouteLine(run) && run.othersPos == 0) {
    logMessage(run, "Routing " + run.destNetNode + " to " + run.hubNetNode);
  }
  if (run.othersPos != 0) {
    logMessage(run, "Routing OTHERS to " + run.hubNetNode);
  }
  const std::string& who = isRouteLine(run) ? run.hubNetNode : run.destNetNode;
  logMessage(run, who + " Has a File Already Listed for Transmission, ");
  logMessage(run, "Adding " + run.pktPath + " to: " + run.archivePath);
}

void announceCreating(RunState& run) {
  if (run.othersPos != 0) {
    logMessage(run, "Routing OTHERS to " + run.hubNetNode);
  } else if (isRouteLine(run)) {
    logMessage(run, "Routing " + run.destNetNode + " to " + run.hubNetNode);
    logMessage(run,
               "Creating Archive " + run.archivePath + " for Transmission to " + run.hubNetNode);
  } else {
    logMessage(run,
               "Creating Archive " + run.archivePath + " for Transmission to " + run.destNetNode);
  }
}

// The archiver writes from row 24 on; blank lines keep its output apart from ours. They
// only move the cursor of a terminal, so without one they are left out (they never go to
// NETBALER.LOG, being led by a blank).
void clearArchiverRows(RunState& run) {
  Screen& screen = run.platform.screen();
  if (!screen.isTerminal()) {
    return;
  }
  screen.moveCursor(24, 1);
  run.logText = " ";
  logLine(run);
  logLine(run);  // writes what the first call left in logText
  screen.moveCursor(24, 1);
}

// An exit status of 0 alone proves nothing (ARC archivers exit 0 when the file to add is
// missing): the packet must be gone and the archive there with data in it.
void checkArchiverOutcome(RunState& run, const CommandOutcome& outcome,
                          const std::string& pktHostPath, const std::string& archiveHostPath) {
  if (!outcome.programFound) {
    raiseFailure(dos::kFileNotFound, loc::kArchiverStart);
  }
  if (!outcome.program.started) {
    int code = outcome.program.startErrno == ENOMEM ? dos::kOutOfMemory : dos::kIllegalFunctionCall;
    raiseFailure(code, loc::kArchiverStart);
  }
  PathInfo packet, archive;
  bool tookPacket = !outcome.program.signalled && outcome.program.exitCode == 0 &&
                    run.platform.statPath(pktHostPath, packet) != 0 &&
                    run.platform.statPath(archiveHostPath, archive) == 0 && archive.isRegular &&
                    archive.size > 0;
  if (!tookPacket) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kArchiverOutcome);
  }
  run.pktOutPath.clear();
}

}  // namespace

std::string archiverCommand(const std::string& archiverCode, const std::string& archivePath,
                            const std::string& pktPath) {
  if (archiverCode == "A") {
    return "ARCA " + archivePath + " " + pktPath + " /D";
  }
  return "PKPAK -OCT -m " + archivePath + " " + pktPath;
}

bool runArchiver(RunState& run, ArchiveMode mode) {
  if (!run.packetPending) {
    return false;
  }
  if (mode == ArchiveMode::add) {
    announceAdding(run);
  } else {
    announceCreating(run);
  }
  std::string command = archiverCommand(run.archiverCode, run.archivePath, run.pktPath);
  if (run.platform.screen().isTerminal()) {
    logMessage(run, " ");
  }
  clearArchiverRows(run);
  if (command.size() > kCommandLineLimit) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kArchiverCommandTooLong);
  }
  // The archiver is a host program: it gets the paths as the host names them.
  std::string archiveHostPath = run.files.exportedPath(run.archivePath);
  std::string pktHostPath = run.files.exportedPath(run.pktPath);
  CommandOutcome outcome =
      runCommandLine(run, archiverCommand(run.archiverCode, archiveHostPath, pktHostPath));
  // The archiver created the archive and removed the packet behind our back.
  run.files.noteChanged(run.archivePath);
  run.files.noteChanged(run.pktPath);
  clearArchiverRows(run);
  checkArchiverOutcome(run, outcome, pktHostPath, archiveHostPath);
  return true;
}

}  // namespace netbaler
