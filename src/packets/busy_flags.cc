#include "packets/busy_flags.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "core/hex_text.h"
#include "core/journal.h"
#include "core/line_roles.h"
#include "dosfile/dos_files.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

bool holds(const RunState& run, const std::string& flagPath) {
  for (const std::string& held : run.undo.heldBusyFlags) {
    if (held == flagPath) {
      return true;
    }
  }
  return false;
}

// Where the mailer keeps the line's zone, spelt as it spells it: the -P: directory, or for
// another zone its host path with a dot and the zone in three lower-case hexadecimal
// digits. The mailer reads no other spelling.
std::string mailerZoneDirectory(RunState& run) {
  std::string outbound = run.files.exportedPath(run.options.outboundDir);
  if (outbound.size() > 1 && outbound.back() == '/') {
    outbound.pop_back();
  }
  if (run.line.zoneOutboundDir == run.options.outboundDir) {
    return outbound;
  }
  return outbound + "." +
         ascii::lowerCased(zeroPad(hexText(static_cast<std::int16_t>(run.line.zone)), 3));
}

// A zone whose directory is missing cannot have its nodes' flags: the sysop must make it.
[[noreturn]] void refuseMissingZoneDirectory(RunState& run, unsigned location) {
  raiseFailure(dos::kPathNotFound, location,
               "no directory " + mailerZoneDirectory(run) + ": the outbound of zone " +
                   std::to_string(run.line.zone) + " must exist, in that spelling");
}

// The start beside the pid tells this run from a later process given the same number (after
// a reboot, or when the numbers wrap), which would otherwise hold the node back.
std::string flagText(RunState& run) {
  const int pid = run.platform.processId();
  std::string text = std::to_string(pid) + " netbaler";
  if (const std::uint64_t started = run.platform.processStarted(pid)) {
    text += " " + std::to_string(started);
  }
  return text + "\n";
}

// Where the system cannot tell when a process began, a live netbaler of that number counts
// as the flag's run.
bool flagRunLives(Platform& platform, const FlagOwner& owner) {
  if (!platform.netbalerRunning(owner.pid)) {
    return false;
  }
  const std::uint64_t started = owner.started == 0 ? 0 : platform.processStarted(owner.pid);
  return started == 0 || started == owner.started;
}

// NETBALER.FLG, written and synced once: a flag made as a second name of it has its bytes
// on the disk the moment it has its name, so a power cut never leaves a flag of ours that
// the next run cannot tell for ours (an empty one, with the record of it lost).
bool haveFlagTemplate(RunState& run) {
  if (!run.outbound.flagTemplate.empty()) {
    return true;
  }
  if (run.outbound.flagTemplateFailed) {
    return false;
  }
  const std::string path = run.files.exportedPath(run.options.outboundDir + kFlagTemplateName);
  Platform& platform = run.platform;
  PathInfo info;
  if (platform.statPath(path, info) == 0 && !info.isDirectory) {
    platform.unlinkFile(path);  // a killed run's: the name is ours
  }
  int handle = -1;
  const std::string text = flagText(run);
  bool made = platform.openFile(path, OpenMode::createExclusive, handle) == 0;
  made = made && platform.writeFile(handle, text.data(), text.size()) == 0 &&
         platform.syncFileData(handle) == 0;
  if (handle >= 0) {
    made = platform.closeFile(handle) == 0 && made;
  }
  run.files.noteChanged(run.options.outboundDir + kFlagTemplateName);
  if (!made) {
    platform.unlinkFile(path);
    run.outbound.flagTemplateFailed = true;
    return false;
  }
  run.outbound.flagTemplate = path;
  return true;
}

// The flag as a second name of the template: nothing when the name is taken, true when
// made, and false in `linked` when this file system cannot link (then the caller writes it).
std::optional<bool> linkFlag(RunState& run, const std::string& flagPath, unsigned location) {
  if (!haveFlagTemplate(run)) {
    return std::nullopt;
  }
  int error = 0;
  if (run.files.tryLinkNew(run.outbound.flagTemplate, flagPath, location, error)) {
    return true;
  }
  if (error == 0) {
    return false;  // the name is taken
  }
  run.outbound.flagTemplateFailed = true;  // another device, or a file system without links
  return std::nullopt;
}

