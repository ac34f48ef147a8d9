#include <gtest/gtest.h>

#include <optional>

#include "packets/unlisted_archives.h"

namespace netbaler {
namespace {

TEST(UnlistedArchiveNames, DecodeToTheNodeTheyStandFor) {
  EXPECT_EQ("250/9", nodeOfArchiveName("250/7", "0000FFFE"));
  EXPECT_EQ("64/7", nodeOfArchiveName("250/7", "00BA0000"));
  EXPECT_EQ("200/1", nodeOfArchiveName("100/1", "FF9C0000"));
  EXPECT_EQ(std::nullopt, nodeOfArchiveName("250/7", "0100FFFE"));  // net -6
  EXPECT_EQ(std::nullopt, nodeOfArchiveName("250/7", "00000008"));  // node -1
  EXPECT_EQ(std::nullopt, nodeOfArchiveName("250/7", "0000FFFG"));
}

}  // namespace
}  // namespace netbaler
