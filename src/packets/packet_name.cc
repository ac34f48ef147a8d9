#include "packets/packet_name.h"

#include "packets/hex_text.h"
#include "run/locations.h"
#include "run/run_failure.h"

namespace netbaler {

namespace {

std::string twoHexDigits(int value) {
  return zeroPad(hexText(static_cast<std::int16_t>(value)), 2);
}

// The number written in `text` from `first` on, `count` decimal digits.
int decimalField(const std::string& text, std::size_t first, std::size_t count) {
  int value = 0;
  for (std::size_t i = first; i < first + count && i < text.size(); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool nameIsTaken(RunState& run, const std::string& name) {
  if (run.givenPacketNames.count(name) != 0) {
    return true;
  }
  int error = 0;
  std::uint32_t size = 0;
  run.finder.probeFile(run.outboundDir + name + ".PKT", error, size);
  return error == 0;
}

}  // namespace

std::string packetTimeName(int day, int hour, int minute, int second) {
  return twoHexDigits(day) + twoHexDigits(hour) + twoHexDigits(minute) + twoHexDigits(second);
}

std::string nextPacketName(std::string_view name) {
  std::uint32_t number = 0;
  for (char digit : name) {
    int value = digit <= '9' ? digit - '0' : digit - 'A' + 10;
    number = number * 16 + static_cast<std::uint32_t>(value);
  }
  ++number;
  std::string next = hexQuad(static_cast<std::int16_t>(number >> 16));
  next += hexQuad(static_cast<std::int16_t>(number & 0xFFFF));
  return next;
}

void renamePacket(RunState& run) {
  if (!run.packetPending) {
    return;
  }
  // Fields of the clock texts: the day of "MM-DD-YYYY", the three of "HH:MM:SS".
  std::string date = clockDateText(run);
  std::string time = clockTimeText(run);
  std::string name = packetTimeName(decimalField(date, 3, 2), decimalField(time, 0, 2),
                                    decimalField(time, 3, 2), decimalField(time, 6, 2));
  while (nameIsTaken(run, name)) {
    name = nextPacketName(name);
  }
  run.pktPath = run.outboundDir + name + ".PKT";
  // Kept as it is on disk, in the case the mail program wrote it, for the error trap.
  std::string outPath = run.files.exportedPath(run.probePath);
  run.files.rename(run.probePath, run.pktPath, loc::kRenamePacket);
  run.givenPacketNames.insert(name);
  run.pktOutPath = outPath;
}

}  // namespace netbaler
