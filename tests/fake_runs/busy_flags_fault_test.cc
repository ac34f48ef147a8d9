// Whatever platform call of a run fails, the run leaves no busy flag of its own behind; a
// mailer that races the run for a flag changes nothing of what the run does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_members.h"
#include "archive/outbound_batch.h"
#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

void prepareSite(FakePlatform& fake) {
  fake.addFile("/run/NETBALER.CTL",
               "SCHED A\r\nZ 1\r\nSEND 250/9\r\nHOLD 250/4\r\nSEND 250/5\r\nSEND 250/ALL\r\n"
               "ROUTE 250/1 250/2 OTHERS\r\n");
  fake.addFile("/run/OUTB/00FA0009.OUT", "9");
  fake.addFile("/run/OUTB/00FA0004.CLO", "");   // becomes a .HLO
  fake.addFile("/run/OUTB/00000002.TU1", "");   // 250/5's truncated archive
  fake.addFile("/run/OUTB/00FA0006.OUT", "6");  // for 250/ALL
  fake.addFile("/run/OUTB/00FA0001.OUT", "1");  // the hub's
  fake.addFile("/run/OUTB/00FA0002.OUT", "2");  // routed
  fake.addFile("/run/OUTB/mail.out", "m");      // for OTHERS
  fake.setProgram("/bin/command", appendingArchiver);
  fake.setEnvironment("COMSPEC", "/bin/command");
  fake.setNow({2026, 12, 22, 10, 30, 45});
}

std::vector<std::string> flagsLeft(const FakePlatform& fake) {
  std::vector<std::string> flags;
  for (const std::string& name : fake.names("/run/OUTB")) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bsy") == 0) {
      flags.push_back(name);
    }
  }
  return flags;
}

TEST(BusyFlagsFaults, NoFlagOutlivesTheRunWhereverItFails) {
  const std::string tail = "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P";
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    FakePlatform fake;
    prepareSite(fake);
    fake.failCall(n, EIO);
    runNetbaler(fake, tail);
    EXPECT_EQ(std::vector<std::string>{}, flagsLeft(fake)) << fake.callLog().at(n - 1);
    if (fake.callCount() < n) {
      EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG"));  // the last run went through
      break;
    }
  }
}

int callNumberOf(const FakePlatform& fake, const std::string& call) {
  const std::vector<std::string>& log = fake.callLog();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == call) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A node's flag goes back only once its mail is on the disk: its .OUT gone, no temporary of
// an archive outstanding and, inside the run, the archives' renames synced. Inside the run
// the flags go per batch: the run holds at most a batch's worth, and a line of more nodes
// gives them back more than once. As a program, per packet.
TEST(BusyFlagsFaults, AFlagGoesBackOnlyOnceItsNodesMailIsOnTheDisk) {
  const std::size_t kNodes = OutboundBatch::kNodesPerBatch + 44;
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "inside the run" : "as a program");
    FakePlatform fake;
    fake.addFile("/run/NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/ALL\r\n");
    std::set<std::string> waiting;  // the .OUT files still there
    for (std::size_t node = 1; node <= kNodes; ++node) {
      char name[16];
      std::snprintf(name, sizeof name, "00FA%04zX", node);
      waiting.insert("/run/OUTB/" + std::string(name) + ".OUT");
      fake.addFile("/run/OUTB/" + std::string(name) + ".OUT", name);
    }
    if (inside) {
      fake.setProgram("/usr/lib/netbaler/pkpak", [](FakePlatform&, const auto&) {
        ADD_FAILURE() << "the bundled archiver ran as a program";
        return 1;
      });
    } else {
      fake.setProgram("/bin/command", bundledArchiver);
      fake.setEnvironment("COMSPEC", "/bin/command");
    }
    runNetbaler(fake, "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P");
    ASSERT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");

    std::set<std::string> flags, temporaries;
    std::size_t most = 0, givenBack = 0;
    bool renamesSynced = true;
    for (const std::string& call : fake.callLog()) {
      std::istringstream words(call);
      std::string verb, path, other;
      words >> verb >> path >> other;
      if (verb == "link" && endsWith(other, ".bsy")) {
        flags.insert(other);
      } else if (verb == "open" && endsWith(path, ".tmp")) {
        temporaries.insert(path);
      } else if ((verb == "rename" || verb == "replace") && temporaries.erase(path) != 0) {
        renamesSynced = false;
      } else if (verb == "syncfs") {
        renamesSynced = true;
      } else if (verb == "unlink" && endsWith(path, ".bsy")) {
        SCOPED_TRACE(call);
        std::string out = path.substr(0, path.size() - 4) + ".OUT";
        std::transform(out.begin() + 10, out.end(), out.begin() + 10, ::toupper);
        EXPECT_EQ(0u, waiting.count(out));
        EXPECT_TRUE(temporaries.empty());
        EXPECT_TRUE(renamesSynced || !inside);
        flags.erase(path);
        givenBack += flags.empty() ? 1 : 0;
      }
      if (verb == "unlink" || verb == "rename") {
        waiting.erase(path);
        temporaries.erase(path);
      }
      most = std::max(most, flags.size());
    }
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(inside ? OutboundBatch::kNodesPerBatch : 1u, most);
    EXPECT_EQ(inside ? 2u : kNodes, givenBack);  // the times every flag held went back
  }
}

