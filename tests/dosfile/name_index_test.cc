#include "dosfile/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dosfile/dos_files.h"
#include "dosfile/file_finder.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

constexpr unsigned kWhere = 2700;

std::string packetName(int node) {
  char name[16];
  std::snprintf(name, sizeof name, "00fa%04x.out", node);
  return name;
}

class NameIndexTest : public ::testing::Test {
 protected:
  NameIndexTest() {
    for (int node = 1; node <= 300; ++node) {
      platform.addFile("/outb/" + packetName(node), "pkt");
    }
  }
  bool probes(const std::string& dosPath) { return finder.probe(dosPath).has_value(); }
  /// What a run does per packet: the packet is renamed, the archive digits probed.
  void handlePacket(int node) {
    std::string hex = foldedName(packetName(node).substr(0, 8));
    files.rename("/OUTB/" + hex + ".OUT", "/OUTB/" + hex + ".PKT", kWhere);
    for (int digit = 1; digit <= 9; ++digit) {
      probes("/OUTB/0000FFFC.WE" + std::to_string(digit));
    }
  }

  test::FakePlatform platform;
  DosFiles files{platform};
  FileFinder finder{files};
};

TEST_F(NameIndexTest, ARunListsTheOutboundDirectoryOnce) {
  for (int node = 1; node <= 300; ++node) {
    handlePacket(node);
  }
  EXPECT_EQ(1, platform.listingsOf("/outb"));
  EXPECT_TRUE(probes("/OUTB/00FA012C.PKT"));
  EXPECT_FALSE(probes("/OUTB/00FA012C.OUT"));
  EXPECT_EQ("/outb/00FA0001.PKT", files.exportedPath("/OUTB/00FA0001.PKT"));
}

TEST_F(NameIndexTest, AFewLookupsInABigDirectoryListNothing) {
  // An archiver handed two paths resolves them without reading the whole directory: one
  // too big to read in the time the stat calls take.
  for (int node = 301; node <= 3000; ++node) {
    platform.addFile("/outb/" + packetName(node), "pkt");
  }
  EXPECT_EQ("/outb/00fa0005.out", files.exportedPath("/OUTB/00FA0005.OUT"));
  EXPECT_EQ("/outb/0000FFFC.WE1", files.exportedPath("/OUTB/0000FFFC.WE1"));
  EXPECT_TRUE(probes("/outb/00fa0006.out"));
  EXPECT_EQ(0, platform.listingsOf("/outb"));
  // Several spellings: the first listed counts, which only the listing tells.
  platform.addFile("/outb/00FA0007.OUT", "");
  EXPECT_EQ("/outb/00fa0007.out", files.exportedPath("/OUTB/00Fa0007.OUT"));
  EXPECT_EQ(1, platform.listingsOf("/outb"));
}

TEST_F(NameIndexTest, OwnChangesAreKeptWithoutListingAgain) {
  handlePacket(1);
  handlePacket(2);
  ASSERT_EQ(1, platform.listingsOf("/outb"));
  files.close(files.openAppend("/OUTB/00FA0001.CLO", kWhere), kWhere);
  files.remove("/OUTB/00FA0003.OUT", kWhere);
  files.replace("/OUTB/00FA0001.CLO", "/OUTB/00FA0001.HLO", kWhere);
  EXPECT_FALSE(probes("/OUTB/00FA0001.OUT"));
  EXPECT_TRUE(probes("/OUTB/00FA0001.PKT"));
  EXPECT_TRUE(probes("/OUTB/00FA0001.HLO"));
  EXPECT_FALSE(probes("/OUTB/00FA0001.CLO"));
  EXPECT_FALSE(probes("/OUTB/00FA0003.OUT"));
  EXPECT_EQ(1, platform.listingsOf("/outb"));
}

TEST_F(NameIndexTest, AnOutsideChangeIsSeenThroughTheDirectoryStamp) {
  handlePacket(1);
  ASSERT_FALSE(probes("/OUTB/0000FFFC.WE1"));
  platform.addFile("/outb/0000fffc.we1", "archive");  // another program
  platform.removeFile("/outb/" + packetName(3));
  EXPECT_TRUE(probes("/OUTB/0000FFFC.WE1"));
  EXPECT_FALSE(probes("/OUTB/00FA0003.OUT"));
  EXPECT_EQ("/outb/0000fffc.we1", files.exportedPath("/OUTB/0000FFFC.WE1"));
}

