// What the owner of a packet's road tells of the .OUT files it has taken into archives
// being filled: they stay on the disk until the commit, but their mail waits no more.

#include "archive/outbound_batch.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

TEST(OutboundBatch, ATakenPacketIsKnownByItsWholePathUntilTheCommit) {
  FakePlatform fake;
  RunState run{fake};
  for (const char* path : {"/run/OUTB/00FA0002.OUT", "/run/OUTB/00FA0003.OUT",
                           "/run/OUTB.002/00FA0002.OUT", "/run/OUTB/SUB/00FA0002.OUT"}) {
    fake.addFile(path, "mail");
  }
  OutboundBatch& batch = OutboundBatch::of(run);
  ArchiveUpdate update;
  update.archive = "/run/OUTB/0000FFFF.TH1";
  update.files = {"/run/OUTB/00FA0002.OUT"};
  update.move = true;
  update.hostPaths = true;
  ArcFailure failure;
  ASSERT_TRUE(batch.fill(update, failure)) << failure.call << " " << failure.path;

  EXPECT_TRUE(batch.holdsPackets());
  EXPECT_FALSE(batch.stillWaits("/run/OUTB/00FA0002.OUT"));
  // The same name in another directory, another spelling, another name: other packets.
  for (const char* other :
       {"/run/OUTB.002/00FA0002.OUT", "/run/OUTB/SUB/00FA0002.OUT", "/run/OUTB/00fa0002.out",
        "/run/OUTB/00FA0003.OUT", "/run/OUTB00FA0002.OUT", "00FA0002.OUT"}) {
    EXPECT_TRUE(batch.stillWaits(other)) << other;
  }

  Listing listing;
  listing.directory = "/run/OUTB";
  listing.files = {{"00FA0002.OUT", 4, "00FA0002.OUT"}, {"00FA0003.OUT", 4, "00FA0003.OUT"}};
  const Listing waiting = batch.waitingIn(listing);
  ASSERT_EQ(1u, waiting.files.size());
  EXPECT_EQ("00FA0003.OUT", waiting.files[0].diskName);

  batch.commit(run);
  EXPECT_FALSE(fake.hasFile("/run/OUTB/00FA0002.OUT"));
  EXPECT_FALSE(batch.holdsPackets());
  EXPECT_TRUE(batch.stillWaits("/run/OUTB/00FA0002.OUT"));  // a new one of that name is new mail
}

}  // namespace
}  // namespace netbaler