// The mailer takes the hub's flag between our look and our create, and its session is over
// before the next destination of the line: the line's mail still waits for the next run,
// as it would had the session gone on. None of it goes into the archive that the line
// before chose.
TEST(BusyFlagsFaults, HubFoundBusyKeepsTheWholeRouteLine) {
  struct Case {
    const char* line;
    const char* skipped;  // the console lines of the skipped destinations
  };
  const Case kCases[] = {
      {"ROUTE 250/1 250/9",
       "Busy Flag OUTB\\00fa0001.bsy Found, Skipping 250/1\n"
       "Busy Flag OUTB\\00fa0001.bsy Found, Skipping 250/9\n"},
      {"ROUTE 250/1 OTHERS",
       "Busy Flag OUTB\\00fa0001.bsy Found, Skipping 250/1\n"
       "No more OTHERS to route to 250/1\n"
       "Busy Flag OUTB\\00fa0001.bsy Found, Skipping OTHERS\n"},
  };
  const std::string tail = "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    auto prepare = [&c](FakePlatform& fake) {
      fake.addFile("/run/NETBALER.CTL",
                   std::string("SCHED A\r\nZ 1\r\nSEND 250/5\r\n") + c.line + "\r\n");
      fake.addFile("/run/OUTB/00FA0005.OUT", "5");
      fake.addFile("/run/OUTB/00FA0001.OUT", "1");
      fake.addFile("/run/OUTB/00FA0009.OUT", "9");
      fake.setProgram("/bin/command", appendingArchiver);
      fake.setEnvironment("COMSPEC", "/bin/command");
      fake.setNow({2026, 12, 22, 10, 30, 45});
    };
    FakePlatform probe;
    prepare(probe);
    runNetbaler(probe, tail);
    const int hubFlagCreate =
        callNumberOf(probe, "link /run/OUTB/NETBALER.FLG /run/OUTB/00fa0001.bsy");
    ASSERT_NE(0, hubFlagCreate);

    FakePlatform fake;
    prepare(fake);
    fake.failCall(hubFlagCreate, EEXIST);
    runNetbaler(fake, tail);
    EXPECT_NE(std::string::npos, fake.stdoutBytes().find(c.skipped)) << fake.stdoutBytes();
    std::vector<std::string> names = fake.names("/run/OUTB");
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"00000002.TU1", "00FA0001.OUT", "00FA0005.CLO",
                                        "00FA0009.OUT", "NETBALER.LCK"}),
              names);
    EXPECT_EQ("5", fake.fileBytes("/run/OUTB/00000002.TU1"));  // 250/5's archive alone
    EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG"));
  }
}

