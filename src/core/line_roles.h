#pragma once

#include <string>

#include "core/run_state.h"

namespace netbaler {

// The roles a destination plays on the current command line. On a ROUTE line the first
// destination is the hub and every later one is routed through it: their mail goes into the
// hub's archive and flow file.

inline bool isRouteLine(const RunState& run) {
  return run.line.verb == Verb::route;
}

inline bool isRouteHub(const RunState& run) {
  return isRouteLine(run) && run.line.routeOrdinal == 1;
}

inline bool isRoutedDestination(const RunState& run) {
  return isRouteLine(run) && run.line.routeOrdinal >= 2;
}

/// The node whose archive and flow file take the current destination's mail (hex name).
inline const std::string& receivingHexName(const RunState& run) {
  return isRouteLine(run) ? run.line.hubHexName : run.dest.hexName;
}

/// The same node as the log lines name it (net/node).
inline const std::string& receivingNetNode(const RunState& run) {
  return isRouteLine(run) ? run.line.hubNetNode : run.dest.netNode;
}

/// The receiving node of the current destination, for the steps that list its archive.
inline Receiver receiverOf(const RunState& run) {
  return Receiver{run.line.zoneOutboundDir, run.line.verb, receivingHexName(run),
                  receivingNetNode(run)};
}

}  // namespace netbaler
