#include "archive/archive_choice.h"

#include <algorithm>

#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "core/decimal_number.h"
#include "core/hex_text.h"
#include "core/line_roles.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

constexpr int kLastProbedDigit = 9;

std::string archiveExtension(const RunState& run, int sequence) {
  return "." + run.date.weekdayCode + static_cast<char>('0' + sequence % 10);
}

std::string baseNameFor(const RunState& run) {
  std::optional<std::string> baseName = destinationArchiveBaseName(run);
  if (!baseName) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kOurAddressNoSlash);
  }
  return *baseName;
}

// An archive being filled inside the run is found as it will be on the disk.
std::optional<std::uint64_t> archiveSize(RunState& run, const std::string& archivePath) {
  if (std::optional<std::uint64_t> filling =
          OutboundBatch::of(run).archiveBeingFilled(archivePath)) {
    return filling;
  }
  std::optional<FoundFile> found = run.finder.probePlain(archivePath, loc::kArchiveNotPlain);
  return found ? std::optional<std::uint64_t>(found->size) : std::nullopt;
}

// What the DOS services remove under `dosPath` is an empty plain file. With two spellings
// of the name on the disk the empty one found first may be another: the one with mail in it
// is never deleted for it.
bool namesAnEmptyFile(RunState& run, const std::string& dosPath) {
  PathInfo info;
  return run.platform.statPath(run.files.exportedPath(dosPath), info) == 0 && info.isRegular &&
         info.size == 0;
}

// The most a packet adds to an archive, by which -M: judges: its bytes stored as they are,
// and room for its headers (ARC's 29, ZIP's two of 30 and 46 with the name twice).
constexpr std::uint64_t kMemberHeaderRoom = 128;

// The size of an archive as it is, or will be once the archives being filled are in place;
// nothing when there is none.
std::optional<std::uint64_t> archiveBytes(RunState& run, const std::string& archivePath) {
  if (std::optional<std::uint64_t> staged =
          OutboundBatch::of(run).archiveBeingFilled(archivePath)) {
    return staged;
  }
  std::optional<FoundFile> found = run.finder.probePlain(archivePath, loc::kArchiveNotPlain);
  return found ? std::optional<std::uint64_t>(found->size) : std::nullopt;
}

// An archive of the other format is never added to (a sysop changed -U: during the day):
// ZIP archives start with "PK", ARC ones never do. One being filled is of ours.
bool otherFormat(RunState& run, const std::string& archivePath) {
  if (OutboundBatch::of(run).archiveBeingFilled(archivePath)) {
    return false;
  }
  std::string start(2, '\0');
  int handle = -1;
  if (run.platform.openFile(run.files.exportedPath(archivePath), OpenMode::readPlain, handle) !=
      0) {
    return false;
  }
  std::size_t got = 0;
  if (run.platform.readFile(handle, start.data(), start.size(), got) != 0) {
    got = 0;
  }
  run.platform.closeFile(handle);
  const bool zip = got == 2 && start == "PK";
  return got == 2 && zip != (run.options.archiverCode == "Z");
}

int digitOf(const ArchiveTarget& target) {
  const int digit = target.ext.back() - '0';
  return digit == 0 ? 10 : digit;
}

// With -M:, an archive the packet would take past the limit is full, and on the ZIP road
// (or with -M:) so is one of the other format: the next digit's is used, as after a truncated one,
// and a truncated one met on the way is deleted as the first one is. A packet larger than the limit
// so gets a new archive of its own. When the tenth digit's archive is full too, it takes the packet
// all the same, past the limit, with a notice: mail is never held back for a size.
void skipFullArchives(RunState& run, const std::string& baseName, std::uint64_t packetSize,
                      ArchiveChoice& choice) {
  const std::uint64_t cost = packetSize + kMemberHeaderRoom;
  const int chosen = digitOf(choice.target);
  for (int digit = chosen;; ++digit) {
    const std::string path = run.line.zoneOutboundDir + baseName + archiveExtension(run, digit);
    choice.target = {path, archiveExtension(run, digit)};
    const std::optional<std::uint64_t> size = archiveBytes(run, path);
    if (!size) {
      if (digit != chosen) {
        choice.mode = ArchiveMode::create;  // the day's first archive keeps its mode
      }
      return;
    }
    if (*size == 0 && namesAnEmptyFile(run, path)) {
      logLine(run, "Deleting Old, Truncated Archive " + path + " to " + run.dest.netNode);
      run.files.remove(path, loc::kDeleteTruncatedArchive);
      if (digit == 10) {
        choice.mode = ArchiveMode::create;
        return;
      }
      continue;
    }
    const bool overLimit = run.options.archiveLimit > 0 && *size + cost > run.options.archiveLimit;
    const bool full = overLimit || otherFormat(run, path);
    if (!full) {
      choice.mode = ArchiveMode::add;
      return;
    }
    if (digit == 10 && overLimit) {
      choice.mode = ArchiveMode::add;
      logNotice(run, "Size Limit Passed: " + path + " Takes the Packet, No Digit Has Room",
                "size limit: every archive of the day " + baseName + archiveExtension(run, 1) +
                    " to " + baseName + archiveExtension(run, 10) + " is full; " + path +
                    " takes the packet past -M:" + std::to_string(run.options.archiveLimit / 1024));
      return;
    }
  }
}

