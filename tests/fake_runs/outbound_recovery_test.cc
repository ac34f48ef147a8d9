// One run at a time on an outbound, names that never repeat, and the repairs of what a
// killed run left, each shown on the smallest site that makes it happen.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "arc/arc_format.h"
#include "archive/archive_members.h"
#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

const char* const kTail = "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P -L:";

void prepareSite(FakePlatform& fake, const std::string& control) {
  fake.addFile("/run/NETBALER.CTL", "SCHED A\r\nZ 1\r\n" + control);
  fake.addDir("/run/OUTB");
  fake.setProgram("/bin/command", bundledArchiver);
  fake.setEnvironment("COMSPEC", "/bin/command");
}

std::vector<std::string> memberNames(const FakePlatform& fake, const std::string& archive) {
  std::vector<ArcMember> members;
  std::string problem;
  std::string bytes = fake.fileBytes(archive);
  EXPECT_TRUE(parseArchive(bytes, members, problem)) << problem;
  std::vector<std::string> names;
  for (const ArcMember& member : members) {
    names.push_back(member.name);
  }
  return names;
}

// The members of the archive at `path`, ARC or ZIP.
std::size_t membersIn(const FakePlatform& fake, const std::string& path) {
  std::vector<HeldMember> members;
  EXPECT_TRUE(membersOfArchiveBytes(fake.fileBytes(path), members));
  return members.size();
}

// The bundled archivers inside the run, each with its run's options.
struct InsideRoad {
  const char* name;
  const char* tail;
  const char* program;
};
const InsideRoad kInsideRoads[] = {
    {"ARC", "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P -L:", "/usr/lib/netbaler/pkpak"},
    {"ZIP", "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:Z -L:", "/usr/lib/netbaler/balezip"},
};

// `outs` routed with OTHERS into one new archive, the archiver inside the run only.
template <std::size_t N>
void prepareRoutedSite(FakePlatform& fake, const InsideRoad& road, const std::string (&outs)[N]) {
  fake.addFile("/run/NETBALER.CTL", "SCHED A\r\nZ 1\r\nROUTE 250/2 OTHERS\r\n");
  fake.addDir("/run/OUTB");
  fake.setProgram(road.program, [](FakePlatform&, const auto&) {
    ADD_FAILURE() << "the bundled archiver ran as a program";
    return 1;
  });
  for (const std::string& out : outs) {
    fake.addFile(out, "<packet " + out.substr(10, 8) + ">");
  }
}

TEST(OutboundLock, ASecondRunTouchesNothingAndSaysWhy) {
  FakePlatform fake;
  prepareSite(fake, "SEND 250/9\r\n");
  fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
  fake.holdLock("/run/OUTB/NETBALER.LCK");
  runNetbaler(fake, kTail);
  EXPECT_EQ("12-23-2026 10:30:45\r\nError Taking Over OUTBOUND Directory\r\n 55  ON  7710 \r\n",
            fake.fileBytes("/run/BALERERR.LOG"));
  EXPECT_EQ((std::vector<std::string>{"00FA0009.OUT"}), fake.names("/run/OUTB"));
  EXPECT_EQ("<to 250/9>", fake.fileBytes("/run/OUTB/00FA0009.OUT"));

  fake.releaseLock("/run/OUTB/NETBALER.LCK");  // the other run is done
  runNetbaler(fake, kTail);
  EXPECT_EQ((std::vector<std::string>{"170A1E2D.PKT"}),
            memberNames(fake, "/run/OUTB/0000FFFE.WE1"));
}

// Two spellings of one archive's name, the empty one listed first: the archive with mail in
// it is never deleted as the truncated one; the new packet joins it.
TEST(RunArchiveChoice, AnEmptySpellingNeverDeletesTheArchiveWithMail) {
  FakePlatform fake;
  prepareSite(fake, "SEND 250/9\r\n");
  fake.addFile("/run/OUTB/00FA0009.OUT", "<first>");
  runNetbaler(fake, kTail);
  const std::string archive = fake.fileBytes("/run/OUTB/0000FFFE.WE1");
  fake.removeFile("/run/OUTB/0000FFFE.WE1");
  fake.addFile("/run/OUTB/0000fffe.we1", "");
  fake.addFile("/run/OUTB/0000FFFE.WE1", archive);
  fake.addFile("/run/OUTB/00FA0009.OUT", "<second>");
  fake.setNow({2026, 12, 23, 10, 31, 0});
  runNetbaler(fake, kTail);
  EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
  EXPECT_EQ((std::vector<std::string>{"170A1E2D.PKT", "170A1F00.PKT"}),
            memberNames(fake, "/run/OUTB/0000FFFE.WE1"));
  EXPECT_EQ("", fake.fileBytes("/run/OUTB/0000fffe.we1"));
}