TEST_F(NameIndexTest, NoteChangedTakesInAnOutsideChangeWithoutListing) {
  // The archiver takes the packet into the archive and deletes it.
  platform.setProgram("/bin/pkpak", [](test::FakePlatform& fake, const auto&) {
    fake.addFile("/outb/0000FFFC.WE1", "archive");
    fake.removeFile("/outb/00FA0001.PKT");
    return 0;
  });
  handlePacket(1);
  ASSERT_EQ(1, platform.listingsOf("/outb"));
  platform.runProgram("/bin/pkpak", {"pkpak"});
  int before = platform.callCount();
  files.noteChanged("/OUTB/0000FFFC.WE1");
  files.noteChanged("/OUTB/00FA0001.PKT");
  EXPECT_EQ(before, platform.callCount()) << "a name is looked at when it is asked for";
  EXPECT_TRUE(probes("/OUTB/0000FFFC.WE1"));
  EXPECT_FALSE(probes("/OUTB/00FA0001.PKT"));
  handlePacket(2);
  EXPECT_EQ(1, platform.listingsOf("/outb"));
}

TEST_F(NameIndexTest, TooManyNamesToldOfReadTheDirectoryAgainAtTheNextLook) {
  handlePacket(1);
  ASSERT_EQ(1, platform.listingsOf("/outb"));
  // A batch took 280 packets: each is told of, and the directory is read once more.
  for (int node = 20; node < 300; ++node) {
    platform.removeFile("/outb/" + packetName(node));
    files.noteChanged("/OUTB/" + foldedName(packetName(node)));
  }
  EXPECT_FALSE(probes("/OUTB/00FA0020.OUT"));
  EXPECT_TRUE(probes("/OUTB/00FA0013.OUT"));
  EXPECT_FALSE(probes("/OUTB/00FA012B.OUT"));
  EXPECT_EQ(2, platform.listingsOf("/outb"));
}

TEST_F(NameIndexTest, ADirectoryCreatedOrRemovedLaterIsSeen) {
  EXPECT_EQ("/OUTB.002/X.OUT", files.exportedPath("/OUTB.002/X.OUT"));
  platform.addFile("/outb.002/x.out", "");
  EXPECT_EQ("/outb.002/x.out", files.exportedPath("/OUTB.002/X.OUT"));
  platform.removeFile("/outb.002/x.out");
  platform.removeFile("/outb.002");
  EXPECT_EQ("/OUTB.002/X.OUT", files.exportedPath("/OUTB.002/X.OUT"));
}

TEST_F(NameIndexTest, SeveralNamesOfAListedDirectoryTakeOneStamp) {
  // The nine archive names of a node's weekday, as the archive choice asks for them.
  handlePacket(1);
  platform.addFile("/outb/0000fffc.we3", "archive");
  platform.addFile("/outb/0000FFFC.WE3", "archive");
  platform.addDir("/outb/0000FFFC.WE5");
  FileFinder names(files);
  std::vector<std::string> wanted;
  for (int digit = 1; digit <= 9; ++digit) {
    wanted.push_back("0000FFFC.WE" + std::to_string(digit));
  }
  probes("/OUTB/00FA0002.OUT");  // the outside change is seen
  int before = platform.callCount();
  Listing found = names.probeEach("/OUTB/", wanted);
  std::vector<std::string> calls(platform.callLog().begin() + before, platform.callLog().end());
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "stamp /outb"))
      << ::testing::PrintToString(calls);
  ASSERT_EQ(1u, found.files.size());  // each name once, in the first spelling listed
  EXPECT_EQ("0000FFFC.WE3", found.files[0].name);
  EXPECT_EQ("0000fffc.we3", found.files[0].diskName);
  ASSERT_EQ(1u, found.passedOver.size());
  EXPECT_EQ("0000FFFC.WE5", found.passedOver[0].name);
  EXPECT_EQ("/outb", found.directory);
}

