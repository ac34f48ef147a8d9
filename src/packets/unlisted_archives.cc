#include "packets/unlisted_archives.h"

#include <algorithm>
#include <unordered_set>
#include <variant>
#include <vector>

#include "archive/flow_file.h"
#include "archive/flow_text.h"
#include "core/activity_log.h"
#include "core/decimal_number.h"
#include "core/hex_text.h"
#include "core/journal.h"
#include "failure/locations.h"
#include "packets/busy_flags.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

constexpr std::string_view kWeekdayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

bool hexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return ascii::hexDigitValue(c) >= 0; });
}

bool isArchiveName(std::string_view name) {
  if (name.size() != 12 || name[8] != '.' || !hexDigits(name.substr(0, 8)) || name[11] < '0' ||
      name[11] > '9') {
    return false;
  }
  return std::any_of(
      std::begin(kWeekdayCodes), std::end(kWeekdayCodes),
      [&](std::string_view code) { return ascii::equalsIgnoringCase(name.substr(9, 2), code); });
}

// A flow file of any flavour the mailer reads: eight digits and .FLO, .CLO, .DLO, .HLO, .ILO.
bool isFlowName(std::string_view name) {
  return name.size() == 12 && name[8] == '.' && hexDigits(name.substr(0, 8)) &&
         ascii::equalsIgnoringCase(name.substr(10, 2), "LO");
}

// A line lists the archive when it names a file of the archive's name, bare or after "#" or
// "^" ("~" marks a line sent already), whatever directory and spelling it gives: other tools
// write DOS paths or relative ones. The names listed, in upper case, each once: an outbound
// of many nodes has as many archives as flow lines.
std::unordered_set<std::string> namesListed(std::string_view text) {
  std::unordered_set<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty() && (line.front() == '#' || line.front() == '^')) {
      line.remove_prefix(1);
    } else if (!line.empty() && line.front() == '~') {
      continue;
    }
    std::size_t slash = line.find_last_of("/\\");
    names.insert(
        ascii::upperCased(slash == std::string_view::npos ? line : line.substr(slash + 1)));
  }
  return names;
}

struct ZoneDirectory {
  std::string dosDir;  // ends with a separator
  int zone = 0;
};

// The -P: directory and the zone directories the run's zone lines named, each once.
std::vector<ZoneDirectory> directoriesToLook(const RunState& run) {
  std::vector<ZoneDirectory> dirs = {{run.options.outboundDir, run.options.ourZone}};
  for (const auto& named : run.zoneDirsNamed) {
    const std::string& dosDir = named.second;
    if (std::none_of(dirs.begin(), dirs.end(),
                     [&](const ZoneDirectory& d) { return d.dosDir == dosDir; })) {
      dirs.push_back({dosDir, named.first});
    }
  }
  return dirs;
}

// Archives a record of the journal still settles (its node was busy): a later run finishes
// them, as it would have.
bool settledLater(const RunState& run, const std::string& archiveHost) {
  return std::any_of(run.outbound.deferredRecords.begin(), run.outbound.deferredRecords.end(),
                     [&](const JournalRecord& record) {
                       const PacketRecord* packet = std::get_if<PacketRecord>(&record);
                       return packet != nullptr && packet->archiveHost == archiveHost;
                     });
}

struct Unlisted {
  std::string name;  // as on the disk
  std::string hostPath;
};

// The flavour a relisted archive is listed in: the node's .HLO, or the one flow file of the
// node that is there; a node with none gets a .HLO, which waits for the node's own call.
Verb relistVerb(RunState& run, const std::string& dosDir, const std::string& hexName) {
  auto there = [&](const char* extension) {
    return run.files.resolve(dosDir + hexName + extension).exists;
  };
  if (!there(".HLO") && there(".DLO")) {
    return Verb::dsend;
  }
  if (!there(".HLO") && there(".CLO")) {
    return Verb::send;
  }
  return Verb::hold;
}

void relist(RunState& run, const ZoneDirectory& dir, const Unlisted& archive,
            const std::string& netNode, const std::string& fullNode) {
  const std::size_t slash = netNode.find('/');
  Receiver receiver;
  receiver.zoneDir = dir.dosDir;
  receiver.hexName = hexQuad(addressNumber(std::string_view(netNode).substr(0, slash))) +
                     hexQuad(addressNumber(std::string_view(netNode).substr(slash + 1)));
  receiver.netNode = netNode;
  receiver.verb = relistVerb(run, dir.dosDir, receiver.hexName);
  const std::string dosPath = dir.dosDir + archive.name;
  if (takeBusyFlags(run, receiver.zoneDir, {receiver.hexName}, netNode, loc::kRelistBusyFlag)) {
    recordArchive(run, receiver, ArchiveTarget{dosPath, archive.name.substr(8)}, FlowBy::repair);
    giveBackBusyFlags(run, loc::kRelistBusyFlag);
    logLine(run, "Relisted " + dosPath + " for " + fullNode);
    run.platform.writeStderr("netbaler: unlisted archive " + archive.hostPath + " for " + fullNode +
                             ": listed now\n");
  } else {
    run.platform.writeStderr("netbaler: unlisted archive " + archive.hostPath + " for " + fullNode +
                             ": the node is busy, a later run lists it\n");
  }
}