// Runs a second apart, and a run after the clock went back an hour, all into one archive:
// every packet keeps a member of its own.
TEST(RunPacketNames, NeverRepeatWithinADayWhateverTheClockDoes) {
  FakePlatform fake;
  prepareSite(fake, "ROUTE 250/2 OTHERS\r\n");
  const LocalTime kTimes[] = {
      {2026, 12, 23, 10, 30, 45}, {2026, 12, 23, 10, 30, 46}, {2026, 12, 23, 9, 30, 45}};
  int sent = 0;
  for (const LocalTime& time : kTimes) {
    fake.setNow(time);
    for (const char* node : {"0003", "0004", "0005"}) {
      fake.addFile(std::string("/run/OUTB/00FA") + node + ".OUT",
                   "<" + std::to_string(sent++) + ">");
    }
    runNetbaler(fake, kTail);
  }
  EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
  std::vector<std::string> names = memberNames(fake, "/run/OUTB/00000005.WE1");
  EXPECT_EQ(9u, names.size());
  for (int i = 0; i < sent; ++i) {
    EXPECT_NE(std::string::npos,
              fake.fileBytes("/run/OUTB/00000005.WE1").find("<" + std::to_string(i) + ">"));
  }
  // The names after the clock went back follow the last one given that day.
  EXPECT_EQ("170A1E35.PKT", names.back());
}

// A member already named like the time's name (a month ago, the same weekday) keeps it.
TEST(RunPacketNames, SkipTheNamesOfMembersInTheZonesArchives) {
  FakePlatform fake;
  prepareSite(fake, "SEND 250/9\r\n");
  fake.addFile("/run/OUTB/0000FFFE.WE1",
               encodeMember("170A1E2D.PKT", "<an old packet>", 0, 0) + std::string("\x1A\0", 2));
  fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
  runNetbaler(fake, kTail);
  EXPECT_EQ((std::vector<std::string>{"170A1E2D.PKT", "170A1E2E.PKT"}),
            memberNames(fake, "/run/OUTB/0000FFFE.WE1"));
}

// The archiver put the archive in place and then failed (its directory sync, or the removal
// of the packet): the packet is in the archive, so it is listed, not sent a second time.
TEST(ErrorTrap, ListsAPacketTheArchiveHoldsInsteadOfSendingItAgain) {
  FakePlatform fake;
  prepareSite(fake, "SEND 250/9\r\n");
  fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
  fake.failPath("/run/OUTB/170A1E2D.PKT", EIO, test::FakeCall::unlink);
  runNetbaler(fake, kTail);
  EXPECT_NE(std::string::npos, fake.fileBytes("/run/BALERERR.LOG").find("Critical Error"));
  EXPECT_EQ("#/run/OUTB/0000FFFE.WE1\n", fake.fileBytes("/run/OUTB/00FA0009.CLO"));
  EXPECT_FALSE(fake.hasFile("/run/OUTB/00FA0009.OUT"));
  // The packet could not be removed then: the next run finds it in the archive.
  fake.failPath("/run/OUTB/170A1E2D.PKT", 0, test::FakeCall::unlink);
  runNetbaler(fake, kTail);
  EXPECT_FALSE(fake.hasFile("/run/OUTB/170A1E2D.PKT"));
  EXPECT_EQ((std::vector<std::string>{"170A1E2D.PKT"}),
            memberNames(fake, "/run/OUTB/0000FFFE.WE1"));
}

// A flag of ours whose process is gone goes; another program's stays.
TEST(RunBusyFlags, OursLeftByAKilledRunAreRemovedOthersStay) {
  FakePlatform fake;
  prepareSite(fake, "SEND 250/9\r\nSEND 250/3\r\n");
  fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
  fake.addFile("/run/OUTB/00FA0003.OUT", "<to 250/3>");
  fake.addFile("/run/OUTB/00fa0009.bsy", "777 netbaler\n");
  fake.addFile("/run/OUTB/00fa0003.bsy", "777\n");
  runNetbaler(fake, kTail);
  EXPECT_FALSE(fake.hasFile("/run/OUTB/00fa0009.bsy"));
  EXPECT_TRUE(fake.hasFile("/run/OUTB/00FA0009.CLO"));
  EXPECT_EQ("777\n", fake.fileBytes("/run/OUTB/00fa0003.bsy"));
  EXPECT_TRUE(fake.hasFile("/run/OUTB/00FA0003.OUT"));
  EXPECT_NE(
      std::string::npos,
      fake.fileBytes("/run/NETBALER.LOG").find("Removed Stale Busy Flag OUTB\\00fa0009.bsy\r\n"));
}

