#include "archive/flow_file.h"

#include "archive/flow_text.h"
#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "core/line_roles.h"
#include "failure/locations.h"

namespace netbaler {

namespace {

enum class FlowLines { none, creating, updating };

/// The archive's entry and the path it names, as the mailer reads them, and the node whose
/// flow file lists it.
struct FlowEntry {
  std::string archive;
  std::string text;
  FlowBy by = FlowBy::step;
  Receiver receiver;
};

std::string flowPathOf(const Receiver& receiver, const std::string& extension) {
  return receiver.zoneDir + receiver.hexName + extension;
}

bool flowFileExists(RunState& run, const std::string& flowPath) {
  return run.finder.probePlain(flowPath, loc::kFlowNotPlain).has_value();
}

// Whether the node's flow file is there to be updated. The name index takes the outbound
// as unchanged by others for a step and takes the stamp at its end as ours, so a flow file
// another program made for the node while an earlier step ran (under the node's flag, now
// ours) can be missing from it; ours written in its place would drop that program's lines.
// So an answer of none is asked of the disk once more; one the index knows is read, and the
// read finds it gone.
bool flowFileToUpdate(RunState& run, const std::string& flowPath) {
  if (flowFileExists(run, flowPath)) {
    return true;
  }
  run.files.noteChanged(flowPath);
  return flowFileExists(run, flowPath);
}

std::string rawFlowBytes(RunState& run, const std::string& flowPath) {
  int channel = run.files.openReadPlain(flowPath, loc::kFlowRead);
  std::string bytes = run.files.readRest(channel, loc::kFlowRead);
  run.files.close(channel, loc::kFlowRead);
  return bytes;
}

void logFlowLines(RunState& run, const Receiver& receiver, FlowLines lines,
                  const std::string& flowPath) {
  const char* action =
      lines == FlowLines::creating ? "Creating FLO File for " : "Updating FLO File for ";
  logLine(run, action + receiver.netNode + " as " + flowPath);
  logLine(run, "Continuing with Schedule " + run.options.scheduleTag + ": " +
                   verbIngText(receiver.verb));
}

// The owner of the road puts the file in place (see OutboundBatch::putFlowFile); the lines
// of a step are logged once its temporary is made, before the text goes in. `onDisk` holds
// the file's bytes when the caller has read them already. The file keeps the owner and mode
// of the one it replaces, or of `takenOver`. True when the file was written.
bool writeFlowFile(RunState& run, const Receiver& receiver, const std::string& flowPath,
                   std::string_view text, FlowLines lines, FlowBy by,
                   const std::string* onDisk = nullptr, const std::string& takenOver = {},
                   bool alone = false) {
  if (by == FlowBy::repair) {
    lines = FlowLines::none;  // a repair logs a line of its own
  }
  // A flow file that holds these bytes already (the second and later packets of a node) is
  // left as it is.
  const bool exists = onDisk != nullptr || flowFileExists(run, flowPath);
  bool same = exists && (onDisk != nullptr ? *onDisk : rawFlowBytes(run, flowPath)) == text;
  if (same) {
    if (lines != FlowLines::none) {
      logFlowLines(run, receiver, lines, flowPath);
    }
    return false;
  }
  FlowFilePut put;
  put.path = flowPath;
  put.text = text;
  put.carriesLines = exists || !takenOver.empty();
  if (put.carriesLines) {
    put.keepsOwnerOf = takenOver.empty() ? flowPath : takenOver;
  }
  put.repair = by == FlowBy::repair;
  // A step that adds one line to the file as it read it, or to a new one, and takes nothing
  // over (`alone`): the line alone is appended.
  const std::string_view read = onDisk != nullptr ? std::string_view(*onDisk) : std::string_view();
  if (alone && by == FlowBy::step && takenOver.empty() && (onDisk != nullptr || !exists) &&
      text.size() > read.size() && text.substr(0, read.size()) == read) {
    put.line = text.substr(read.size());
    put.lineAt = read.size();
  }
  OutboundBatch::of(run).putFlowFile(put, [&] {
    if (lines != FlowLines::none) {
      logFlowLines(run, receiver, lines, flowPath);
    }
  });
  return true;
}

bool updateFlowFile(RunState& run, const std::string& flowPath, const FlowEntry& entry) {
  std::string onDisk = rawFlowBytes(run, flowPath);
  return writeFlowFile(run, entry.receiver, flowPath,
                       updatedFlowText(flowTextOf(onDisk), entry.text, entry.archive),
                       FlowLines::updating, entry.by, &onDisk, {}, true);
}

// Whether the node has a flow file of the flavour `extension`, one a new file takes over.
bool hasFlavour(RunState& run, const FlowEntry& entry, const std::string& extension) {
  return flowFileExists(run, flowPathOf(entry.receiver, extension));
}

bool takeOverIfPresent(RunState& run, const std::string& newPath, const std::string& extension,
                       const FlowEntry& entry, std::string_view trailer = {}) {
  std::string oldPath = flowPathOf(entry.receiver, extension);
  return flowFileExists(run, oldPath) &&
         takeOverFlowFile(run, entry.receiver, newPath, oldPath, entry.archive, trailer, entry.by);
}

// SEND and POLL: .CLO, taking over a .HLO.
bool recordCrash(RunState& run, const FlowEntry& entry) {
  std::string flowPath = flowPathOf(entry.receiver, ".CLO");
  if (flowFileToUpdate(run, flowPath)) {
    return updateFlowFile(run, flowPath, entry);
  }
  bool written = writeFlowFile(run, entry.receiver, flowPath, entry.text, FlowLines::creating,
                               entry.by, nullptr, {}, !hasFlavour(run, entry, ".HLO"));
  return takeOverIfPresent(run, flowPath, ".HLO", entry) || written;
}

// HOLD: .HLO, taking over a .CLO with a CR LF after the merged text.
bool recordHold(RunState& run, const FlowEntry& entry) {
  std::string flowPath = flowPathOf(entry.receiver, ".HLO");
  if (flowFileToUpdate(run, flowPath)) {
    return updateFlowFile(run, flowPath, entry);
  }
  bool written = writeFlowFile(run, entry.receiver, flowPath, entry.text, FlowLines::creating,
                               entry.by, nullptr, {}, !hasFlavour(run, entry, ".CLO"));
  return takeOverIfPresent(run, flowPath, ".CLO", entry, "\r\n") || written;
}

// ROUTE: the hub's .HLO; a hub .CLO becomes it, with the entry added.
bool recordRoute(RunState& run, const FlowEntry& entry) {
  std::string flowPath = flowPathOf(entry.receiver, ".HLO");
  if (flowFileToUpdate(run, flowPath)) {
    return updateFlowFile(run, flowPath, entry);
  }
  std::string crashPath = flowPathOf(entry.receiver, ".CLO");
  if (!flowFileExists(run, crashPath)) {
    return writeFlowFile(run, entry.receiver, flowPath, entry.text, FlowLines::creating, entry.by,
                         nullptr, {}, true);
  }
  std::string crashText = readFlowText(run, crashPath);
  OutboundBatch::of(run).recordTakeover(crashPath, flowPath, entry.archive, "");
  bool written = writeFlowFile(run, entry.receiver, flowPath,
                               updatedFlowText(crashText, entry.text, entry.archive),
                               FlowLines::updating, entry.by, nullptr, crashPath);
  OutboundBatch::of(run).removeFlowFile(crashPath);
  return written;
}

// DSEND: .DLO, taking over a .HLO and then a .CLO.
bool recordDirect(RunState& run, const FlowEntry& entry) {
  std::string flowPath = flowPathOf(entry.receiver, ".DLO");
  if (flowFileToUpdate(run, flowPath)) {
    return updateFlowFile(run, flowPath, entry);
  }
  const bool alone = !hasFlavour(run, entry, ".HLO") && !hasFlavour(run, entry, ".CLO");
  bool written = writeFlowFile(run, entry.receiver, flowPath, entry.text, FlowLines::creating,
                               entry.by, nullptr, {}, alone);
  written = takeOverIfPresent(run, flowPath, ".HLO", entry) || written;
  return takeOverIfPresent(run, flowPath, ".CLO", entry) || written;
}

}  // namespace

std::string readFlowText(RunState& run, const std::string& flowPath) {
  return flowTextOf(rawFlowBytes(run, flowPath));
}

bool takeOverFlowFile(RunState& run, const Receiver& receiver, const std::string& newPath,
                      const std::string& oldPath, const std::string& archiveHostPath,
                      std::string_view trailer, FlowBy by) {
  std::string takenText = readFlowText(run, oldPath);
  std::string onDisk = rawFlowBytes(run, newPath);
  std::string merged = mergeTakenOverText(flowTextOf(onDisk), takenText, archiveHostPath);
  merged += trailer;
  OutboundBatch::of(run).recordTakeover(oldPath, newPath, archiveHostPath, trailer);
  bool written =
      writeFlowFile(run, receiver, newPath, merged, FlowLines::none, by, &onDisk, oldPath);
  OutboundBatch::of(run).removeFlowFile(oldPath);
  return written;
}

void forgetArchive(RunState& run, const Receiver& receiver, const std::string& archiveHost) {
  run.listedArchives.forgetAll();
  for (const char* flavour : {".CLO", ".HLO", ".DLO"}) {
    std::string flowPath = flowPathOf(receiver, flavour);
    if (!flowFileExists(run, flowPath)) {
      continue;
    }
    std::string text = readFlowText(run, flowPath);
    if (!listsArchive(text, archiveHost)) {
      continue;
    }
    std::string kept = withoutArchiveLines(text, archiveHost);
    if (kept.empty()) {
      OutboundBatch::of(run).removeFlowFile(flowPath);
    } else {
      writeFlowFile(run, receiver, flowPath, kept, FlowLines::none, FlowBy::repair);
    }
  }
}

bool recordArchive(RunState& run, const Receiver& receiver, const ArchiveTarget& archive,
                   FlowBy by) {
  FlowEntry entry;
  entry.by = by;
  entry.receiver = receiver;
  entry.archive = run.files.exportedPath(archive.path);
  entry.text = "#" + entry.archive + "\n";
  bool written = false;
  switch (receiver.verb) {
    case Verb::send:
    case Verb::poll:
      written = recordCrash(run, entry);
      break;
    case Verb::hold:
      written = recordHold(run, entry);
      break;
    case Verb::route:
      written = recordRoute(run, entry);
      break;
    case Verb::dsend:
      written = recordDirect(run, entry);
      break;
    case Verb::rr:
    case Verb::none:
      return false;  // archived, listed nowhere
  }
  run.listedArchives.note(receiver.zoneDir, archive.path);
  return written;
}

}  // namespace netbaler
