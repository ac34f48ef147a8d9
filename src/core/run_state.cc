#include "core/run_state.h"

#include "core/hex_text.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

std::string twoDigits(int value) {
  std::string text(2, '0');
  // Keeps the last two digits of a value that must not be negative: 7 gives "07", 107 too.
  text[0] = static_cast<char>('0' + value / 10 % 10);
  text[1] = static_cast<char>('0' + value % 10);
  return text;
}

}  // namespace

void ListedArchives::note(std::string_view flowDosDir, std::string_view archiveDosPath) {
  std::size_t separator = archiveDosPath.find_last_of("\\/:");
  std::string_view name =
      separator == std::string_view::npos ? archiveDosPath : archiveDosPath.substr(separator + 1);
  byDirectory_[ascii::upperCased(flowDosDir)].insert(ascii::upperCased(name));
}

bool ListedArchives::holds(std::string_view dosDir, std::string_view name) const {
  auto listed = byDirectory_.find(ascii::upperCased(dosDir));
  return listed != byDirectory_.end() && listed->second.count(ascii::upperCased(name)) != 0;
}

std::string otherZoneDirectory(const std::string& outboundBase, int zone) {
  return outboundBase + "." + zeroPad(hexText(static_cast<std::int16_t>(zone)), 3) + "\\";
}

void commitPendingWrites(RunState& run) {
  // A null pointer means there is nothing to finish.
  if (run.archiver.pending) {
    run.archiver.pending->commit(run);
  }
}

std::string controlLineDetail(const RunState& run, const std::string& reason) {
  return "control file line " + std::to_string(run.line.number) + ": \"" + run.line.text +
         "\": " + reason;
}

std::string clockTimeText(const LocalTime& time) {
  return twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
}

std::string clockDateText(const LocalTime& time) {
  return twoDigits(time.month) + "-" + twoDigits(time.day) + "-" + std::to_string(time.year);
}

}  // namespace netbaler