// The repairs after a run killed at any call are logged as every other line of a run
// spells its paths (OUTB\...), never as host paths.
TEST(Recovery, RepairLinesSpellPathsAsTheRunDoes) {
  int repairs = 0;
  for (int n = 1;; ++n) {
    FakePlatform fake;
    prepareSite(fake, "SEND 250/9\r\nHOLD 250/3\r\n");
    fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
    fake.addFile("/run/OUTB/00FA0003.OUT", "<to 250/3>");
    fake.addFile("/run/OUTB/00FA0003.CLO", "#/elsewhere/0000FFFE.MO1\n");  // taken over
    fake.killAtCall(n);
    bool killed = false;
    try {
      runNetbaler(fake, kTail);
    } catch (const FakeKilled&) {
      killed = true;
      fake.endProcess();
    }
    if (!killed) {
      break;
    }
    fake.killAtCall(0);
    fake.setProcessId(5151);
    const std::string before = fake.fileBytes("/run/NETBALER.LOG");
    runNetbaler(fake, kTail);
    const std::string log = fake.fileBytes("/run/NETBALER.LOG").substr(before.size());
    SCOPED_TRACE("killed at call " + std::to_string(n) + ":\n" + log);
    for (const char* repair : {"Removed ", "Returned ", "Listed ", "Kept ", "Completed Taking"}) {
      for (std::size_t at = log.find(std::string("\n") + repair); at != std::string::npos;
           at = log.find(std::string("\n") + repair, at + 1)) {
        ++repairs;
        const std::string line = log.substr(at + 1, log.find('\r', at) - at - 1);
        EXPECT_EQ(std::string::npos, line.find("/run/OUTB")) << line;
      }
    }
  }
  EXPECT_LT(0, repairs);
}

