#include "archive/archive_choice.h"

#include "archive/command_interpreter.h"
#include "packets/hex_text.h"
#include "run/activity_log.h"
#include "run/line_roles.h"
#include "run/locations.h"
#include "run/run_failure.h"

namespace netbaler {

namespace {

constexpr int kLastProbedDigit = 9;

std::string archiveExtension(const RunState& run, int sequence) {
  return "." + run.weekdayCode + static_cast<char>('0' + sequence % 10);
}

std::string baseNameFor(const RunState& run) {
  std::size_t slash = run.ourNetNode.find('/');
  if (slash == std::string::npos) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kOurAddressNoSlash);
  }
  std::string_view address = run.ourNetNode;
  return archiveBaseName(addressNumber(address.substr(0, slash)),
                         addressNumber(address.substr(slash + 1)), run.destNet, run.destNode);
}

// An archive being filled inside the run is found as it will be on the disk: with data.
void probeArchivePath(RunState& run) {
  if (archiveStaged(run, run.probePath)) {
    run.findError = 0;
    run.foundSize = 1;
    return;
  }
  run.finder.probePlainFile(run.probePath, loc::kArchiveNotPlain, run.findError, run.foundSize);
}

bool probeArchive(RunState& run, const std::string& baseName, int sequence) {
  run.archiveExt = archiveExtension(run, sequence);
  run.probePath = run.zoneOutboundDir + baseName + run.archiveExt;
  probeArchivePath(run);
  return run.findError == 0;
}

// The mailer leaves a sent archive behind with size 0: it is deleted and the next digit
// starts a new archive.
ArchiveMode chooseOwnArchive(RunState& run, const std::string& baseName) {
  int sequence = 1;
  while (!probeArchive(run, baseName, sequence) && sequence < kLastProbedDigit) {
    ++sequence;
  }
  ArchiveMode mode = ArchiveMode::add;
  if (run.findError != 0) {
    run.archiveExt = archiveExtension(run, 1);
  } else if (run.foundSize == 0) {
    logMessage(run, "Deleting Old, Truncated Archive " + run.probePath + " to " + run.destNetNode);
    run.files.remove(run.probePath, loc::kDeleteTruncatedArchive);
    run.archiveExt = archiveExtension(run, sequence + 1);
    mode = ArchiveMode::create;
  }
  run.archivePath = run.zoneOutboundDir + baseName + run.archiveExt;
  return mode;
}

ArchiveMode chooseHubArchive(RunState& run) {
  run.probePath = run.archivePath;
  probeArchivePath(run);
  return run.findError == 0 ? ArchiveMode::add : ArchiveMode::create;
}

}  // namespace

std::string archiveBaseName(std::int16_t ourNet, std::int16_t ourNode, std::int16_t destNet,
                            std::int16_t destNode) {
  auto difference = [](std::int16_t ours, std::int16_t theirs) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(ours) -
                                     static_cast<std::uint16_t>(theirs));
  };
  return hexQuad(difference(ourNet, destNet)) + hexQuad(difference(ourNode, destNode));
}

std::int16_t addressNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  at = at == std::string_view::npos ? text.size() : at;
  bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    ++at;
  }
  std::uint16_t whole = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    whole = static_cast<std::uint16_t>(whole * 10 + (text[at] - '0'));
  }
  // Only the first digit of a fraction decides the rounding.
  if (at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '5' && text[at + 1] <= '9') {
    ++whole;
  }
  return static_cast<std::int16_t>(negative ? -whole : whole);
}

ArchiveMode chooseArchive(RunState& run) {
  std::string baseName = baseNameFor(run);
  if (isRoutedDestination(run)) {
    return chooseHubArchive(run);
  }
  return chooseOwnArchive(run, baseName);
}

}  // namespace netbaler
