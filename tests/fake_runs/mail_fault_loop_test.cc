// Whatever platform call of a run fails, no packet is lost or doubled, no flow-file entry
// is dropped and no half-written flow file is left.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

const char* const kOutbound = "/run/OUTB";

struct Packet {
  const char* name;
  const char* bytes;
};
const Packet kPackets[] = {
    {"00FA0009.OUT", "<to 250/9>"}, {"00fa0003.out", "<to 250/3>"},
    {"00FA0005.OUT", "<to 250/5>"}, {"00FA0001.OUT", "<to hub 250/1>"},
    {"00FA0002.OUT", "<to 250/2>"}, {"00FB0004.OUT", "<to 251/4>"},
};
// Another spelling of a packet's name, listed first: a packet of its own, and the name as the
// search reports it leads to the other file. With the archiver as a program a run that
// fails after renaming one of the two leaves its .PKT beside the other; the next run gives
// it back its very name, which differs only in case, and takes both on their road.
const Packet kOtherSpelling = {"00fb0004.out", "<to 251/4, spelt small>"};
// Entries of archives still waiting to be sent, in the flow files they start in.
const Packet kWaiting[] = {
    {"00FA0009.HLO", "#/run/OUTB/0000FFFE.MO1\n"},
    {"00FA0003.CLO", "#/run/OUTB/00000004.MO1\r\n"},
    {"00FA0005.HLO", "#/run/OUTB/00000002.MO1\n"},
    {"00FA0005.CLO", "#/run/OUTB/00000002.TU1\n"},
};

// Where the archiver runs: as a program (through COMSPEC), or the bundled one inside the
// run, where the packets keep their .OUT names until the archives holding them are in place.
enum class Archiver { program, inside };

// The archives of each road: ARC (pkpak) and ZIP (balezip).
struct Road {
  const char* name;
  const char* tail;
  const char* program;  // the bundled archiver beside netbaler
};
const Road kRoads[] = {
    {"ARC", "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P -L:", "/usr/lib/netbaler/pkpak"},
    {"ZIP", "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:Z -L:", "/usr/lib/netbaler/balezip"},
};

void prepareSite(FakePlatform& fake, Archiver archiver, const Road& road) {
  fake.addFile("/run/NETBALER.CTL",
               "SCHED A\r\nZ 1\r\nSEND 250/9\r\nHOLD 250/3\r\nDSEND 250/5\r\n"
               "ROUTE 250/1 250/2\r\nSEND 251/ALL\r\n");
  fake.addFile(std::string(kOutbound) + "/" + kOtherSpelling.name, kOtherSpelling.bytes);
  for (const Packet& packet : kPackets) {
    fake.addFile(std::string(kOutbound) + "/" + packet.name, packet.bytes);
  }
  for (const Packet& waiting : kWaiting) {
    fake.addFile(std::string(kOutbound) + "/" + waiting.name, waiting.bytes);
  }
  fake.addFile("/run/OUTB/0000FFFE.WE1", "");  // 250/9's archive, sent and truncated
  if (archiver == Archiver::program) {
    fake.setProgram("/bin/command", bundledArchiver);
    fake.setEnvironment("COMSPEC", "/bin/command");
  } else {
    fake.setProgram(road.program, [](FakePlatform&, const auto&) {
      ADD_FAILURE() << "the bundled archiver ran as a program";
      return 1;
    });
  }
}

bool isFlowFile(const std::string& name) {
  std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : "";
  return extension == ".CLO" || extension == ".HLO" || extension == ".DLO";
}

std::string allFlowText(const FakePlatform& fake) {
  std::string text;
  for (const std::string& name : fake.names(kOutbound)) {
    if (isFlowFile(name)) {
      text += fake.fileBytes(std::string(kOutbound) + "/" + name);
    }
  }
  return text;
}

