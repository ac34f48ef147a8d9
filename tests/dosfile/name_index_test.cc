#include "dosfile/name_index.h"

#include <gtest/gtest.h>

#include "dosfile/dos_files.h"
#include "dosfile/file_finder.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

constexpr unsigned kWhere = 2700;

class NameIndexTest : public ::testing::Test {
 protected:
  NameIndexTest() {
    for (const char* name : {"00fa0001.out", "00fa0002.out", "00fa0003.out"}) {
      platform.addFile(std::string("/outb/") + name, "pkt");
    }
  }
  bool probes(const std::string& dosPath) {
    int error = -1;
    std::uint32_t size = 0;
    finder.probeFile(dosPath, error, size);
    return error == 0;
  }
  std::size_t listingsOfOutbound() { return files.names().listings(); }

  test::FakePlatform platform;
  DosFiles files{platform};
  FileFinder finder{files};
};

TEST_F(NameIndexTest, ProbesOfMissingNamesDoNotListTheDirectoryAgain) {
  ASSERT_TRUE(probes("/OUTB/00FA0001.OUT"));
  const std::size_t listed = listingsOfOutbound();
  for (int digit = 1; digit <= 9; ++digit) {
    EXPECT_FALSE(probes("/OUTB/0000FFFC.WE" + std::to_string(digit)));
  }
  EXPECT_TRUE(probes("/OUTB/00FA0002.OUT"));
  EXPECT_EQ(listed, listingsOfOutbound());
}

TEST_F(NameIndexTest, OwnChangesAreKeptWithoutListingAgain) {
  ASSERT_TRUE(probes("/OUTB/00FA0001.OUT"));
  const std::size_t listed = listingsOfOutbound();
  files.rename("/OUTB/00FA0001.OUT", "/OUTB/17103045.PKT", kWhere);
  files.close(files.openAppend("/OUTB/00FA0001.CLO", kWhere), kWhere);
  files.remove("/OUTB/00FA0002.OUT", kWhere);
  EXPECT_FALSE(probes("/OUTB/00FA0001.OUT"));
  EXPECT_TRUE(probes("/OUTB/17103045.PKT"));
  EXPECT_TRUE(probes("/OUTB/00FA0001.CLO"));
  EXPECT_FALSE(probes("/OUTB/00FA0002.OUT"));
  EXPECT_EQ(listed, listingsOfOutbound());
  EXPECT_EQ("/outb/17103045.PKT", files.exportedPath("/OUTB/17103045.PKT"));
}

TEST_F(NameIndexTest, AnOutsideChangeIsSeenThroughTheDirectoryTime) {
  ASSERT_FALSE(probes("/OUTB/0000FFFC.WE1"));
  platform.addFile("/outb/0000fffc.we1", "archive");  // another program
  platform.removeFile("/outb/00fa0003.out");
  EXPECT_TRUE(probes("/OUTB/0000FFFC.WE1"));
  EXPECT_FALSE(probes("/OUTB/00FA0003.OUT"));
  EXPECT_EQ("/outb/0000fffc.we1", files.exportedPath("/OUTB/0000FFFC.WE1"));
}

TEST_F(NameIndexTest, NoteChangedTakesInAnOutsideChangeWithoutListing) {
  // The archiver takes the packet into the archive and deletes it.
  platform.setProgram("/bin/pkpak", [](test::FakePlatform& fake, const auto&) {
    fake.addFile("/outb/0000FFFC.WE1", "archive");
    fake.removeFile("/outb/17103045.PKT");
    return 0;
  });
  ASSERT_FALSE(probes("/OUTB/0000FFFC.WE1"));
  files.rename("/OUTB/00FA0001.OUT", "/OUTB/17103045.PKT", kWhere);
  const std::size_t listed = listingsOfOutbound();
  platform.runProgram("/bin/pkpak", {"pkpak"});
  files.noteChanged("/OUTB/0000FFFC.WE1");
  files.noteChanged("/OUTB/17103045.PKT");
  EXPECT_TRUE(probes("/OUTB/0000FFFC.WE1"));
  EXPECT_FALSE(probes("/OUTB/17103045.PKT"));
  EXPECT_TRUE(probes("/OUTB/00FA0002.OUT"));
  EXPECT_EQ(listed, listingsOfOutbound());
}

TEST_F(NameIndexTest, ADirectoryCreatedLaterIsFound) {
  EXPECT_EQ("/OUTB.002/X.OUT", files.exportedPath("/OUTB.002/X.OUT"));
  platform.addFile("/outb.002/x.out", "");
  EXPECT_EQ("/outb.002/x.out", files.exportedPath("/OUTB.002/X.OUT"));
  platform.removeFile("/outb.002/x.out");
  platform.removeFile("/outb.002");
  EXPECT_EQ("/OUTB.002/X.OUT", files.exportedPath("/OUTB.002/X.OUT"));
}

}  // namespace
}  // namespace netbaler