// Seconds from a fixed day to `time`, taken as it reads: two local times apart by this
// much, give or take a change of summer time.
std::int64_t secondsOf(const LocalTime& time) {
  // Days from the civil date (March-based years), as in the proleptic Gregorian calendar.
  const int year = time.year - (time.month <= 2 ? 1 : 0);
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (time.month + (time.month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra;
  return ((days * 24 + time.hour) * 60 + time.minute) * 60 + time.second;
}

// The pid a mailer's flag names ("4161\n"), or 0 when it names none.
int pidOfForeignFlag(Platform& platform, const std::string& hostPath) {
  const std::string text = readWholeFile(platform, hostPath).substr(0, 32);
  int pid = 0;
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid > 9999999 ? 0 : pid * 10 + (text[i] - '0');
  }
  return pid;
}

// The node whose busy flag bears the eight hexadecimal digits of `flagPath`'s name.
std::string nodeOfFlag(const RunState& run, const std::string& flagPath) {
  const std::string leaf = flagPath.substr(flagPath.size() - 12, 8);
  return std::to_string(run.line.zone) + ":" +
         std::to_string(std::stoul(leaf.substr(0, 4), nullptr, 16)) + "/" +
         std::to_string(std::stoul(leaf.substr(4, 4), nullptr, 16));
}

// A flag of another program that stays for hours holds its node back for ever, as binkd's
// kill-old-bsy knows: said once a run on standard error, which cron mails. The flag stays:
// only the sysop can tell a hung session from a long one.
void reportOldForeignFlag(RunState& run, const std::string& flagPath, const std::string& hostPath) {
  PathInfo info;
  if (run.options.oldFlagHours <= 0 || ownerOfBusyFlag(run.platform, hostPath).pid != 0 ||
      run.platform.statPath(hostPath, info) != 0) {
    return;
  }
  const std::int64_t age = secondsOf(run.platform.now()) - secondsOf(info.modified);
  std::vector<std::string>& reported = run.outbound.oldFlagsReported;
  if (age < static_cast<std::int64_t>(run.options.oldFlagHours) * 3600 ||
      std::find(reported.begin(), reported.end(), hostPath) != reported.end()) {
    return;
  }
  reported.push_back(hostPath);
  const int pid = pidOfForeignFlag(run.platform, hostPath);
  const std::string process =
      pid == 0 ? "it names no process"
               : "its process " + std::to_string(pid) +
                     (run.platform.processRunning(pid) ? " runs" : " does not run");
  run.platform.writeStderr("netbaler: node " + nodeOfFlag(run, flagPath) + ": busy flag " +
                           hostPath + " is " + std::to_string(age / 3600) + " hours old, " +
                           process + "; left in place, the node waits until it is gone\n");
}

// False when the flag exists: found in any case before the create, or made by the mailer
// between the look and the create. A flag a run of ours left behind when it was killed is
// removed first.
bool createFlag(RunState& run, const std::string& flagPath, unsigned location) {
  HostPath host = run.files.resolve(flagPath);
  if (hasBadNameCharacter(flagPath)) {
    raiseRefusal(dos::kBadFileName, location, "open", host.path);
  }
  if (host.exists && removeStaleBusyFlag(run, host.path)) {
    logLine(run, "Removed Stale Busy Flag " + flagPath);
    host = run.files.resolve(flagPath);
  }
  if (host.exists) {
    reportOldForeignFlag(run, flagPath, host.path);
    return false;
  }
  if (host.parentMissing) {
    refuseMissingZoneDirectory(run, location);
  }
  OutboundBatch::of(run).recordFlag(host.path, location);
  if (const std::optional<bool> linked = linkFlag(run, flagPath, location)) {
    if (*linked) {
      run.undo.heldBusyFlags.push_back(flagPath);
    }
    return *linked;
  }
  // Written here, the flag is empty until its bytes reach the disk: its record is there
  // first, so that the next run knows an empty one for ours.
  syncJournal(run, location);
  const std::optional<int> channel = run.files.tryCreateNew(flagPath, location);
  if (!channel) {
    return false;
  }
  run.undo.heldBusyFlags.push_back(flagPath);
  // It says whose it is, so that a flag left by a killed run is known for stale.
  run.files.writeAndClose(*channel, flagText(run), location);
  return true;
}

// On a ROUTE line everything goes into the hub's archive, which the hub's turn chooses. When
// the hub was busy then, its archive was not chosen: the routed mail waits with the hub's
// even when the mailer's session ended meanwhile, or it would go into the archive that an
// earlier destination left chosen.
bool hubFoundBusyOnThisLine(RunState& run) {
  if (!isRoutedDestination(run) || !run.line.hubFoundBusy) {
    return false;
  }
  logLine(run, "Busy Flag " + busyFlagPath(run.line.zoneOutboundDir, run.line.hubHexName) +
                   " Found, Skipping " + run.dest.netNode);
  return true;
}

// The hub's own turn records whether it was busy, for the rest of its line.
bool takeNoting(RunState& run, const std::vector<std::string>& hexNames, unsigned location) {
  const bool taken = takeBusyFlags(run, hexNames, location);
  if (isRouteHub(run)) {
    run.line.hubFoundBusy = !taken;
  }
  return taken;
}

// All of `text` as a decimal number without sign, or nothing.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

bool removeStaleBusyFlag(RunState& run, const std::string& flagHostPath) {
  const FlagOwner owner = ownerOfBusyFlag(run.platform, flagHostPath);
  if (owner.pid == 0 || flagRunLives(run.platform, owner)) {
    return false;
  }
  OutboundBatch::of(run).removeFlag(flagHostPath);
  return true;
}

FlagOwner ownerOfBusyFlag(Platform& platform, const std::string& hostPath) {
  int handle = -1;
  // Never through a link nor waiting on a FIFO: what is no plain file is no flag of ours.
  if (platform.openFile(hostPath, OpenMode::readPlain, handle) != 0) {
    return {};
  }
  char buffer[64];
  std::size_t got = 0;
  int error = platform.readFile(handle, buffer, sizeof buffer, got);
  platform.closeFile(handle);
  const std::string_view text(buffer, error == 0 ? got : 0);
  const std::size_t blank = text.find(" netbaler");
  if (text.empty() || text.back() != '\n' || blank == std::string_view::npos) {
    return {};
  }
  const std::optional<int> pid = wholeNumber<int>(text.substr(0, blank));
  std::string_view rest = text.substr(blank + 9, text.size() - blank - 10);
  std::optional<std::uint64_t> started = std::uint64_t{0};
  if (!rest.empty()) {
    started = rest[0] == ' ' ? wholeNumber<std::uint64_t>(rest.substr(1)) : std::nullopt;
  }
  if (!pid || *pid <= 0 || *pid > 99999999 || !started) {
    return {};
  }
  return {*pid, *started};
}

std::string busyFlagPath(const std::string& zoneOutboundDir, const std::string& hexName) {
  return zoneOutboundDir + ascii::lowerCased(hexName) + ".bsy";
}

bool takeBusyFlags(RunState& run, const std::vector<std::string>& hexNames, unsigned location) {
  return takeBusyFlags(run, run.line.zoneOutboundDir, hexNames, run.dest.netNode, location);
}

bool takeBusyFlags(RunState& run, const std::string& zoneDir,
                   const std::vector<std::string>& hexNames, const std::string& netNode,
                   unsigned location) {
  const std::size_t heldBefore = run.undo.heldBusyFlags.size();
  for (const std::string& hexName : hexNames) {
    const std::string flagPath = busyFlagPath(zoneDir, hexName);
    if (holds(run, flagPath)) {
      continue;
    }
    if (!createFlag(run, flagPath, location)) {
      OutboundBatch::of(run).giveBackFlags(heldBefore, location);
      logLine(run, "Busy Flag " + flagPath + " Found, Skipping " + netNode);
      return false;
    }
  }
  return true;
}

bool takeDestinationFlags(RunState& run, unsigned location) {
  if (hubFoundBusyOnThisLine(run)) {
    return false;
  }
  std::vector<std::string> nodes{run.dest.hexName};
  if (isRouteLine(run)) {
    nodes.push_back(run.line.hubHexName);
  }
  return takeNoting(run, nodes, location);
}

bool takeHubFlag(RunState& run, unsigned location) {
  if (hubFoundBusyOnThisLine(run)) {
    return false;
  }
  return takeNoting(run, {run.line.hubHexName}, location);
}

void giveBackBusyFlags(RunState& run, unsigned location) {
  OutboundBatch::of(run).giveBackFlags(0, location);
}

void letGoOfNodes(RunState& run, unsigned location) {
  // The run holds the outbound's lock: one look at its stamp serves every flag given back.
  NameIndex::Step step(run.files.names());
  OutboundBatch::of(run).letGoOfAll(location);
}

void releaseBusyFlags(RunState& run) {
  for (const std::string& flagPath : run.undo.heldBusyFlags) {
    OutboundBatch::of(run).removeFlag(flagPath);
  }
  run.undo.heldBusyFlags.clear();
  dropFlagTemplate(run);
}

void dropFlagTemplate(RunState& run) {
  if (!run.outbound.flagTemplate.empty()) {
    OutboundBatch::of(run).removeFlag(run.outbound.flagTemplate);
    run.outbound.flagTemplate.clear();
  }
}

}  // namespace netbaler
