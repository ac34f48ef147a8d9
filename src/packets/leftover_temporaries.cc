#include "packets/leftover_temporaries.h"

#include <algorithm>

#include "core/activity_log.h"
#include "packets/busy_flags.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

bool hexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return ascii::hexDigitValue(c) >= 0; });
}

bool decimalDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int decimalValue(std::string_view text) {
  int value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
  }
  return value;
}

// "00FA0005.WE1": eight hexadecimal digits, two letters and a digit.
bool isArchiveName(std::string_view name) {
  return name.size() == 12 && hexDigits(name.substr(0, 8)) && name[8] == '.' &&
         ascii::isLetter(name[9]) && ascii::isLetter(name[10]) && name[11] >= '0' &&
         name[11] <= '9';
}

bool isFlagName(std::string_view name) {
  return name.size() == 12 && hexDigits(name.substr(0, 8)) &&
         ascii::equalsIgnoringCase(name.substr(8), ".bsy");
}

}  // namespace

bool isOurTemporaryName(std::string_view name, int& pid) {
  pid = 0;
  if (ascii::equalsIgnoringCase(name, "NETBALER.JN$") ||
      ascii::equalsIgnoringCase(name, kFlagTemplateName)) {
    return true;
  }
  if (name.size() == 12 && hexDigits(name.substr(0, 8)) && name[8] == '.' && name[11] == '$') {
    std::string_view flavour = name.substr(9, 2);
    return ascii::equalsIgnoringCase(flavour, "CL") || ascii::equalsIgnoringCase(flavour, "HL") ||
           ascii::equalsIgnoringCase(flavour, "DL");
  }
  // The bundled archivers' "<archive>.<pid>.tmp" and "<archive>.<pid>-<n>.tmp".
  if (name.size() < 12 + 6 || !isArchiveName(name.substr(0, 12)) || name[12] != '.' ||
      name.substr(name.size() - 4) != ".tmp") {
    return false;
  }
  std::string_view number = name.substr(13, name.size() - 13 - 4);
  std::size_t dash = number.find('-');
  if (dash != std::string_view::npos) {
    if (!decimalDigits(number.substr(dash + 1))) {
      return false;
    }
    number = number.substr(0, dash);
  }
  if (!decimalDigits(number)) {
    return false;
  }
  pid = decimalValue(number);
  return true;
}

void removeLeftoverTemporaries(RunState& run, const std::string& dosDir) {
  HostPath dir = run.files.resolve(dosDir);
  std::vector<std::string>& swept = run.outbound.sweptDirs;
  if (!dir.isDirectory || std::find(swept.begin(), swept.end(), dir.path) != swept.end()) {
    return;
  }
  swept.push_back(dir.path);
  std::vector<DirEntry> entries;
  if (run.platform.listDirectory(dir.path, entries) != 0) {
    return;
  }
  const int ourPid = run.platform.processId();
  for (const DirEntry& entry : entries) {
    const std::string path = dir.path + "/" + entry.name;
    // A flag of ours whose run is gone: the node may not be visited again for a long time.
    if (entry.type == EntryType::regular && isFlagName(entry.name) &&
        removeStaleBusyFlag(run, path)) {
      logLine(run, "Removed Stale Busy Flag " + dosDir + entry.name);
      continue;
    }
    int pid = 0;
    // The entry itself must be a plain file: a link of that name is not ours to follow.
    if (entry.type != EntryType::regular || !isOurTemporaryName(entry.name, pid)) {
      continue;
    }
    if (pid != 0 && pid != ourPid && run.platform.processRunning(pid)) {
      continue;  // an archiver at work on it now
    }
    if (ascii::equalsIgnoringCase(entry.name, kFlagTemplateName) &&
        path == run.outbound.flagTemplate) {
      continue;
    }
    if (run.files.removeQuietly(path) == 0) {
      logLine(run, "Removed Temporary " + dosDir + entry.name);
    }
  }
}

}  // namespace netbaler