bool hasExtension(const std::string& name, const char* upper) {
  std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : "";
  for (char& c : extension) {
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return extension == upper;
}

// The packet's bytes are in exactly one file: its .OUT, or an archive a flow file lists.
void checkPacket(const FakePlatform& fake, const Packet& packet) {
  SCOPED_TRACE(packet.bytes);
  std::string flowText = allFlowText(fake);
  int places = 0;
  for (const std::string& name : fake.names(kOutbound)) {
    std::string path = std::string(kOutbound) + "/" + name;
    std::string bytes = fake.fileBytes(path);
    for (std::size_t at = bytes.find(packet.bytes); at != std::string::npos;
         at = bytes.find(packet.bytes, at + 1)) {
      ++places;
    }
    if (bytes.find(packet.bytes) != std::string::npos && !hasExtension(name, ".OUT")) {
      EXPECT_NE(std::string::npos, flowText.find("#" + path + "\n"))
          << name << " holds it, unlisted";
    }
  }
  EXPECT_EQ(1, places) << "lost or doubled";
}

// Every packet in one place where the mailer or the next run finds it, every waiting entry
// listed once, nothing of ours half made.
void checkOutbound(const FakePlatform& fake) {
  for (const Packet& packet : kPackets) {
    checkPacket(fake, packet);
  }
  checkPacket(fake, kOtherSpelling);
  std::string flowText = allFlowText(fake);
  for (const Packet& waiting : kWaiting) {
    std::size_t first = flowText.find(waiting.bytes);
    EXPECT_NE(std::string::npos, first) << waiting.bytes << " lost";
    EXPECT_EQ(std::string::npos, flowText.find(waiting.bytes, first + 1))
        << waiting.bytes << " doubled";
  }
  for (const std::string& name : fake.names(kOutbound)) {
    EXPECT_NE('$', name.back()) << "temporary left: " << name;
    EXPECT_FALSE(hasExtension(name, ".PKT")) << "stranded: " << name;
    EXPECT_FALSE(hasExtension(name, ".TMP")) << "temporary left: " << name;
    EXPECT_FALSE(hasExtension(name, ".BSY")) << "busy flag left: " << name;
    EXPECT_NE("NETBALER.JNL", name) << "journal left";
  }
}

// Wherever a run fails, the next run (itself clean) puts everything in order.
void failEveryCallInTurn(Archiver archiver) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const char* const kTail = road.tail;
    for (int n = 1;; ++n) {
      FakePlatform fake;
      prepareSite(fake, archiver, road);
      fake.failCall(n, EIO);
      runNetbaler(fake, kTail);
      bool failed = fake.hasFile("/run/BALERERR.LOG");
      std::string failedCall = n <= fake.callCount() ? fake.callLog().at(n - 1) : "";
      SCOPED_TRACE("failing call " + std::to_string(n) + ": " + failedCall);
      bool wentThrough = fake.callCount() < n;
      runNetbaler(fake, kTail);  // the failing call lies behind: this run is clean
      checkOutbound(fake);
      if (wentThrough) {
        EXPECT_FALSE(failed);  // the last run went through
        // The road's own archiver made the archives: ZIP ones start with a local header.
        int zipArchives = 0;
        for (const std::string& name : fake.names(kOutbound)) {
          zipArchives +=
              fake.fileBytes(std::string(kOutbound) + "/" + name).rfind("PK\x03\x04", 0) == 0;
        }
        EXPECT_EQ(std::string(road.name) == "ZIP", zipArchives > 0);
        break;
      }
    }
  }
}

// Killed at any call, in the run or in the archiver it runs, and then run once more by a
// new process: the same holds, with no record of a failure.
void killAtEveryCallInTurn(Archiver archiver) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const char* const kTail = road.tail;
    for (int n = 1;; ++n) {
      FakePlatform fake;
      prepareSite(fake, archiver, road);
      fake.killAtCall(n);
      bool killed = false;
      try {
        runNetbaler(fake, kTail);
      } catch (const FakeKilled&) {
        killed = true;
        fake.endProcess();
      }
      fake.killAtCall(0);
      std::string killedCall = killed ? fake.callLog().back() : "";
      SCOPED_TRACE("killed at call " + std::to_string(n) + ": " + killedCall);
      fake.setProcessId(5151);  // the next run is another process; the killed one is gone
      runNetbaler(fake, kTail);
      checkOutbound(fake);
      EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
      if (!killed) {
        break;
      }
    }
  }
}

TEST(MailFaults, NoPacketOrEntryIsLostWhereverARunFails) {
  failEveryCallInTurn(Archiver::program);
}

TEST(MailFaults, NoPacketOrEntryIsLostWhereverARunWithTheArchiverInsideFails) {
  failEveryCallInTurn(Archiver::inside);
}

TEST(MailFaults, NoPacketOrEntryIsLostWhereverARunIsKilled) {
  killAtEveryCallInTurn(Archiver::program);
}

TEST(MailFaults, NoPacketOrEntryIsLostWhereverARunWithTheArchiverInsideIsKilled) {
  killAtEveryCallInTurn(Archiver::inside);
}

}  // namespace
}  // namespace netbaler
