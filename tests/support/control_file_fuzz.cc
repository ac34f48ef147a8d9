/*
 * Puts a fuzz input through two stages and reports the first fault as text, an empty string
 * meaning none. The input's words first go one by one through the address parser, which needs no
 * platform. Then the whole input becomes the schedule of a run on a new FakePlatform, and three
 * checks look at the tree the run leaves behind. A new platform for each input, and mutations
 * computed only from their arguments, make a failing input repeatable.
 */
#include "support/control_file_fuzz.h"

#include <set>

#include "packets/net_address.h"
#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler::test {

namespace {

constexpr const char* kOutbound = "/run/OUTB";
constexpr const char* kOtherZone = "/run/OUTB.002";

struct Packet {
  const char* name;
  const char* bytes;
};
// The texts must differ from one another and appear nowhere else in the site, because
// checkPacketsKept finds a packet by its bytes and not by its name.
const Packet kPackets[] = {
    {"00FA0005.OUT", "<mail for 250/5>"},
    {"00fa0009.out", "<mail for 250/9>"},
    {"00FB0001.OUT", "<mail for 251/1>"},
    {"00FA0001.OUT", "<mail for 250/1>"},
};

void prepareSite(FakePlatform& fake, std::string_view body) {
  // The schedule line comes before the input, so a body with no SCHED line of its own still
  // belongs to the schedule that -S:A asks for.
  fake.addFile("/run/NETBALER.CTL", "SCHED A\r\n" + std::string(body));
  for (const Packet& packet : kPackets) {
    fake.addFile(std::string(kOutbound) + "/" + packet.name, packet.bytes);
  }
  fake.addFile(std::string(kOutbound) + "/00FA0005.HLO", "#/elsewhere/00000002.TU1\r\n");
  fake.addFile(std::string(kOutbound) + "/0000FFFE.WE1", "");  // sent and truncated
  fake.addDir(kOtherZone);
  fake.setProgram("/bin/command", appendingArchiver);
  fake.setEnvironment("COMSPEC", "/bin/command");
}

// Counts each packet's text over the files of both directories, so a packet still under its own
// name and one appended to an archive both count as one place. With 0 places it was lost, with 2
// it was doubled.
std::string checkPacketsKept(const FakePlatform& fake) {
  for (const Packet& packet : kPackets) {
    int places = 0;
    for (const char* directory : {kOutbound, kOtherZone}) {
      for (const std::string& name : fake.names(directory)) {
        const std::string bytes = fake.fileBytes(std::string(directory) + "/" + name);
        for (std::size_t at = bytes.find(packet.bytes); at != std::string::npos;
             at = bytes.find(packet.bytes, at + 1)) {
          ++places;
        }
      }
    }
    if (places != 1) {
      return std::string(packet.bytes) + " is in " + std::to_string(places) + " places";
    }
  }
  return "";
}

std::string checkNothingElsewhere(const FakePlatform& fake) {
  const std::set<std::string> kAllowed = {"NETBALER.CTL", "NETBALER.LOG", "BALERERR.LOG", "OUTB",
                                          "OUTB.002"};
  for (const std::string& name : fake.names("/run")) {
    if (kAllowed.count(name) == 0) {
      return "/run/" + name + " was made";
    }
  }
  for (const std::string& name : fake.names("/")) {
    if (name != "run" && name != "bin") {
      return "/" + name + " was made";
    }
  }
  return "";
}

// Exactly one of the two must hold: the completion line in the log or a non-empty record.
// fileBytes gives an empty string for a missing file, so an absent BALERERR.LOG counts as no
// record.
std::string checkEnding(const FakePlatform& fake) {
  const bool completed =
      fake.fileBytes("/run/NETBALER.LOG").find("Completed with NO Errors") != std::string::npos;
  const bool recorded = !fake.fileBytes("/run/BALERERR.LOG").empty();
  if (completed == recorded) {
    return completed ? "a completed run left a record" : "a run ended without a record";
  }
  return "";
}

// An accepted address is exact: written again from its numbers, it reads the same.
std::string checkAddress(std::string_view word) {
  NetAddress address = parseNetAddress(word, true);
  if (address.fault != AddressFault::none) {
    return address.reason.empty() ? std::string(word) + " refused without a reason" : "";
  }
  // Zone 0 is left out, so 0:250/5 would be written again as 250/5 and must give the same numbers
  // when reread.
  std::string again = (address.zone != 0 ? std::to_string(address.zone) + ":" : "") +
                      std::to_string(address.net) + "/" +
                      (address.allNodes ? "ALL" : std::to_string(address.node));
  NetAddress reread = parseNetAddress(again, true);
  if (reread.fault != AddressFault::none || reread.net != address.net ||
      reread.node != address.node || reread.zone != address.zone || address.net < 0 ||
      address.node < 0) {
    return std::string(word) + " read as " + again;
  }
  // Comparing numbers cannot show bytes the parser skipped: 250/5X read as 250/5 would pass above
  // and is caught here.
  for (char c : word) {
    if (!(c >= '0' && c <= '9') && c != ':' && c != '/' && c != 'A' && c != 'L') {
      return std::string(word) + " accepted with a stray byte";
    }
  }
  return "";
}

std::string checkWords(std::string_view input) {
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t end = input.find_first_of(" \t\r\n", at);
    end = end == std::string_view::npos ? input.size() : end;
    if (end > at) {
      std::string fault = checkAddress(input.substr(at, end - at));
      if (!fault.empty()) {
        return fault;
      }
    }
    // Steps over one separator. A run of separators gives empty words, which the end > at test
    // passes over.
    at = end + 1;
  }
  return "";
}

}  // namespace

