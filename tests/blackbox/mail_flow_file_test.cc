#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using FlowFiles = FrozenClockTest;

// In the rows "@" stands for the tree's root. E is the entry of the day's archive for
// 250/9 (our node 250/7), T and U entries of older archives still waiting to be sent.
#define E "#@/outb/0000FFFE.WE1\n"
#define T "#@/outb/0000FFFE.TU1\n"
#define U "#@/outb/0000FFFE.MO1\n"

struct FlowCase {
  const char* line;
  std::map<std::string, std::string> before;  // flow files in outb
  std::map<std::string, std::string> after;   // every flow file in outb afterwards
  const char* logged;                         // the creation or update line, "" for none
};

const FlowCase kFlowCases[] = {
    {"SEND 250/9", {}, {{"00FA0009.CLO", E}}, "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00fa0009.hlo", T}},  // another program's lower-case name
     {{"00FA0009.CLO", E T}},
     "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.HLO", T E}},
     {{"00FA0009.CLO", T E}},  // listed already: not twice
     "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.CLO", T}},
     {{"00FA0009.CLO", T E}},  // the unsent archive of an earlier day stays
     "Updating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.CLO", E}},
     {{"00FA0009.CLO", E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.CLO", "#@/outb/A.TU1\r\n#@/outb/B.MO1\r\n"}},  // CR LF: kept whole
     {{"00FA0009.CLO", "#@/outb/A.TU1\r\n#@/outb/B.MO1\r\n" E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.CLO", "#@/outb/00BA0000.WE1\n"}},  // same weekday, another archive
     {{"00FA0009.CLO", "#@/outb/00BA0000.WE1\n" E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.CLO", "#@/outb/0000FFFE.TU1"}},  // no final LF: one is put between
     {{"00FA0009.CLO", T E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.CL$", "#@/outb/0"}},  // a temporary a failed run left: removed
     {{"00FA0009.CLO", E}},
     "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"SEND 250/9",
     {{"00FA0009.DLO", T}},  // never looked at for SEND
     {{"00FA0009.CLO", E}, {"00FA0009.DLO", T}},
     "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"POLL 250/9",
     {{"00fa0009.clo", ""}},  // the empty .CLO a POLL leaves, in the mailer's case
     {{"00fa0009.clo", E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.CLO"},
    {"HOLD 250/9", {}, {{"00FA0009.HLO", E}}, "Creating FLO File for 250/9 as OUTB\\00FA0009.HLO"},
    {"HOLD 250/9",
     {{"00FA0009.CLO", T}},
     {{"00FA0009.HLO", E T "\r\n"}},
     "Creating FLO File for 250/9 as OUTB\\00FA0009.HLO"},
    {"HOLD 250/9",
     {{"00FA0009.CLO", E}},
     {{"00FA0009.HLO", E "\r\n"}},
     "Creating FLO File for 250/9 as OUTB\\00FA0009.HLO"},
    {"HOLD 250/9",
     {{"00FA0009.HLO", T}},
     {{"00FA0009.HLO", T E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.HLO"},
    {"ROUTE 250/9",
     {{"00FA0009.HLO", T}},
     {{"00FA0009.HLO", T E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.HLO"},
    {"ROUTE 250/9",
     {{"00FA0009.CLO", T}},
     {{"00FA0009.HLO", T E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.HLO"},
    {"ROUTE 250/9", {}, {{"00FA0009.HLO", E}}, "Creating FLO File for 250/9 as OUTB\\00FA0009.HLO"},
    {"DSEND 250/9", {}, {{"00FA0009.DLO", E}}, "Creating FLO File for 250/9 as OUTB\\00FA0009.DLO"},
    {"DSEND 250/9",
     {{"00FA0009.HLO", T}, {"00FA0009.CLO", U}},
     {{"00FA0009.DLO", E T U}},  // the second takeover keeps what the first took over
     "Creating FLO File for 250/9 as OUTB\\00FA0009.DLO"},
    {"DSEND 250/9",
     {{"00FA0009.CLO", T E}},
     {{"00FA0009.DLO", T E}},
     "Creating FLO File for 250/9 as OUTB\\00FA0009.DLO"},
    {"DSEND 250/9",
     {{"00FA0009.DLO", T}},
     {{"00FA0009.DLO", T E}},
     "Updating FLO File for 250/9 as OUTB\\00FA0009.DLO"},
    {"RR 250/9", {}, {}, ""},  // archived like a plain destination, listed nowhere
};

#undef E
#undef T
#undef U

std::string withRoot(std::string text, const std::string& root) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, root);
    at += root.size();
  }
  return text;
}

TEST_F(FlowFiles, ListTheArchiveOnceAndKeepEveryOtherEntry) {
  for (const FlowCase& c : kFlowCases) {
    MailSite mail;
    std::string trace = c.line;
    for (const auto& [name, text] : c.before) {
      trace += " / " + name + " = " + text;
      mail.tree.write("outb/" + name, withRoot(text, mail.tree.root()));
    }
    SCOPED_TRACE(trace);
    mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
    mail.run({c.line});

    std::vector<std::string> names = {"0000FFFE.WE1"};
    for (const auto& [name, text] : c.after) {
      names.push_back(name);
      EXPECT_EQ(withRoot(text, mail.tree.root()), mail.tree.read("outb/" + name)) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, mail.tree.list("outb"));
    EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/0000FFFE.WE1"));
    std::string log = mail.log();
    if (*c.logged != '\0') {
      EXPECT_NE(std::string::npos, log.find(std::string(c.logged) + "\r\n")) << log;
    } else {
      EXPECT_EQ(std::string::npos, log.find("FLO File")) << log;
    }
    EXPECT_EQ("", mail.errorLog());
  }
}

// A flow file rewritten or taken over keeps the mode of the one it replaces, and its owner
// where the run may give it (as root): binkd's user must still rewrite and delete it.
TEST_F(FlowFiles, ARewrittenFlowFileKeepsItsOwnerAndMode) {
  struct Case {
    const char* line;
    const char* before;  // binkd's flow file of 250/9, mode 0640 or 0600
    unsigned mode;
    const char* after;
  };
  const Case kCases[] = {
      {"SEND 250/9", "00FA0009.CLO", 0640, "00FA0009.CLO"},   // updated
      {"SEND 250/9", "00fa0009.hlo", 0600, "00FA0009.CLO"},   // taken over
      {"HOLD 250/9", "00FA0009.CLO", 0640, "00FA0009.HLO"},   // taken over
      {"ROUTE 250/9", "00FA0009.CLO", 0600, "00FA0009.HLO"},  // a hub's .CLO becomes .HLO
  };
  const bool superUser = ::geteuid() == 0;
  const uid_t binkd = superUser ? 4321 : ::geteuid();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.line) + " over " + c.before);
    MailSite mail;
    mail.put({{"00FA0009.OUT", packetBytes("250/9")}, {c.before, "#/elsewhere/0000FFFE.TU1\n"}});
    const std::string before = mail.host("outb/" + std::string(c.before));
    ASSERT_EQ(0, ::chmod(before.c_str(), c.mode));
    if (superUser) {
      ASSERT_EQ(0, ::chown(before.c_str(), binkd, binkd));
    }
    mail.run({c.line});
    EXPECT_EQ("", mail.errorLog());
    struct stat info {};
    ASSERT_EQ(0, ::stat(mail.host("outb/" + std::string(c.after)).c_str(), &info));
    EXPECT_EQ(c.mode, info.st_mode & 07777);
    EXPECT_EQ(binkd, info.st_uid);
  }
}

}  // namespace
}  // namespace netbaler::test
