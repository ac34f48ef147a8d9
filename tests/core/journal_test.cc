// The journal's records written and read back, and the lines a run must refuse to act on:
// anyone who may write the outbound may write them.

#include "core/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

struct JournalSite {
  FakePlatform fake;
  RunState run{fake};
  JournalSite() {
    fake.addDir("/run/OUTB");
    fake.addDir("/run/OUTB.002");
    fake.addDir("/run/OUTB/SUB");
    fake.addDir("/run/OTHER.002");
    run.options.outboundBase = "OUTB";
    run.options.outboundDir = "OUTB\\";
  }
};

PacketRecord movedPacket() {
  PacketRecord record;
  record.step = PacketStep::moved;
  record.packet = "/run/OUTB/170A1E2D.PKT";
  record.outName = "/run/OUTB.002/00fa0009.out";
  record.file = FileId{66305, 1099511627776};
  record.zoneDir = "OUTB.002\\";
  record.verb = Verb::route;
  record.destHex = "00FA0009";
  record.hubHex = "00FA0002";
  record.destNetNode = "250/9";
  record.hubNetNode = "250/2";
  record.archive = "OUTB.002\\0000FFF8.WE1";
  record.archiveExt = ".WE1";
  record.archiveHost = "/run/OUTB.002/0000FFF8.WE1";
  record.size = 4294967296;
  return record;
}

// Every kind goes out and comes back field for field, its numbers as numbers, in the -P:
// directory and in a zone directory.
TEST(Journal, EveryKindOfRecordReadsBackAsWritten) {
  JournalSite site;
  PacketRecord renamed = movedPacket();
  renamed.step = PacketStep::renamed;
  renamed.verb = Verb::send;
  renamed.outName = "/run/OUTB/00FA0009.OUT";
  renamed.zoneDir = "OUTB\\";
  renamed.hubHex = renamed.hubNetNode = renamed.archive = renamed.archiveExt = renamed.archiveHost =
      "";
  renamed.size = 0;
  PacketRecord archived = movedPacket();
  archived.step = PacketStep::archived;
  const JournalRecord kRecords[] = {
      FlagRecord{"/run/OUTB.002/00fa0009.bsy"},
      renamed,
      archived,
      movedPacket(),
      TakeoverRecord{"/run/OUTB/00FA0009.HLO", "/run/OUTB/00FA0009.CLO", "OUTB\\",
                     "/run/OUTB/0000FFFE.WE1", "\r\n"},
      AppendRecord{"/run/OUTB.002/00fa0009.hlo", "OUTB.002\\", FileId{66305, 1099511627776},
                   4294967296, "\n#/run/OUTB.002/0000FFF8.WE1\n"},
      AppendRecord{"/run/OUTB/00FA0009.CLO", "OUTB\\", FileId{66305, 12}, 0,
                   "#/run/OUTB/0000FFFE.WE1\n"},
  };
  for (const JournalRecord& record : kRecords) {
    const std::string line = journalLine(record);
    SCOPED_TRACE(line);
    ASSERT_EQ('\n', line.back());
    std::string refusal;
    std::optional<JournalRecord> read =
        journalRecordOf(site.run, line.substr(0, line.size() - 1), refusal);
    ASSERT_TRUE(read.has_value()) << refusal;
    EXPECT_EQ(line, journalLine(*read));
    EXPECT_EQ(record.index(), read->index());
  }
  std::string refusal;
  const std::string line = journalLine(movedPacket());
  const auto read = journalRecordOf(site.run, line.substr(0, line.size() - 1), refusal);
  const PacketRecord& moved = std::get<PacketRecord>(*read);
  EXPECT_EQ(1099511627776u, moved.file.inode);
  EXPECT_EQ(66305u, moved.file.device);
  EXPECT_EQ(4294967296u, moved.size);
  EXPECT_EQ("OUTB.002\\0000FFF8.WE1", moved.archive);
}

// A journal the version before this one left (no device in a packet's record) still reads:
// its device counts as not known.
TEST(Journal, APacketRecordWithoutItsDeviceReadsAsNotKnown) {
  JournalSite site;
  std::string line = journalLine(movedPacket());
  line.erase(line.rfind('\t'));
  std::string refusal;
  const auto read = journalRecordOf(site.run, line, refusal);
  ASSERT_TRUE(read.has_value()) << refusal;
  EXPECT_EQ(0u, std::get<PacketRecord>(*read).file.device);
}