// The mailer leaves a sent archive behind with size 0: it is deleted and the next digit
// starts a new archive.
ArchiveChoice chooseOwnArchive(RunState& run, const std::string& baseName) {
  const std::optional<FoundArchive> found = firstArchiveOfDay(run, baseName);
  ArchiveChoice choice;
  choice.target.ext = archiveExtension(run, found ? found->digit : 1);
  const std::string truncated = run.line.zoneOutboundDir + baseName + choice.target.ext;
  if (found && found->size == 0 && namesAnEmptyFile(run, truncated)) {
    logLine(run, "Deleting Old, Truncated Archive " + truncated + " to " + run.dest.netNode);
    run.files.remove(truncated, loc::kDeleteTruncatedArchive);
    choice.target.ext = archiveExtension(run, found->digit + 1);
    choice.mode = ArchiveMode::create;
  }
  choice.target.path = run.line.zoneOutboundDir + baseName + choice.target.ext;
  return choice;
}

ArchiveChoice chooseHubArchive(RunState& run) {
  ArchiveChoice choice;
  choice.target = run.line.hubArchive;
  choice.mode = archiveSize(run, choice.target.path) ? ArchiveMode::add : ArchiveMode::create;
  return choice;
}

}  // namespace

std::optional<std::string> destinationArchiveBaseName(const RunState& run) {
  std::size_t slash = run.options.ourNetNode.find('/');
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  std::string_view address = run.options.ourNetNode;
  return archiveBaseName(addressNumber(address.substr(0, slash)),
                         addressNumber(address.substr(slash + 1)), run.dest.net, run.dest.node);
}

std::optional<FoundArchive> firstArchiveOfDay(RunState& run, const std::string& baseName) {
  std::vector<std::string> names;
  for (int digit = 1; digit <= kLastProbedDigit; ++digit) {
    names.push_back(baseName + archiveExtension(run, digit));
  }
  // The nine names in one lookup: the directory is asked for its stamp once, not nine times.
  const Listing found = run.finder.probeEach(run.line.zoneOutboundDir, names);
  if (found.directory.empty()) {
    return std::nullopt;
  }
  for (int digit = 1; digit <= kLastProbedDigit; ++digit) {
    const std::string& name = names[digit - 1];
    auto file = std::find_if(found.files.begin(), found.files.end(), [&](const FoundFile& f) {
      return ascii::equalsIgnoringCase(f.name, name);
    });
    auto other =
        std::find_if(found.passedOver.begin(), found.passedOver.end(),
                     [&](const PassedOver& o) { return ascii::equalsIgnoringCase(o.name, name); });
    if (const std::optional<std::uint64_t> filling =
            OutboundBatch::of(run).archiveBeingFilledIn(found.directory, name)) {
      return FoundArchive{digit, *filling};  // being filled: as it will be on the disk
    }
    if (file != found.files.end()) {
      return FoundArchive{digit, file->size};
    }
    if (other != found.passedOver.end()) {
      FileFinder::refuseNotPlain(found.directory, *other, loc::kArchiveNotPlain);
    }
  }
  return std::nullopt;
}

std::string archiveBaseName(std::int16_t ourNet, std::int16_t ourNode, std::int16_t destNet,
                            std::int16_t destNode) {
  auto difference = [](std::int16_t ours, std::int16_t theirs) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(ours) -
                                     static_cast<std::uint16_t>(theirs));
  };
  return hexQuad(difference(ourNet, destNet)) + hexQuad(difference(ourNode, destNode));
}

ArchiveChoice chooseArchive(RunState& run, std::optional<std::uint64_t> packetSize) {
  std::string baseName = baseNameFor(run);
  if (isRoutedDestination(run)) {
    ArchiveChoice choice = chooseHubArchive(run);
    if (packetSize) {
      // The hub's archive, or the next of the hub's digits when it is full.
      const std::string& hubPath = choice.target.path;
      const std::string hubBase =
          hubPath.substr(hubPath.size() - 12, 8);  // the eight digits before the extension
      skipFullArchives(run, hubBase, *packetSize, choice);
      run.line.hubArchive = choice.target;
    }
    return choice;
  }
  ArchiveChoice choice = chooseOwnArchive(run, baseName);
  if (packetSize) {
    skipFullArchives(run, baseName, *packetSize, choice);
  }
  if (isRouteHub(run)) {
    run.line.hubArchive = choice.target;
  }
  return choice;
}

}  // namespace netbaler