std::string fuzzControlFileOnce(std::string_view input) {
  std::string fault = checkWords(input);
  if (!fault.empty()) {
    return fault;
  }
  FakePlatform fake;
  prepareSite(fake, input);
  runNetbaler(fake, "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P -L:");
  for (const std::string& check :
       {checkPacketsKept(fake), checkNothingElsewhere(fake), checkEnding(fake)}) {
    if (!check.empty()) {
      return check;
    }
  }
  return "";
}

const std::vector<std::string>& controlFileSeeds() {
  static const std::vector<std::string> kSeeds = {
      "Z 1\r\nSEND 250/5 250/9\r\nHOLD 251/ALL\r\n",
      "SEND 250/5\r\n",  // no zone line
      "250/5 250/9\r\n",
      "Z 1\r\nSEND 65786/5 250/5/6 250/5\x01 250/ALLX 1:250/9\r\n",
      "ZONE 2\r\nSEND 2:250/5\r\nZONE 1\r\nROUTE 250/1 250/9 OTHERS\r\n",
      "Z\t1\r\nDSEND\t250/5\tPOLL 250/9\r\nSCHED\tB\r\n",
      "Z 21\r\nPOLL 250/9\r\nZ 4096\r\n",
      "Z 1\nSEND 250/5\rHOLD 250/9\n\x1A SEND 250/1\r\n",
      std::string("Z 1\r\nSE\0ND 250/5\r\nROUTE 250/ALL 250/9\r\n", 38),
      "Z 1\r\nROUTE 250/1 OTHER\r\nSNED 250/9\r\nSEND\r\n",
      "; comment\r\n- comment\r\n  SEND 250/5\r\nZ 1\r\nRR 250/9\r\nSCHED A\r\nSEND 250/5\r\n",
      "Z 1\r\nSEND 0:250/5 -1/5 +250/5 250/-5 250/32768 32767/32767\r\n",
  };
  return kSeeds;
}

std::string mutatedSeed(const std::string& seed, std::uint32_t round) {
  static const char* const kWords[] = {
      " ",     "\t",    "\r\n",   "\n",    "\r", "\x1A",    "/",       ":",  "ALL", "250/", "65535",
      "32768", "SEND ", "ROUTE ", "HOLD ", "Z ", "OTHERS ", "SCHED B", "1:", "2:",  "0",    "9"};
  // The generator below is a xorshift, which would stay at zero for ever once there; the + 1 keeps
  // round 0 of an empty seed off zero.
  std::uint32_t state = round * 2654435761u + static_cast<std::uint32_t>(seed.size()) + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::string text = seed;
  for (std::uint32_t edits = 1 + next() % 4; edits > 0; --edits) {
    // The position may equal the size, so insertions can land at the very end. Only the byte
    // change has to test for that; erase and substr accept it.
    std::size_t at = text.empty() ? 0 : next() % (text.size() + 1);
    switch (next() % 4) {
      case 0:
        if (at < text.size()) {
          text[at] = static_cast<char>(next() % 256);
        }
        break;
      case 1:
        text.insert(at, kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))]);
        break;
      case 2:
        text.erase(at, next() % 6);
        break;
      default:
        // Doubles up to 11 bytes in place: with at 0 and a length of 2, "Z 1" becomes "Z Z 1".
        text.insert(at, text.substr(at, next() % 12));
        break;
    }
  }
  return text;
}

}  // namespace netbaler::test
