#include "packets/flavour_change.h"

#include <string_view>

#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "failure/locations.h"

namespace netbaler {

namespace {

// ROUTE shares the target of HOLD. The order of the two others decides which file is renamed when
// both exist.
constexpr FlavourRule kFlavourRules[] = {
    {Verb::send, ".CLO", {".HLO", ".DLO"}, false}, {Verb::dsend, ".DLO", {".HLO", ".CLO"}, false},
    {Verb::hold, ".HLO", {".CLO", ".DLO"}, false}, {Verb::route, ".HLO", {".CLO", ".DLO"}, false},
    {Verb::poll, ".CLO", {".HLO", ".DLO"}, true},
};

// "CLO" out of ".CLO": the already-listed message names the flavour without its dot.
std::string flavourName(std::string_view extension) {
  return std::string(extension.substr(1));
}

bool flowFileExists(RunState& run, const std::string& path) {
  return run.finder.probePlain(path, loc::kFlavourNotPlain).has_value();
}

}  // namespace

const FlavourRule* flavourRuleFor(Verb verb) {
  for (const FlavourRule& rule : kFlavourRules) {
    if (verb == rule.verb) {
      return &rule;
    }
  }
  return nullptr;
}

FlavourAction plannedFlavourAction(RunState& run) {
  const FlavourRule* rule = flavourRuleFor(run.line.verb);
  if (rule == nullptr) {
    return FlavourAction::none;
  }
  // The directory must already end in its separator, since none is added here.
  const std::string base = run.line.zoneOutboundDir + run.dest.hexName;
  if (flowFileExists(run, base + rule->target)) {
    return FlavourAction::alreadyListed;
  }
  for (const char* other : rule->others) {
    if (flowFileExists(run, base + other)) {
      return FlavourAction::rename;
    }
  }
  return rule->createEmpty ? FlavourAction::createEmpty : FlavourAction::none;
}

void changeFlowFlavour(RunState& run) {
  const FlavourRule* rule = flavourRuleFor(run.line.verb);
  if (rule == nullptr) {
    return;
  }
  const std::string base = run.line.zoneOutboundDir + run.dest.hexName;
  if (flowFileExists(run, base + rule->target)) {
    logLine(run, "'" + flavourName(rule->target) + "' File Already Listed For Transimission To " +
                     run.dest.netNode);
    return;
  }
  for (const char* other : rule->others) {
    if (flowFileExists(run, base + other)) {
      // Logged before the rename: when the rename fails, the record follows this line.
      logLine(run, std::string("Changed FLO File to '") + rule->target + "'");
      OutboundBatch::of(run).changeFlavour(base + other, base + rule->target);
      return;
    }
  }
  if (rule->createEmpty) {
    // An empty .CLO makes the mailer call the node although nothing is listed.
    OutboundBatch::of(run).makeEmptyFlowFile(base + rule->target);
    logLine(run, "Created Null '.CLO' File for " + run.dest.netNode);
  }
}

}  // namespace netbaler
