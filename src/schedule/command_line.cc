#include "schedule/command_line.h"

#include "core/activity_log.h"
#include "core/line_roles.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/busy_flags.h"
#include "packets/destination.h"

namespace netbaler {

namespace {

// Cuts the verb off the line by the verb's own length: the rest of a longer first word
// (SENDING gives ING) becomes the first token. The "." marks the end of the list.
std::string destinationList(const RunState& run) {
  const std::size_t verbLength = verbText(run.line.verb).size();
  if (verbLength > run.line.text.size()) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kCommandLineCut);
  }
  return run.line.text.substr(verbLength) + ".";
}

int positionOf(const std::string& text, std::string_view part) {
  std::size_t at = text.find(part);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

void walkDestinations(RunState& run, std::string destListText,
                      const std::function<void(RunState&)>& forDestination) {
  for (;;) {
    destListText.erase(0, destListText.find_first_not_of(' '));
    if (destListText == ".") {
      return;
    }
    std::size_t blank = destListText.find(' ');
    std::size_t tokenLength = blank == std::string::npos ? destListText.size() - 1 : blank;
    run.dest.netNode = destListText.substr(0, tokenLength);
    if (isRouteHub(run)) {
      run.line.hubNetNode = run.dest.netNode;
    }
    forDestination(run);
    if (isRouteLine(run)) {
      ++run.line.routeOrdinal;
    }
    destListText.erase(0, tokenLength);
  }
}

// The verb (logged when `log` is set) and the destination list of the command line, as
// the line context the walk needs.
std::string startCommandLine(RunState& run, bool log) {
  std::size_t blank = run.line.text.find(' ');
  if (blank == std::string::npos) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kCommandLineNoBlank);
  }
  // A first word that is no verb keeps the verb of the previous command line; the first
  // command line has none to keep.
  const Verb verb = verbOfWord(std::string_view(run.line.text).substr(0, blank + 1));
  if (verb != Verb::none) {
    run.line.verb = verb;
  } else if (run.line.verb == Verb::none) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kCommandLineNoVerb,
                 controlLineDetail(run, "\"" + run.line.text.substr(0, blank) +
                                            "\" is no verb (SEND, DSEND, HOLD, ROUTE, POLL)"));
  }
  if (log) {
    logLine(run, verbIngText(run.line.verb));
  }
  std::string destListText = destinationList(run);
  if (isRouteLine(run)) {
    run.line.routeOrdinal = 1;
  }
  run.line.othersPos = positionOf(destListText, "OTHER");
  return destListText;
}

}  // namespace

void executeCommandLine(RunState& run) {
  executeCommandLine(run, processDestination);
}

void executeCommandLine(RunState& run, const std::function<void(RunState&)>& forDestination) {
  // A command line is one step of the log: a line per packet and node, written together.
  gatherLogLines(run, [&] {
    walkDestinations(run, startCommandLine(run, true), forDestination);
    letGoOfNodes(run, loc::kDestinationBusyFlagRemove);
  });
}

void checkCommandLine(RunState& run) {
  walkDestinations(run, startCommandLine(run, false), checkDestination);
}

}  // namespace netbaler
