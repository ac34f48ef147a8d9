#include "run/options.h"

#include <algorithm>

#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/net_address.h"
#include "run/failure_report.h"
#include "run/screens.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

// The markers a word of the command line may begin with.
constexpr std::string_view kMarkers[] = {"-S:", "-P:", "-A:", "-C:", "-U:", "-L:", "-M:"};

[[noreturn]] void refuseMissing(std::string_view marker, unsigned location) {
  raiseFailure(dos::kIllegalFunctionCall, location, std::string(marker) + " is missing");
}

// A word led by "-" that begins with no marker is a mistake, not something to ignore: a
// misspelt --dry-run would otherwise run for real. It is named as it was typed.
void refuseUnknownOptions(std::string_view commandTail) {
  std::string typed(
      commandTail.substr(std::min(commandTail.size(), commandTail.find_first_not_of(' '))));
  typed = typed.substr(0, typed.find_first_of(std::string_view("\r\0", 2)));
  std::size_t at = 0;
  while (at < typed.size()) {
    std::size_t end = std::min(typed.find(' ', at), typed.size());
    const std::string word = typed.substr(at, end - at);
    const std::string upper = ascii::upperCased(word);
    bool known = word.empty() || word[0] != '-';
    for (std::string_view marker : kMarkers) {
      known = known || upper.compare(0, marker.size(), marker) == 0;
    }
    if (!known) {
      raiseFailure(dos::kIllegalFunctionCall, loc::kOptionUnknown,
                   "unknown option \"" + word + "\"");
    }
    at = end + 1;
  }
}

// --old-flag-hours=N, anywhere: the age in whole hours from which a busy flag of another
// program is reported; `rest` gets the tail without it.
void takeOldFlagHours(RunState& run, const std::string& commandTail, std::string& rest) {
  constexpr std::string_view kWord = "--OLD-FLAG-HOURS=";
  rest = commandTail;
  if (ascii::upperCased(commandTail).find(kWord) == std::string::npos) {
    return;  // the tail as it is, every blank of it
  }
  rest.clear();
  std::size_t at = 0;
  while (at < commandTail.size()) {
    std::size_t end = std::min(commandTail.find(' ', at), commandTail.size());
    const std::string word = commandTail.substr(at, end - at);
    at = end + 1;
    if (!ascii::upperCased(word).starts_with(kWord)) {
      rest += (rest.empty() || word.empty() ? "" : " ") + word;
      continue;
    }
    const std::string hours = word.substr(kWord.size());
    if (hours.empty() || hours.size() > 5 ||
        hours.find_first_not_of("0123456789") != std::string::npos) {
      raiseFailure(dos::kIllegalFunctionCall, loc::kOptionOldFlagHours,
                   word + ": a whole number of hours wanted");
    }
    run.options.oldFlagHours = std::stoi(hours);
  }
}

// The characters after a marker up to the next blank; a missing marker is a failure.
std::string optionValue(const std::string& optionText, std::string_view marker, unsigned location) {
  std::size_t at = optionText.find(marker);
  if (at == std::string::npos) {
    refuseMissing(marker, location);
  }
  std::size_t start = at + marker.size();
  return optionText.substr(start, optionText.find(' ', start) - start);
}

void takeScheduleTag(RunState& run, const std::string& optionText) {
  std::size_t at = optionText.find("-S:");
  if (at == std::string::npos) {
    refuseMissing("-S:", loc::kOptionSchedule);
  }
  // Only the one character right after the marker; the appended blank makes it exist.
  run.options.scheduleTag = optionText.substr(at + 3, 1);
}

// The outbound as typed, less a trailing separator: the zone directories are named by
// adding to it. A root (\ alone, or a drive and \) keeps its separator.
void takeOutbound(RunState& run, const std::string& optionText) {
  std::string outbound = optionValue(optionText, "-P:", loc::kOptionOutbound);
  // "C:\BT\HOLD\" becomes "C:\BT\HOLD", while "C:\" stops at once because a colon precedes the
  // separator. The size test keeps a lone separator and protects the index size() - 2.
  while (outbound.size() > 1 && (outbound.back() == '\\' || outbound.back() == '/') &&
         outbound[outbound.size() - 2] != ':') {
    outbound.pop_back();
  }
  if (outbound.empty()) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kOptionOutboundEmpty, "-P: names no directory");
  }
  run.options.outboundBase = outbound;
  run.options.outboundDir = outbound + "\\";
}