// Another program (a tosser, the mailer) changes a node's flow file under that node's flag
// while the run archives the packet of the node before it. When the run comes to the node,
// the flow file is as that program left it: its lines are kept, and one it removed is not
// looked for.
TEST(OutsideChanges, AFlowFileChangedDuringAnEarlierNodesRoadIsSeenAsItIs) {
  struct Case {
    const char* name;
    const char* before;  // 250/10's .CLO before the run; nullptr for none
    const char* during;  // the same while 250/9's packet is archived; nullptr: removed
  };
  const Case kCases[] = {
      {"made", nullptr, "^/run/files/report.txt\r\n"},
      {"rewritten", "^/run/files/a.txt\r\n", "^/run/files/a.txt\r\n^/run/files/b.txt\r\n"},
      {"removed", "^/run/files/a.txt\r\n", nullptr},
  };
  const std::string flow = "/run/OUTB/00FA000A.CLO";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.addFile("/run/NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9 250/10\r\n");
    fake.addFile("/run/OUTB/00FA0009.OUT", "9");
    fake.addFile("/run/OUTB/00FA000A.OUT", "10");
    if (c.before != nullptr) {
      fake.addFile(flow, c.before);
    }
    fake.setProgram("/bin/command", [&](FakePlatform& site, const std::vector<std::string>& argv) {
      if (argv.at(2).find("0000FFFE.TU1") != std::string::npos) {
        if (c.during != nullptr) {
          site.addFile(flow, c.during);
        } else {
          site.removeFile(flow);
        }
      }
      return appendingArchiver(site, argv);
    });
    fake.setEnvironment("COMSPEC", "/bin/command");
    fake.setNow({2026, 12, 22, 10, 30, 45});
    runNetbaler(fake, "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P");
    EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
    ASSERT_TRUE(fake.hasFile(flow));
    const std::string listed = fake.fileBytes(flow);
    EXPECT_EQ(0u, listed.find(c.during != nullptr ? c.during : "#")) << listed;
    EXPECT_NE(std::string::npos, listed.find("#/run/OUTB/0000FFFD.TU1")) << listed;
  }
}

// A tosser adds mail to a packet of a node routed through the hub as OTHERS, under that
// node's flag (the run holds only the hub's), after the run took the packet into the hub's
// archive being filled and before the archive is on the disk. What it added is mail: it
// must be sent, whether in the archive or in the packet left waiting.
class AppendingTosser : public FakePlatform {
 public:
  int syncFileSystem(const std::string& hostPath) override {
    if (!appended_ && hasFile(kPacket)) {
      appended_ = true;
      addFile(kPacket, fileBytes(kPacket) + "appended");
    }
    return FakePlatform::syncFileSystem(hostPath);
  }
  static constexpr const char* kPacket = "/run/OUTB/00FA0003.OUT";

 private:
  bool appended_ = false;
};

TEST(OutsideChanges, MailAddedToARoutedPacketBeforeTheCommitIsKept) {
  AppendingTosser fake;
  fake.addFile("/run/NETBALER.CTL", "SCHED A\r\nZ 1\r\nROUTE 250/1 OTHERS\r\n");
  fake.addFile(AppendingTosser::kPacket, "first");
  fake.setProgram("/usr/lib/netbaler/pkpak", [](FakePlatform&, const auto&) {
    ADD_FAILURE() << "the bundled archiver ran as a program";
    return 1;
  });
  fake.setNow({2026, 12, 22, 10, 30, 45});
  runNetbaler(fake, "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P");
  EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
  bool kept = false;
  for (const std::string& name : fake.names("/run/OUTB")) {
    std::vector<HeldMember> members;
    const std::string bytes = fake.fileBytes("/run/OUTB/" + name);
    kept = kept || bytes.find("appended") != std::string::npos;
    if (membersOfArchiveBytes(bytes, members)) {
      for (const HeldMember& member : members) {
        kept = kept || member.originalSize == std::string("firstappended").size();
      }
    }
  }
  EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace netbaler