std::vector<Unlisted> unlistedIn(RunState& run, const ZoneDirectory& dir) {
  HostPath host = run.files.resolve(dir.dosDir);
  std::vector<DirEntry> entries;
  if (!host.isDirectory || run.platform.listDirectory(host.path, entries) != 0) {
    return {};
  }
  // An archive this run listed is listed: only the others are looked at, and the flow
  // files read only when one of them holds data.
  std::vector<std::string> flowPaths;
  std::vector<Unlisted> archives;
  for (const DirEntry& entry : entries) {
    if (entry.type != EntryType::regular) {
      continue;
    }
    const std::string path = host.path + "/" + entry.name;
    if (isFlowName(entry.name)) {
      flowPaths.push_back(path);
    } else if (isArchiveName(entry.name) && !run.listedArchives.holds(dir.dosDir, entry.name)) {
      PathInfo info;
      if (run.platform.statPath(path, info) == 0 && info.size > 0 && !settledLater(run, path)) {
        archives.push_back({entry.name, path});
      }
    }
  }
  if (archives.empty()) {
    return {};
  }
  std::string flowText;
  for (const std::string& path : flowPaths) {
    flowText += flowTextOf(readWholeFile(run.platform, path)) + "\n";
  }
  const std::unordered_set<std::string> listed = namesListed(flowText);
  std::erase_if(archives,
                [&](const Unlisted& a) { return listed.count(ascii::upperCased(a.name)) != 0; });
  std::sort(archives.begin(), archives.end(),
            [](const Unlisted& a, const Unlisted& b) { return a.name < b.name; });
  return archives;
}

}  // namespace

std::optional<std::string> nodeOfArchiveName(const std::string& ourNetNode,
                                             std::string_view baseName) {
  const std::size_t slash = ourNetNode.find('/');
  if (slash == std::string::npos || baseName.size() != 8 || !hexDigits(baseName)) {
    return std::nullopt;
  }
  auto quad = [&](std::size_t at) {
    int value = 0;
    for (char c : baseName.substr(at, 4)) {
      value = value * 16 + ascii::hexDigitValue(c);
    }
    return value;
  };
  std::string_view ours = ourNetNode;
  // The name holds ours minus theirs in 16 bits: theirs is ours minus the name's, in 16 bits.
  auto theirs = [](std::int16_t our, int difference) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(our) -
                                     static_cast<std::uint16_t>(difference));
  };
  const std::int16_t net = theirs(addressNumber(ours.substr(0, slash)), quad(0));
  const std::int16_t node = theirs(addressNumber(ours.substr(slash + 1)), quad(4));
  if (net < 0 || node < 0) {
    return std::nullopt;
  }
  return std::to_string(net) + "/" + std::to_string(node);
}

void reportUnlistedArchives(RunState& run) {
  for (const ZoneDirectory& dir : directoriesToLook(run)) {
    for (const Unlisted& archive : unlistedIn(run, dir)) {
      const std::string dosPath = dir.dosDir + archive.name;
      std::optional<std::string> netNode =
          nodeOfArchiveName(run.options.ourNetNode, std::string_view(archive.name).substr(0, 8));
      if (!netNode) {
        logLine(run, "Unlisted Archive " + dosPath + " for No Valid Node");
        run.platform.writeStderr("netbaler: unlisted archive " + archive.hostPath +
                                 ": its name stands for no valid node of " +
                                 std::to_string(run.options.ourZone) + ":" +
                                 run.options.ourNetNode + ", so it is not listed\n");
        continue;
      }
      const std::string fullNode = std::to_string(dir.zone) + ":" + *netNode;
      logLine(run, "Unlisted Archive " + dosPath + " for " + fullNode);
      if (run.options.relist) {
        relist(run, dir, archive, *netNode, fullNode);
      } else {
        run.platform.writeStderr("netbaler: unlisted archive " + archive.hostPath + " for " +
                                 fullNode + ": no flow file lists it (--relist lists it)\n");
      }
    }
  }
}

}  // namespace netbaler