// The archiver as a program makes a new archive under its own name and removes the packet
// once that is on the disk; a crash before then can leave the start of the archive. The
// next run removes such a start only when it holds nothing but part of the packet that
// still waits, and the packet then reaches an archive once; any other damaged archive stays
// as it is and the run fails on it. A file system that writes a file's size before its data
// (ext4 data=writeback) can leave zeros where the bytes were: all of the file, or all after
// the first header; a file of zeros the journal does not name is left alone.
TEST(Recovery, RemovesANewArchiveACrashCutShortAndNothingElse) {
  std::string packet = "\x02\x00";
  while (packet.size() < 3000) {
    packet += "Hello from 1:250/7, mail for 250/9 in a packet of some length.\r";
  }
  const std::string archive = "/run/OUTB/0000FFFE.WE1";
  const std::string other =
      composeArchive({memberOfEntry(encodeMember("170A1E2C.PKT", packet.substr(0, 2500), 0, 0))});
  const std::string stray = "/run/OUTB/0000FFFE.TU1";
  const std::string zeros(64, '\0');
  // What a crash left of the new archive `whole`.
  using Damage = std::string (*)(const std::string& whole);
  struct Case {
    const char* what;
    bool ours;  // the start of the packet's own new archive, or another damaged one
    Damage damage;
  };
  const Case kCases[] = {
      {"cut short", true,
       [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
      {"all zeros", true, [](const std::string& whole) { return std::string(whole.size(), '\0'); }},
      {"its header, then zeros", true,
       [](const std::string& whole) {
         return whole.substr(0, 29) + std::string(whole.size() - 29, '\0');
       }},
      {"another packet's", false, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Killed with the archive written and the packet not yet removed.
    auto killedRun = [&](FakePlatform& fake, int n) {
      prepareSite(fake, "SEND 250/9\r\n");
      fake.addFile("/run/OUTB/00FA0009.OUT", packet);
      fake.killAtCall(n);
      try {
        runNetbaler(fake, kTail);
        return false;
      } catch (const FakeKilled&) {
        fake.endProcess();
      }
      return fake.hasFile("/run/OUTB/170A1E2D.PKT") && !fake.fileBytes(archive).empty();
    };
    int killAt = 1;
    for (;; ++killAt) {
      FakePlatform attempt;
      if (killedRun(attempt, killAt)) {
        break;
      }
      ASSERT_FALSE(attempt.hasFile("/run/OUTB/00FA0009.CLO")) << "never killed in time";
    }
    FakePlatform fake;
    ASSERT_TRUE(killedRun(fake, killAt));
    const std::string cut =
        c.ours ? c.damage(fake.fileBytes(archive)) : other.substr(0, other.size() / 2);
    fake.addFile(archive, cut);
    fake.addFile(stray, zeros);
    fake.killAtCall(0);
    fake.setProcessId(5151);
    runNetbaler(fake, kTail);
    const std::string log = fake.fileBytes("/run/NETBALER.LOG");
    if (c.ours) {
      EXPECT_NE(std::string::npos, log.find("Removed Cut-Short Archive OUTB\\0000FFFE.WE1\r\n"))
          << log;
      EXPECT_EQ(1u, memberNames(fake, archive).size());
      EXPECT_EQ("#" + archive + "\n", fake.fileBytes("/run/OUTB/00FA0009.CLO"));
      EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
      for (const std::string& name : fake.names("/run/OUTB")) {
        EXPECT_EQ(std::string::npos, name.find(".OUT")) << name;
        EXPECT_EQ(std::string::npos, name.find(".PKT")) << name;
      }
    } else {
      EXPECT_EQ(std::string::npos, log.find("Cut-Short")) << log;
      EXPECT_EQ(cut, fake.fileBytes(archive));
      EXPECT_TRUE(fake.hasFile("/run/BALERERR.LOG"));
      EXPECT_FALSE(fake.hasFile("/run/OUTB/00FA0009.CLO"));
    }
    EXPECT_EQ(zeros, fake.fileBytes(stray));
  }
}

// A line appended in place, and what a power cut may leave of it before its sync: the run
// is killed once the line is written, and the flow file is then made to hold what the disk
// could bring back. What is left of our line after the bytes the file held before is cut
// back, and the packet's own record lists its archive again; a whole line stays; a file of
// another identity, or more bytes after ours than our line, are someone else's and stay.
// (A file new for the line, made inside the run, has no record: it held nothing before.)
TEST(Recovery, CutsBackOnlyWhatAPowerCutLeftOfALineAppendedInPlace) {
  const std::string flow = "/run/OUTB/00FA0009.CLO";
  const std::string old = "^/run/OUTB/FILE.TIC\n";
  const std::string line = "#/run/OUTB/0000FFFE.WE1\n";
  const std::string torn = line.substr(0, 11);
  const std::string zeros(7, '\0');
  const std::string others = "^/run/OUTB/OTHER.TIC\n";
  struct Case {
    const char* what;
    bool inside;         // the archiver inside the run, or as a program
    bool oldFile;        // the flow file held `old` before the run
    bool otherIdentity;  // the flow file is made anew before the next run
    std::string tail;    // what follows the old bytes when the next run starts
    bool cut;            // the next run cuts the tail
    std::string after;   // the flow file after the next run
  };
  const Case kCases[] = {
      {"torn, as a program", false, true, false, torn, true, old + line},
      {"torn, inside", true, true, false, torn, true, old + line},
      {"zeros", false, true, false, zeros, true, old + line},
      {"whole", false, true, false, line, false, old + line},
      {"whole, inside", true, true, false, line, false, old + line},
      {"a new file, inside", true, false, false, line, false, line},
      {"another file", false, true, true, torn, false, old + torn + "\n" + line},
      {"another program's line after", false, true, false, torn + others, false,
       old + torn + others + line},
      {"torn, then zeros", false, true, false, torn + zeros, true, old + line},
      // Shorter than our line but none of it: the killed run never wrote, another program
      // appended its own line since.
      {"another program's shorter line", false, true, false, others, false, old + others + line},
      {"another program's line, inside", true, true, false, others, false, old + others + line},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto prepared = [&](FakePlatform& fake) {
      prepareSite(fake, "SEND 250/9\r\n");
      if (c.inside) {
        fake.unsetEnvironment("COMSPEC");
        fake.setProgram("/usr/lib/netbaler/pkpak", [](FakePlatform&, const auto&) {
          ADD_FAILURE() << "the bundled archiver ran as a program";
          return 1;
        });
      }
      fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
      if (c.oldFile) {
        fake.addFile(flow, old);
      }
    };
    // The call after the line's write: the run dies with the line written, not synced.
    int killAt = 0;
    {
      FakePlatform clean;
      prepared(clean);
      runNetbaler(clean, kTail);
      ASSERT_EQ(c.oldFile ? old + line : line, clean.fileBytes(flow));
      const std::vector<std::string>& calls = clean.callLog();
      for (std::size_t at = 0; at < calls.size(); ++at) {
        if (calls[at] == "write " + flow) {
          killAt = static_cast<int>(at) + 2;
        }
      }
      ASSERT_NE(0, killAt) << "the line was never appended";
    }
    FakePlatform fake;
    prepared(fake);
    fake.killAtCall(killAt);
    try {
      runNetbaler(fake, kTail);
      FAIL() << "never killed";
    } catch (const FakeKilled&) {
      fake.endProcess();
    }
    ASSERT_EQ(c.oldFile ? old + line : line, fake.fileBytes(flow));
    const std::string before = c.oldFile ? old : "";
    if (c.otherIdentity) {
      fake.removeFile(flow);
    }
    fake.addFile(flow, before + c.tail);
    fake.killAtCall(0);
    fake.setProcessId(5151);
    if (c.inside) {
      // The archive was never put in place: the next run archives the packet again.
      EXPECT_TRUE(fake.hasFile("/run/OUTB/00FA0009.OUT"));
    }
    runNetbaler(fake, kTail);
    const std::string log = fake.fileBytes("/run/NETBALER.LOG");
    EXPECT_EQ(c.cut, log.find("Cut Torn Line from OUTB\\00FA0009.CLO\r\n") != std::string::npos)
        << log;
    EXPECT_EQ(c.after, fake.fileBytes(flow));
    EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
    EXPECT_FALSE(fake.hasFile("/run/OUTB/NETBALER.JNL"));
    // Once in its archive (inside the run under the next name: the first was given).
    EXPECT_EQ(1u, memberNames(fake, "/run/OUTB/0000FFFE.WE1").size());
    EXPECT_FALSE(fake.hasFile("/run/OUTB/00FA0009.OUT"));
  }
}

// The archiver inside the run names a new archive before the wait that puts its bytes on
// the disk, and removes the packets it holds after it. A power cut between the two can leave
// the archive whole, cut short in any member, empty or zeros, with every packet still
// waiting. The next run lists a whole one; one that holds nothing but a part of those
// packets goes and they reach an archive once; another program's file stays as it is.
// A mail program that puts a new file in a waiting .OUT's place (its bytes and more, under
// the same name) once the run has listed the outbound, just before the archiver inside the
// run reads it.
class ReplacesAPacketBeforeItsRead : public FakePlatform {
 public:
  explicit ReplacesAPacketBeforeItsRead(std::string packet) : packet_(std::move(packet)) {}
  int openFile(const std::string& hostPath, OpenMode mode, int& handle) override {
    if (!replaced_ && hostPath == packet_ && mode == OpenMode::readPlain) {
      replaced_ = true;
      const std::string bytes = fileBytes(packet_) + "<more>";
      removeFile(packet_);
      addFile(packet_, bytes);
    }
    return FakePlatform::openFile(hostPath, mode, handle);
  }

 private:
  std::string packet_;
  bool replaced_ = false;
};

// The packet the archive holds is the file that was read, whatever the search saw under its
// name before: a run killed before that file goes leaves it in one place after the next run.
TEST(Recovery, APacketReplacedAfterTheSearchIsKeptOnceWhereTheRunDies) {
  const std::string archive = "/run/OUTB/00000005.WE1";
  const std::string replaced = "/run/OUTB/00FA0004.OUT";
  const std::string outs[] = {"/run/OUTB/00FA0003.OUT", replaced};
  for (const InsideRoad& road : kInsideRoads) {
    SCOPED_TRACE(road.name);
    auto site = [&](FakePlatform& fake) { prepareRoutedSite(fake, road, outs); };
    ReplacesAPacketBeforeItsRead counted(replaced);
    site(counted);
    runNetbaler(counted, road.tail);
    ASSERT_EQ(2u, membersIn(counted, archive)) << counted.fileBytes("/run/NETBALER.LOG");
    // Every call of the commit from the archive's name to the replaced packet's removal.
    std::vector<int> kills;
    bool named = false;
    for (std::size_t i = 0; i < counted.callLog().size(); ++i) {
      const std::string& call = counted.callLog()[i];
      named = named || call.rfind("name ", 0) == 0;
      if (named) {
        kills.push_back(static_cast<int>(i) + 1);
      }
      if (call == "unlink " + replaced) {
        break;
      }
    }
    ASSERT_FALSE(kills.empty()) << "the archive was never named";
    for (int killAt : kills) {
      SCOPED_TRACE(counted.callLog()[killAt - 1]);
      ReplacesAPacketBeforeItsRead fake(replaced);
      site(fake);
      fake.killAtCall(killAt);
      ASSERT_THROW(runNetbaler(fake, road.tail), FakeKilled);
      fake.endProcess();
      fake.killAtCall(0);
      fake.setProcessId(5151);
      runNetbaler(fake, road.tail);
      EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
      // Both packets in the one archive, once each, and nothing left waiting.
      EXPECT_EQ(2u, membersIn(fake, archive));
      for (const std::string& out : outs) {
        EXPECT_FALSE(fake.hasFile(out)) << out;
      }
      for (const std::string& name : fake.names("/run/OUTB")) {
        EXPECT_TRUE(name.find(".WE") == std::string::npos || "/run/OUTB/" + name == archive)
            << name;
      }
    }
  }
}

// Two spellings of one packet's name on a disk that keeps case are two packets. A run
// killed after renaming one to its .PKT leaves the other under the name that differs only
// in case: the next run gives the .PKT back its very name, and both go on their road, unless
// that name itself is taken (new mail, or a disk that folds case refusing the rename); then
// it waits, and nothing is written over.
TEST(Recovery, GivesAPacketBackItsNameBesideAnotherSpellingOfIt) {
  const std::string spellings[] = {"/run/OUTB/00FA0009.OUT", "/run/OUTB/00fa0009.out"};
  auto site = [&](FakePlatform& fake) {
    prepareSite(fake, "SEND 250/9\r\n");
    for (const std::string& out : spellings) {
      fake.addFile(out, "<packet " + out.substr(10, 8) + ">");
    }
  };
  FakePlatform counted;
  site(counted);
  runNetbaler(counted, kTail);
  int renamedAt = 0;
  std::string renamed;
  for (std::size_t i = 0; i < counted.callLog().size() && renamedAt == 0; ++i) {
    for (const std::string& out : spellings) {
      if (counted.callLog()[i].rfind("rename " + out, 0) == 0) {
        renamedAt = static_cast<int>(i) + 1;
        renamed = out;
      }
    }
  }
  ASSERT_NE(0, renamedAt) << "no packet was renamed";
  const struct {
    const char* name;
    bool newMail;        // a mail program writes the very name before the next run
    bool renameRefused;  // the file system refuses the very name (EEXIST)
    const char* repair;
  } kCases[] = {
      {"the name free", false, false, "Returned "},
      {"new mail under the name", true, false, "Kept "},
      {"the rename refused", false, true, "Kept "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    site(fake);
    fake.killAtCall(renamedAt + 1);
    ASSERT_THROW(runNetbaler(fake, kTail), FakeKilled);
    fake.endProcess();
    fake.killAtCall(0);
    fake.setProcessId(5151);
    ASSERT_FALSE(fake.hasFile(renamed));
    if (c.newMail) {
      fake.addFile(renamed, "<new mail>");
    }
    if (c.renameRefused) {
      fake.failPath(renamed, EEXIST, test::FakeCall::rename);
    }
    const std::string before = fake.fileBytes("/run/NETBALER.LOG");
    runNetbaler(fake, kTail);
    const std::string log = fake.fileBytes("/run/NETBALER.LOG").substr(before.size());
    SCOPED_TRACE(log);
    EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
    EXPECT_NE(std::string::npos, log.find(std::string("\n") + c.repair + "OUTB\\"));
    // Each packet, and the new mail, in exactly one file; the .PKT only while it waits.
    std::vector<std::string> contents = {"<new mail>"};
    for (const std::string& out : spellings) {
      contents.push_back("<packet " + out.substr(10, 8) + ">");
    }
    int pkts = 0;
    for (const std::string& name : fake.names("/run/OUTB")) {
      pkts += name.size() > 4 && name.compare(name.size() - 4, 4, ".PKT") == 0;
    }
    EXPECT_EQ(c.repair == std::string("Kept ") ? 1 : 0, pkts);
    for (const std::string& content : contents) {
      int places = 0;
      for (const std::string& name : fake.names("/run/OUTB")) {
        places += fake.fileBytes("/run/OUTB/" + name).find(content) != std::string::npos;
      }
      EXPECT_EQ(content == "<new mail>" && !c.newMail ? 0 : 1, places) << content;
    }
  }
}

TEST(Recovery, SettlesANewArchiveOfSeveralPacketsAPowerCutLeftNamed) {
  const std::string archive = "/run/OUTB/00000005.WE1";
  const std::string outs[] = {"/run/OUTB/00FA0003.OUT", "/run/OUTB/00FA0004.OUT",
                              "/run/OUTB/00FA0006.OUT"};
  const std::string otherWhole =
      composeArchive({memberOfEntry(encodeMember("00FA0003.PKT", "<other mail>", 0, 0))});
  const std::string other = otherWhole.substr(0, otherWhole.size() - 4);
  for (const InsideRoad& road : kInsideRoads) {
    SCOPED_TRACE(road.name);
    auto site = [&](FakePlatform& fake) { prepareRoutedSite(fake, road, outs); };
    // Killed at the wait after the archive got its name: its bytes are all there, as they
    // would be after that wait; the cases below take away what a power cut could.
    FakePlatform counted;
    site(counted);
    runNetbaler(counted, road.tail);
    const std::string whole = counted.fileBytes(archive);
    ASSERT_EQ(3u, membersIn(counted, archive));
    int named = 0;
    for (std::size_t i = 0; i < counted.callLog().size(); ++i) {
      if (counted.callLog()[i].rfind("name ", 0) == 0) {
        named = static_cast<int>(i) + 1;
      }
    }
    ASSERT_GT(named, 0) << "the archive was never made unnamed";
    const std::size_t third = whole.size() / 3;
    struct Case {
      const char* what;
      std::string left;  // what the next run finds under the archive's name
      bool ours;
    };
    const Case kCases[] = {
        {"whole", whole, true},
        {"cut short in its first member", whole.substr(0, 20), true},
        {"cut short in a later member", whole.substr(0, whole.size() / 2), true},
        {"without its last byte", whole.substr(0, whole.size() - 1), true},
        {"empty", "", true},
        {"zeros", std::string(whole.size(), '\0'), true},
        {"zeros after its first third",
         whole.substr(0, third) + std::string(whole.size() - third, '\0'), true},
        {"another program's file", other, false},
    };
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.what);
      FakePlatform fake;
      site(fake);
      fake.killAtCall(named + 1);
      ASSERT_THROW(runNetbaler(fake, road.tail), FakeKilled);
      fake.endProcess();
      ASSERT_EQ(whole, fake.fileBytes(archive));
      fake.addFile(archive, c.left);
      fake.killAtCall(0);
      fake.setProcessId(5151);
      runNetbaler(fake, road.tail);
      const std::string log = fake.fileBytes("/run/NETBALER.LOG");
      const bool removed =
          log.find("Removed Cut-Short Archive OUTB\\00000005.WE1\r\n") != std::string::npos;
      if (!c.ours) {
        EXPECT_FALSE(removed) << log;
        EXPECT_EQ(other, fake.fileBytes(archive));
        // The packets wait still (pkpak will not add to a damaged archive), or went to
        // another archive (balezip passes over one it cannot add to).
        for (const std::string& out : outs) {
          const std::string packet = "<packet " + out.substr(10, 8) + ">";
          int places = 0;
          for (const std::string& name : fake.names("/run/OUTB")) {
            places += fake.fileBytes("/run/OUTB/" + name).find(packet) != std::string::npos;
          }
          EXPECT_EQ(1, places) << packet;
        }
        continue;
      }
      EXPECT_EQ(c.left != whole, removed) << log;
      EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
      EXPECT_EQ(whole.size(), fake.fileBytes(archive).size());
      EXPECT_EQ(3u, membersIn(fake, archive));
      for (const std::string& out : outs) {
        EXPECT_FALSE(fake.hasFile(out)) << out;
      }
      EXPECT_EQ("#" + archive + "\n", fake.fileBytes("/run/OUTB/00FA0002.HLO"));
    }
  }
}

// Two lines appended in place to one flow file, both lost in part to a power cut: the file
// system kept the size of both and the data of neither but the first line's first bytes.
// Each record's line starts where the one before ended, so the file is cut back to what it
// held before the first of them, not left with what is left of that one.
TEST(Recovery, CutsBackTwoTornLinesOfOneFlowFileToWhatItHeldBefore) {
  const std::string flow = "/run/OUTB/00FA0009.CLO";
  const std::string old = "^/run/OUTB/FILE.TIC\n";
  const std::string first = "#/run/OUTB/0000FFFE.WE1\n";
  const std::string second = "#/run/OUTB/0000FFFE.TH1\n";
  FakePlatform fake;
  prepareSite(fake, "SEND 250/9\r\n");
  fake.addFile(flow,
               old + first.substr(0, 8) + std::string(first.size() - 8 + second.size(), '\0'));
  PathInfo info;
  ASSERT_EQ(0, fake.statPath(flow, info));
  auto record = [&](std::size_t size, const std::string& line) {
    return "ADD\t" + flow + "\t" + std::to_string(info.inode) + "\t" + std::to_string(info.device) +
           "\t" + std::to_string(size) + "\t" + line.substr(0, line.size() - 1) + "\\n\n";
  };
  fake.addFile("/run/OUTB/NETBALER.JNL",
               record(old.size(), first) + record(old.size() + first.size(), second));
  runNetbaler(fake, kTail);
  EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
  EXPECT_EQ(old, fake.fileBytes(flow));
  EXPECT_FALSE(fake.hasFile("/run/OUTB/NETBALER.JNL"));
}

// The flow file a torn line's record names cannot be read: the run fails at the cut, the
// journal kept, and the next run cuts the line back; the record is never dropped unjudged.
TEST(Recovery, AFlowFileThatCannotBeReadKeepsItsTornLineForTheNextRun) {
  const std::string flow = "/run/OUTB/00FA0009.CLO";
  const std::string old = "^/run/OUTB/FILE.TIC\n";
  const std::string line = "#/run/OUTB/0000FFFE.WE1\n";
  FakePlatform fake;
  prepareSite(fake, "SEND 250/9\r\n");
  fake.addFile(flow, old + line.substr(0, 11));
  PathInfo info;
  ASSERT_EQ(0, fake.statPath(flow, info));
  fake.addFile("/run/OUTB/NETBALER.JNL", "ADD\t" + flow + "\t" + std::to_string(info.inode) + "\t" +
                                             std::to_string(info.device) + "\t" +
                                             std::to_string(old.size()) + "\t" +
                                             line.substr(0, line.size() - 1) + "\\n\n");
  fake.failPath(flow, EIO, test::FakeCall::read);
  runNetbaler(fake, kTail);
  EXPECT_NE(std::string::npos, fake.fileBytes("/run/BALERERR.LOG").find(" 7757 "))
      << fake.fileBytes("/run/BALERERR.LOG");
  EXPECT_EQ(old + line.substr(0, 11), fake.fileBytes(flow));
  EXPECT_TRUE(fake.hasFile("/run/OUTB/NETBALER.JNL"));

  fake.failPath(flow, 0, test::FakeCall::read);  // the disk reads again
  fake.setProcessId(5151);
  runNetbaler(fake, kTail);
  EXPECT_EQ(old, fake.fileBytes(flow));
  EXPECT_FALSE(fake.hasFile("/run/OUTB/NETBALER.JNL"));
}

// The pid of a flag that reads as ours: a zombie, or a live program of another name that took
// the number, is as gone as a pid that no longer exists; a live netbaler's flag stays.
TEST(RunBusyFlags, OursCountAsStaleUnlessTheirPidStillRunsNetbaler) {
  struct Case {
    const char* name;
    std::optional<test::FakeProcess> process;
    bool stays;
  };
  const Case kCases[] = {
      {"gone", std::nullopt, false},
      {"zombie", test::FakeProcess::zombie, false},
      {"another program", test::FakeProcess::otherProgram, false},
      {"netbaler", test::FakeProcess::netbaler, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    prepareSite(fake, "SEND 250/9\r\n");
    fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
    fake.addFile("/run/OUTB/00fa0009.bsy", "777 netbaler\n");
    if (c.process) {
      fake.setProcess(777, *c.process);
    }
    runNetbaler(fake, kTail);
    EXPECT_EQ(c.stays, fake.hasFile("/run/OUTB/00fa0009.bsy"));
    EXPECT_EQ(c.stays, fake.hasFile("/run/OUTB/00FA0009.OUT"));
  }
}

// The end of a run is part of it. A failed last sync leaves it unknown whether the removals of
// the packets are on the disk: the journal stays and the run fails, and the next run settles
// it. A failed write of the lock or removal of the journal loses no mail, but says so.
TEST(RunEnd, ALastStepThatFailsIsNeverPassedOverInSilence) {
  auto site = [](FakePlatform& fake) {
    prepareSite(fake, "SEND 250/9\r\n");
    fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
  };
  FakePlatform counted;
  site(counted);
  runNetbaler(counted, kTail);
  int lastSync = 0;
  for (std::size_t i = 0; i < counted.callLog().size(); ++i) {
    if (counted.callLog()[i].rfind("syncfs ", 0) == 0) {
      lastSync = static_cast<int>(i) + 1;
    }
  }
  ASSERT_GT(lastSync, 0);

  // The error trap syncs again before it lets the journal go: that sync fails too.
  FakePlatform once;
  site(once);
  once.failCall(lastSync, EIO);
  runNetbaler(once, kTail);
  int trapSync = 0;
  for (std::size_t i = static_cast<std::size_t>(lastSync); i < once.callLog().size(); ++i) {
    if (trapSync == 0 && once.callLog()[i].rfind("syncfs ", 0) == 0) {
      trapSync = static_cast<int>(i) + 1;
    }
  }
  ASSERT_GT(trapSync, 0);
  EXPECT_FALSE(once.hasFile("/run/OUTB/NETBALER.JNL")) << "the trap's sync did not let it go";

  FakePlatform fake;
  site(fake);
  fake.failCall(lastSync, EIO);
  fake.failCall(trapSync, EIO);
  runNetbaler(fake, kTail);
  EXPECT_EQ("12-23-2026 10:30:45\r\nUntrapped Critical Error\r\n 57  ON  7610 \r\n",
            fake.fileBytes("/run/BALERERR.LOG"));
  EXPECT_TRUE(fake.hasFile("/run/OUTB/NETBALER.JNL"));
  EXPECT_NE(std::string::npos, fake.stderrBytes().find("at 7610: syncfs /run/OUTB/: "))
      << fake.stderrBytes();
  EXPECT_EQ(std::string::npos, fake.fileBytes("/run/NETBALER.LOG").find("Completed with NO"));
  fake.removeFile("/run/BALERERR.LOG");
  runNetbaler(fake, kTail);  // the disk is well again
  EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
  EXPECT_FALSE(fake.hasFile("/run/OUTB/NETBALER.JNL"));
  EXPECT_EQ("#/run/OUTB/0000FFFE.WE1\n", fake.fileBytes("/run/OUTB/00FA0009.CLO"));
  EXPECT_EQ((std::vector<std::string>{"170A1E2D.PKT"}),
            memberNames(fake, "/run/OUTB/0000FFFE.WE1"));

  struct Case {
    const char* path;
    test::FakeCall call;
    int error;
    const char* says;
  };
  const Case kCases[] = {
      {"/run/OUTB/NETBALER.LCK", test::FakeCall::write, ENOSPC,
       "netbaler: write /run/OUTB/NETBALER.LCK: No space left on device: the packet names "
       "given today are not kept; the names in the archives still are\n"},
      {"/run/OUTB/NETBALER.JNL", test::FakeCall::unlink, EACCES,
       "netbaler: unlink /run/OUTB/NETBALER.JNL: Permission denied: the next run reads the "
       "journal again and finds its records settled\n"},
      {"/run/OUTB/NETBALER.JNL", test::FakeCall::close, EIO,
       "netbaler: close /run/OUTB/NETBALER.JNL: Input/output error: the sync below tells "
       "whether its records are kept\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.says);
    FakePlatform failing;
    site(failing);
    failing.failPath(c.path, c.error, c.call);
    runNetbaler(failing, kTail);
    EXPECT_EQ(c.says, failing.stderrBytes());
    EXPECT_FALSE(failing.hasFile("/run/BALERERR.LOG"));
    EXPECT_EQ("#/run/OUTB/0000FFFE.WE1\n", failing.fileBytes("/run/OUTB/00FA0009.CLO"));
  }
}

}  // namespace
}  // namespace netbaler
