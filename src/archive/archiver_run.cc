#include "archive/archiver_run.h"

#include <cerrno>
#include <cstring>

#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "core/journal.h"
#include "core/line_roles.h"
#include "failure/locations.h"
#include "failure/run_failure.h"

namespace netbaler {

namespace {

void announceAdding(RunState& run, const std::string& pktPath, const std::string& archivePath) {
  if (isRouteLine(run) && run.line.othersPos == 0) {
    logLine(run, "Routing " + run.dest.netNode + " to " + run.line.hubNetNode);
  }
  if (run.line.othersPos != 0) {
    logLine(run, "Routing OTHERS to " + run.line.hubNetNode);
  }
  logLine(run, receivingNetNode(run) + " Has a File Already Listed for Transmission, ");
  logLine(run, "Adding " + pktPath + " to: " + archivePath);
}

void announceCreating(RunState& run, const std::string& archivePath) {
  if (run.line.othersPos != 0) {
    logLine(run, "Routing OTHERS to " + run.line.hubNetNode);
  } else if (isRouteLine(run)) {
    logLine(run, "Routing " + run.dest.netNode + " to " + run.line.hubNetNode);
    logLine(run, "Creating Archive " + archivePath + " for Transmission to " + run.line.hubNetNode);
  } else {
    logLine(run, "Creating Archive " + archivePath + " for Transmission to " + run.dest.netNode);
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
  logLine(run, " ");
  logLine(run, " \r\n");  // a blank line and an empty one
  screen.moveCursor(24, 1);
}

// What the archiver left undone, in words; empty when it took the packet.
std::string archiverShortfall(Platform& platform, const CommandOutcome& outcome,
                              const std::string& pktHostPath, const std::string& archiveHostPath) {
  const ProgramOutcome& program = outcome.program;
  if (program.lost) {
    return "waiting for " + outcome.programPath + " failed: " + std::strerror(program.waitErrno);
  }
  if (program.signalled) {
    return outcome.programPath + " was killed by signal " + std::to_string(program.signal);
  }
  if (program.exitCode != 0) {
    return outcome.programPath + " exited with status " + std::to_string(program.exitCode);
  }
  if (outcome.staged) {
    return {};  // taken into an archive that is put in place before the node is let go
  }
  PathInfo packet, archive;
  if (platform.statPath(pktHostPath, packet) == 0) {
    return outcome.programPath + " left the packet " + pktHostPath + " in place";
  }
  if (platform.statPath(archiveHostPath, archive) != 0 || !archive.isRegular || archive.size == 0) {
    return outcome.programPath + " left no archive " + archiveHostPath + " with data in it";
  }
  return {};
}

// An exit status of 0 alone proves nothing (ARC archivers exit 0 when the file to add is
// missing): the packet must be gone and the archive there with data in it.
void checkArchiverOutcome(RunState& run, const CommandOutcome& outcome,
                          const std::string& pktHostPath, const std::string& archiveHostPath) {
  if (!outcome.programFound) {
    RunFailure failure{dos::kFileNotFound, loc::kArchiverStart};
    failure.detail = "no program " + outcome.programPath + " on PATH or beside netbaler";
    raiseFailure(std::move(failure));
  }
  if (!outcome.program.started) {
    int errnoValue = outcome.program.startErrno;
    RunFailure failure{errnoValue == ENOMEM ? dos::kOutOfMemory : dos::kIllegalFunctionCall,
                       loc::kArchiverStart};
    failure.call = "posix_spawn";
    failure.hostPath = outcome.programPath;
    failure.errnoValue = errnoValue;
    raiseFailure(std::move(failure));
  }
  std::string shortfall = archiverShortfall(run.platform, outcome, pktHostPath, archiveHostPath);
  if (!shortfall.empty()) {
    RunFailure failure{dos::kIllegalFunctionCall, loc::kArchiverOutcome};
    failure.detail = std::move(shortfall);
    raiseFailure(std::move(failure));
  }
}

}  // namespace

std::vector<std::string> archiverWords(const std::string& archiverCode,
                                       const std::string& archivePath, const std::string& pktPath) {
  if (archiverCode == "A") {
    return {"ARCA", archivePath, pktPath, "/D"};
  }
  if (archiverCode == "Z") {
    return {"BALEZIP", "-m", archivePath, pktPath};
  }
  return {"PKPAK", "-OCT", "-m", archivePath, pktPath};
}

std::string archiverCommand(const std::string& archiverCode, const std::string& archivePath,
                            const std::string& pktPath) {
  return commandLineOf(archiverWords(archiverCode, archivePath, pktPath));
}

void runArchiver(RunState& run, const PacketMove& packet, const ArchiveChoice& choice) {
  const std::string& archivePath = choice.target.path;
  if (choice.mode == ArchiveMode::add) {
    announceAdding(run, packet.pktPath, archivePath);
  } else {
    announceCreating(run, archivePath);
  }
  if (run.platform.screen().isTerminal()) {
    logLine(run, " ");
  }
  clearArchiverRows(run);
  // The archiver is a host program: it gets the paths as the host names them, each one
  // argument whatever it holds.
  std::string archiveHostPath = run.files.exportedPath(archivePath);
  std::string pktHostPath = run.files.exportedPath(packet.pktPath);
  OutboundBatch::of(run).recordArchiving(packet, choice.target, loc::kArchiverJournal);
  std::vector<std::string> words =
      archiverWords(run.options.archiverCode, archiveHostPath, pktHostPath);
  refuseOverlongCommand(words, loc::kArchiverCommandTooLong);
  CommandOutcome outcome = runCommand(run, words, &packet);
  // The archiver created the archive and removed the packet behind our back. One staged
  // inside the run changed nothing yet: its commit says what it changed.
  if (!outcome.staged) {
    run.files.noteChanged(archivePath);
    run.files.noteChanged(packet.pktPath);
  }
  clearArchiverRows(run);
  checkArchiverOutcome(run, outcome, pktHostPath, archiveHostPath);
}

}  // namespace netbaler