void takeAddress(RunState& run, const std::string& optionText) {
  std::string value = optionValue(optionText, "-A:", loc::kOptionAddress);
  NetAddress address = parseNetAddress(value, false);
  if (address.fault == AddressFault::none && address.zone == 0) {
    address.reason = "no zone";
  }
  // One test covers both the parser's own reasons and the missing zone set just above.
  if (!address.reason.empty()) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kOptionAddressForm,
                 "-A:" + value + ": " + address.reason + " (zone:net/node wanted)");
  }
  run.options.ourZone = address.zone;
  // Keeps the text after the colon as typed: "1:926/0" gives zone 1 and "926/0".
  run.options.ourNetNode = value.substr(value.find(':') + 1);
}

void takeArchiver(RunState& run, const std::string& optionText) {
  if (optionText.find("-U:") == std::string::npos) {
    showUsageScreen(run, usageReportLine("-U: is missing"));
  }
  std::string archiver = optionValue(optionText, "-U:", loc::kOptionArchiver);
  if (archiver != "A" && archiver != "P" && archiver != "Z") {
    showUsageScreen(run, usageReportLine("-U:" + archiver + " names no archiver (A, P or Z)"));
  }
  run.options.archiverCode = archiver;
}

// The most -M: takes: an archive of 4 GiB less one kilobyte still fits the 32-bit size
// fields of ARC and ZIP.
constexpr std::uint64_t kLargestLimitKb = 4194303;

void takeArchiveLimit(RunState& run, const std::string& optionText) {
  if (optionText.find("-M:") == std::string::npos) {
    return;
  }
  std::string value = optionValue(optionText, "-M:", loc::kOptionArchiver);
  std::uint64_t kilobytes = 0;
  bool digits = !value.empty() && value.size() <= 7;
  for (char c : value) {
    digits = digits && c >= '0' && c <= '9';
    kilobytes = kilobytes * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!digits || kilobytes == 0 || kilobytes > kLargestLimitKb) {
    showUsageScreen(run, usageReportLine("-M:" + value + " names no size in kilobytes (1 to " +
                                         std::to_string(kLargestLimitKb) + ")"));
  }
  run.options.archiveLimit = kilobytes * 1024;
}

}  // namespace

bool takeOptionWord(const std::string& commandTail, std::string_view word, std::string& rest) {
  bool found = false;
  std::string others;
  std::size_t at = 0;
  while (at < commandTail.size()) {
    std::size_t end = std::min(commandTail.find(' ', at), commandTail.size());
    std::string each = commandTail.substr(at, end - at);
    if (!found && ascii::equalsIgnoringCase(each, word)) {
      found = true;
    } else if (!each.empty()) {
      others += (others.empty() ? "" : " ") + each;
    }
    at = end + 1;
  }
  rest = others;
  return found;
}

std::string preparedCommandTail(std::string_view commandTail) {
  std::size_t start = commandTail.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    return "";
  }
  std::string tail(commandTail.substr(start));
  // The explicit length 2 is needed because a plain C string would end at the NUL and leave only
  // CR to search for. With neither present, npos keeps the whole tail.
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  return ascii::upperCased(tail);
}

void parseOptions(RunState& run, std::string_view typedTail) {
  // --relist is a word of its own, not a marker: it is taken out before the markers are read.
  std::string withoutRelist;
  run.options.relist = takeOptionWord(std::string(typedTail), "--RELIST", withoutRelist);
  std::string commandTail;
  takeOldFlagHours(run, run.options.relist ? withoutRelist : std::string(typedTail), commandTail);
  std::string tail = preparedCommandTail(commandTail);
  if (tail.size() < 2) {
    showUsageScreen(run, usageReportLine("no options given"));
  }
  refuseUnknownOptions(commandTail);
  std::string optionText = tail + " ";
  takeScheduleTag(run, optionText);
  takeOutbound(run, optionText);
  takeAddress(run, optionText);
  run.options.controlFile = optionValue(optionText, "-C:", loc::kOptionControl);
  takeArchiver(run, optionText);
  run.options.logToFile = optionText.find("-L:") != std::string::npos;
  takeArchiveLimit(run, optionText);
}

}  // namespace netbaler
