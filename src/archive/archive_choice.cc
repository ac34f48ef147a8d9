#include "archive/archive_choice.h"

#include "archive/command_interpreter.h"
#include "core/activity_log.h"
#include "core/decimal_number.h"
#include "core/hex_text.h"
#include "core/line_roles.h"
#include "failure/locations.h"
#include "failure/run_failure.h"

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

// An archive being filled inside the run is found as it will be on the disk: with data.
std::optional<std::uint32_t> archiveSize(RunState& run, const std::string& archivePath) {
  if (archiveStaged(run, archivePath)) {
    return 1;
  }
  int error = 0;
  std::uint32_t size = 0;
  run.finder.probePlainFile(archivePath, loc::kArchiveNotPlain, error, size);
  return error == 0 ? std::optional<std::uint32_t>(size) : std::nullopt;
}

// The mailer leaves a sent archive behind with size 0: it is deleted and the next digit
// starts a new archive.
ArchiveMode chooseOwnArchive(RunState& run, const std::string& baseName) {
  const std::optional<FoundArchive> found = firstArchiveOfDay(run, baseName);
  ArchiveMode mode = ArchiveMode::add;
  run.archiveExt = archiveExtension(run, found ? found->digit : 1);
  if (found && found->size == 0) {
    const std::string truncated = run.line.zoneOutboundDir + baseName + run.archiveExt;
    logMessage(run, "Deleting Old, Truncated Archive " + truncated + " to " + run.dest.netNode);
    run.files.remove(truncated, loc::kDeleteTruncatedArchive);
    run.archiveExt = archiveExtension(run, found->digit + 1);
    mode = ArchiveMode::create;
  }
  run.archivePath = run.line.zoneOutboundDir + baseName + run.archiveExt;
  return mode;
}

ArchiveMode chooseHubArchive(RunState& run) {
  return archiveSize(run, run.archivePath) ? ArchiveMode::add : ArchiveMode::create;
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
  for (int digit = 1; digit <= kLastProbedDigit; ++digit) {
    const std::string path = run.line.zoneOutboundDir + baseName + archiveExtension(run, digit);
    if (std::optional<std::uint32_t> size = archiveSize(run, path)) {
      return FoundArchive{digit, *size};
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

ArchiveMode chooseArchive(RunState& run) {
  std::string baseName = baseNameFor(run);
  if (isRoutedDestination(run)) {
    return chooseHubArchive(run);
  }
  return chooseOwnArchive(run, baseName);
}

}  // namespace netbaler