TEST_F(NameIndexTest, AStepLooksAtTheStampOnceAndTheNextStepSeesOutsideChanges) {
  handlePacket(1);
  int before = platform.callCount();
  {
    NameIndex::Step step(files.names());
    handlePacket(2);
    files.close(files.createNew("/OUTB/00FA0002.CLO", kWhere), kWhere);  // our own changes
    files.remove("/OUTB/00FA0004.OUT", kWhere);
    handlePacket(3);
    std::vector<std::string> calls(platform.callLog().begin() + before, platform.callLog().end());
    // One at the step's first look, not one after each of our own changes (two renames, a
    // create, a delete) nor one for each of the twenty names looked up.
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "stamp /outb"))
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(probes("/OUTB/00FA0002.CLO"));
    EXPECT_FALSE(probes("/OUTB/00FA0004.OUT"));
  }
  // The step's end takes the stamp its changes gave the directory: one more.
  std::vector<std::string> calls(platform.callLog().begin() + before, platform.callLog().end());
  EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "stamp /outb"))
      << ::testing::PrintToString(calls);
  platform.addFile("/outb/0000fffd.we1", "archive");  // another program, after the step
  {
    NameIndex::Step step(files.names());
    EXPECT_TRUE(probes("/OUTB/0000FFFD.WE1")) << "a change after the step before is seen";
    EXPECT_TRUE(probes("/OUTB/00FA0002.CLO"));
    EXPECT_FALSE(probes("/OUTB/00FA0004.OUT"));
    platform.addFile("/outb/0000fffe.we1", "archive");  // another program, in the step
    EXPECT_FALSE(probes("/OUTB/0000FFFE.WE1")) << "within the step the outbound is taken as is";
  }
  EXPECT_TRUE(probes("/OUTB/0000FFFE.WE1")) << "outside a step every look sees the stamp";
  EXPECT_FALSE(probes("/OUTB/00FA0003.OUT"));
}

/// The fake, counting the stat calls (a directory's stamp is one too).
class StatCountingPlatform : public test::FakePlatform {
 public:
  int statPath(const std::string& hostPath, PathInfo& info) override {
    ++stats;
    return FakePlatform::statPath(hostPath, info);
  }
  int stats = 0;
};

TEST(NameLookups, ASmallDirectoryIsReadOnceInsteadOfTryingEverySpelling) {
  // An archiver handed the host paths of a new archive and of a packet beside it, in a
  // directory of a few names.
  StatCountingPlatform platform;
  platform.addFile("/mail/out/1e0b2c07.pkt", "pkt");
  platform.addFile("/mail/out/00fa0005.clo", "");
  NameIndex names(platform);
  EXPECT_EQ("/mail/out/0000FFFC.WE1",
            resolveHostPath(platform, names, "/mail/out/0000FFFC.WE1").path);
  EXPECT_EQ("/mail/out/1e0b2c07.pkt",
            resolveHostPath(platform, names, "/mail/out/1e0b2c07.pkt").path);
  EXPECT_EQ(1, platform.listingsOf("/mail/out"));
  // One stat for each directory on the way and one for the archive's own spelling (the
  // directory's stamp is read apart); not the 64 spellings of 0000FFFC.WE1.
  EXPECT_EQ(3, platform.stats);
}

TEST(NameLookups, DirectoriesOnTheWayAreFoundOnceAndAfreshWhenGone) {
  StatCountingPlatform platform;
  for (int node = 1; node <= 200; ++node) {
    platform.addFile("/var/spool/ftn/outb/" + packetName(node), "pkt");
  }
  DosFiles files(platform);
  files.exportedPath("/VAR/SPOOL/FTN/OUTB/00FA0001.OUT");
  int before = platform.stats;
  for (int node = 1; node <= 200; ++node) {
    std::string hex = foldedName(packetName(node).substr(0, 8));
    ASSERT_EQ("/var/spool/ftn/outb/" + packetName(node),
              files.exportedPath("/VAR/SPOOL/FTN/OUTB/" + hex + ".OUT"));
  }
  // About one stat per lookup (the outbound's stamp); one per component would be five.
  EXPECT_GT(200 * 3, platform.stats - before);
  // The outbound is moved away and another of the same name made, spelt otherwise.
  for (int node = 1; node <= 200; ++node) {
    platform.removeFile("/var/spool/ftn/outb/" + packetName(node));
  }
  platform.removeFile("/var/spool/ftn/outb");
  platform.addFile("/var/spool/ftn/OUTB/00FA0001.OUT", "pkt");
  EXPECT_EQ("/var/spool/ftn/OUTB/00FA0001.OUT",
            files.exportedPath("/VAR/SPOOL/FTN/OUTB/00FA0001.OUT"));
  platform.removeFile("/var/spool/ftn/OUTB/00FA0001.OUT");
  platform.removeFile("/var/spool/ftn/OUTB");
  HostPath gone = files.resolve("/VAR/SPOOL/FTN/OUTB/00FA0001.OUT");
  EXPECT_FALSE(gone.exists);
  EXPECT_TRUE(gone.parentMissing);
}

}  // namespace
}  // namespace netbaler
