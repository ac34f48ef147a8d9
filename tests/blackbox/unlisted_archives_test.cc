// Archives no flow file lists, found at the end of a run: reported on standard error and in
// the log, and with --relist listed in their node's flow file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using UnlistedArchives = FrozenClockTest;

// The log lines about unlisted archives and relisting, in order.
std::vector<std::string> reportLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    end = end == std::string::npos ? log.size() : end;
    std::string line = log.substr(at, end - at);
    if (line.rfind("Unlisted Archive ", 0) == 0 || line.rfind("Relisted ", 0) == 0) {
      lines.push_back(line);
    }
    at = end + 2;
  }
  return lines;
}

// Our node is 1:250/7; each outbound also gets today's packet for 250/9, which the run puts
// into 0000FFFE.WE1 and lists: the archive the run fills is never reported.
TEST_F(UnlistedArchives, EachArchiveNoFlowFileListsIsReportedOnce) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // of the tree; <out> is the outbound's host path
    std::string err;                           // standard error; <out> as above
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"listed",
       {{"outb/0000FFFE.TU1", "old bundle"}, {"outb/00FA0009.HLO", "#<out>/0000FFFE.TU1\n"}},
       "",
       {}},
      {"listed by another tool, in DOS spelling",
       {{"outb/0000FFFE.TU1", "old bundle"},
        {"outb/00FA0009.FLO", "^C:\\MAIL\\OUTB\\0000fffe.tu1\r\n"}},
       "",
       {}},
      {"unlisted",
       {{"outb/0000FFFE.TU1", "old bundle"}},
       "netbaler: unlisted archive <out>/0000FFFE.TU1 for 1:250/9: no flow file lists it "
       "(--relist lists it)\n",
       {"Unlisted Archive OUTB\\0000FFFE.TU1 for 1:250/9"}},
      {"listed only as sent",
       {{"outb/00000005.MO2", "old bundle"}, {"outb/00FA0002.HLO", "~#<out>/00000005.MO2\n"}},
       "netbaler: unlisted archive <out>/00000005.MO2 for 1:250/2: no flow file lists it "
       "(--relist lists it)\n",
       {"Unlisted Archive OUTB\\00000005.MO2 for 1:250/2"}},
      {"empty", {{"outb/0000FFFE.TU1", ""}}, "", {}},
      {"no archive name", {{"outb/0000FFFE.TUE", "x"}, {"outb/0000FFFG.TU1", "x"}}, "", {}},
      {"in a zone directory",
       {{"outb.002/0000FFFE.MO3", "old bundle"}},
       "netbaler: unlisted archive <out>.002/0000FFFE.MO3 for 2:250/9: no flow file lists it "
       "(--relist lists it)\n",
       {"Unlisted Archive OUTB.002\\0000FFFE.MO3 for 2:250/9"}},
      {"a name that stands for no valid node",
       {{"outb/0100FFFE.TU1", "old bundle"}},
       "netbaler: unlisted archive <out>/0100FFFE.TU1: its name stands for no valid node of "
       "1:250/7, so it is not listed\n",
       {"Unlisted Archive OUTB\\0100FFFE.TU1 for No Valid Node"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MailSite mail;
    mail.archiverCode = "Z";
    mail.options.env.erase("COMSPEC");
    mail.options.unsetEnv.push_back("COMSPEC");
    auto hosted = [&](std::string text) {
      for (std::size_t at; (at = text.find("<out>")) != std::string::npos;) {
        text.replace(at, 5, mail.host("outb"));
      }
      return text;
    };
    for (const auto& [path, bytes] : c.files) {
      mail.tree.write(path, hosted(bytes));
    }
    mail.tree.write("outb/00FA0009.OUT", packetBytes("250/9"));
    RunResult result = mail.run({"SEND 250/9", "Z 2", "HOLD 250/3"});
    EXPECT_EQ("", mail.errorLog());
    EXPECT_EQ(hosted(c.err), result.err);
    EXPECT_EQ(c.log, reportLines(mail.log()));
  }
}

// --relist lists each one through its node's flow file: the .HLO it has or a new one, or
// the one flavour the node has; a node that is busy is left for a later run.
TEST_F(UnlistedArchives, RelistListsEachInItsNodesFlowFile) {
  MailSite mail;
  mail.archiverCode = "Z";
  mail.extraArgs = {"--relist"};
  mail.options.env.erase("COMSPEC");
  mail.options.unsetEnv.push_back("COMSPEC");
  const std::string out = mail.host("outb");
  mail.put({{"0000FFFE.TU1", "to 250/9"},  // no flow file: a new .HLO
            {"00000005.TU1", "to 250/2"},  // 250/2 has a .CLO
            {"00FA0002.CLO", "^/files/news.txt\n"},
            {"0000FFFD.TU1", "to 250/10"},  // 250/10 is in a session
            {"00fa000a.bsy", "1\n"},
            {"0100FFFE.TU1", "to no valid node"}});
  RunResult result = mail.run({"HOLD 250/3"});
  EXPECT_EQ("", mail.errorLog());
  EXPECT_EQ("#" + out + "/0000FFFE.TU1\n", mail.tree.read("outb/00FA0009.HLO"));
  EXPECT_EQ("^/files/news.txt\n#" + out + "/00000005.TU1\n", mail.tree.read("outb/00FA0002.CLO"));
  EXPECT_FALSE(mail.tree.exists("outb/00FA000A.HLO"));
  EXPECT_EQ((std::vector<std::string>{"Unlisted Archive OUTB\\00000005.TU1 for 1:250/2",
                                      "Relisted OUTB\\00000005.TU1 for 1:250/2",
                                      "Unlisted Archive OUTB\\0000FFFD.TU1 for 1:250/10",
                                      "Unlisted Archive OUTB\\0000FFFE.TU1 for 1:250/9",
                                      "Relisted OUTB\\0000FFFE.TU1 for 1:250/9",
                                      "Unlisted Archive OUTB\\0100FFFE.TU1 for No Valid Node"}),
            reportLines(mail.log()));
  EXPECT_EQ("netbaler: unlisted archive " + out + "/00000005.TU1 for 1:250/2: listed now\n" +
                "netbaler: unlisted archive " + out +
                "/0000FFFD.TU1 for 1:250/10: the node is busy, a later run lists it\n" +
                "netbaler: unlisted archive " + out + "/0000FFFE.TU1 for 1:250/9: listed now\n" +
                "netbaler: unlisted archive " + out +
                "/0100FFFE.TU1: its name stands for no valid node of 1:250/7, so it is not "
                "listed\n",
            result.err);
  // Listed now: the next run has nothing to say.
  mail.extraArgs.clear();
  std::remove(mail.host("outb/00fa000a.bsy").c_str());
  RunResult next = mail.run({"HOLD 250/3"});
  EXPECT_EQ("netbaler: unlisted archive " + out +
                "/0000FFFD.TU1 for 1:250/10: no flow file lists it (--relist lists it)\n" +
                "netbaler: unlisted archive " + out +
                "/0100FFFE.TU1: its name stands for no valid node of 1:250/7, so it is not "
                "listed\n",
            next.err);
}

}  // namespace
}  // namespace netbaler::test
