#pragma once

#include "core/run_state.h"

namespace netbaler {

/// The flow-file flavours a verb asks for: the target extension and the two others, in the
/// order they are looked for when the target is missing.
struct FlavourRule {
  Verb verb;
  const char* target;
  const char* others[2];
  bool createEmpty;  // POLL: an empty target is made when the node has no flow file at all
};

/// The rule of `verb`, or nullptr for a verb that changes no flavour.
const FlavourRule* flavourRuleFor(Verb verb);

/// What a flavour change would do to a node's flow files, judged by probing them only.
enum class FlavourAction { none, alreadyListed, rename, createEmpty };

/// Probes the flow files of `run.dest.hexName` as changeFlowFlavour would, without touching
/// `run`'s search results.
FlavourAction plannedFlavourAction(RunState& run);

/// For a node without new mail: renames its waiting flow file to the verb's flavour, or for
/// POLL creates an empty .CLO.
void changeFlowFlavour(RunState& run);

}  // namespace netbaler