// Each row is one line a stranger could write into NETBALER.JNL.
TEST(Journal, RefusesEveryRecordThatNamesAFileOutsideTheOutbound) {
  JournalSite site;
  auto packetLine = [](auto change) {
    PacketRecord record = movedPacket();
    change(record);
    std::string line = journalLine(record);
    return line.substr(0, line.size() - 1);
  };
  struct Case {
    std::string line;
    const char* reason;  // a part of what the refusal says
  };
  const Case kCases[] = {
      {"FLAG\t/etc/passwd", "names \"/etc/passwd\""},
      {"FLAG\t/root/00fa0009.bsy", "names \"/root/00fa0009.bsy\""},
      {"FLAG\t/run/OUTB/../00fa0009.bsy", "names"},
      {"FLAG\t/run/OUTB/SUB/00fa0009.bsy", "names"},
      {"FLAG\t/run/OUTB/..", "names"},
      {"FLAG\t00fa0009.bsy", "names"},
      {"FLAG\t/run/OUTB/00fa0009.bsy\\n", "names"},
      {"FLAG\t/run/OUTB/00FA0009.OUT", "does not end in .bsy"},
      {"FLAG\t/run/OUTB/00fa0009.bsy\textra", "two fields"},
      {packetLine([](PacketRecord& r) { r.packet = "/etc/shadow"; }), "names \"/etc/shadow\""},
      {packetLine([](PacketRecord& r) { r.outName = "/tmp/00FA0009.OUT"; }), "names"},
      {packetLine([](PacketRecord& r) { r.archiveHost = "/tmp/0000FFF8.WE1"; }), "names"},
      {packetLine([](PacketRecord& r) { r.archiveHost = "/run/OTHER.002/0000FFF8.WE1"; }), "names"},
      {packetLine([](PacketRecord& r) { r.outName = "/run/OUTB.000/00FA0009.OUT"; }), "names"},
      {packetLine([](PacketRecord& r) { r.outName = "/run/OUTB.1002/00FA0009.OUT"; }), "names"},
      {packetLine([](PacketRecord& r) { r.archiveHost = "/run/OUTB/0000FFF8.WE1"; }),
       "not the node's"},
      {packetLine([](PacketRecord& r) { r.packet = "/run/OUTB/passwd"; }), "no .PKT and .OUT"},
      {packetLine([](PacketRecord& r) { r.destHex = "../../x"; }), "eight hexadecimal"},
      {packetLine([](PacketRecord& r) { r.hubHex = ""; }), "eight hexadecimal"},
      {packetLine([](PacketRecord& r) { r.destNetNode = "250/9\r\nForged"; }), "net/node"},
      {packetLine([](PacketRecord& r) { r.verb = Verb::none; }), "no verb"},
      {"PKT\t/run/OUTB/170A1E2D.PKT", "fields"},
      {"TAKE\t/etc/00FA0009.HLO\t/run/OUTB/00FA0009.CLO\t/run/OUTB/0000FFFE.WE1\t", "names"},
      {"TAKE\t/run/OUTB/00FA0009.HLO\t/tmp/00FA0009.CLO\t/run/OUTB/0000FFFE.WE1\t", "names"},
      {"TAKE\t/run/OUTB/00FA0009.HLO\t/run/OUTB/00FA0009.CLO\t/etc/passwd\t", "names"},
      {"TAKE\t/run/OUTB/00FA0009.OUT\t/run/OUTB/00FA0009.CLO\t/run/OUTB/0000FFFE.WE1\t",
       "no two flow files"},
      {"TAKE\t/run/OUTB/00FA0003.HLO\t/run/OUTB/00FA0009.CLO\t/run/OUTB/0000FFFE.WE1\t",
       "no two flow files"},
      {"TAKE\t/run/OUTB/00FA0009.HLO\t/run/OUTB/00FA0009.CLO\t/run/OUTB/0000FFFE.WE1\tX",
       "trailer"},
      {"ADD\t/etc/00FA0009.CLO\t12\t66305\t0\t#x\\n", "names"},
      {"ADD\t/run/OUTB/00FA0009.OUT\t12\t66305\t0\t#x\\n", "no flow file"},
      {"ADD\t/run/OUTB/00FA0009.CLO\t0\t66305\t9\t#x\\n", "no device and inode"},
      {"ADD\t/run/OUTB/00FA0009.CLO\t12\t0\t9\t#x\\n", "no device and inode"},
      {"ADD\t/run/OUTB/00FA0009.CLO\t12\t66305\t9\t#x", "no flow-file line"},
      {"ADD\t/run/OUTB/00FA0009.CLO\t12\t66305\t9\t", "no flow-file line"},
      {"ADD\t/run/OUTB/00FA0009.CLO\t12\t66305\t9", "six fields"},
      {"DEL\t/run/OUTB/00FA0009.OUT", "no kind"},
      {"", "no kind"},
  };
  std::string inodeNotNumber = packetLine([](PacketRecord&) {});
  inodeNotNumber.replace(inodeNotNumber.find("1099511627776"), 13, "1e12");
  std::string sizeTooLong = packetLine([](PacketRecord&) {});
  sizeTooLong.replace(sizeTooLong.find("4294967296"), 10, "99999999999999999999");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string refusal;
    EXPECT_FALSE(journalRecordOf(site.run, c.line, refusal).has_value());
    EXPECT_NE(std::string::npos, refusal.find(c.reason)) << refusal;
  }
  for (const std::string& line : {inodeNotNumber, sizeTooLong}) {
    std::string refusal;
    EXPECT_FALSE(journalRecordOf(site.run, line, refusal).has_value()) << line;
    EXPECT_NE(std::string::npos, refusal.find("no number")) << refusal;
  }
}

}  // namespace
}  // namespace netbaler
