#include <gtest/gtest.h>

#include "archive/archive_choice.h"
#include "archive/archiver_run.h"

namespace netbaler {
namespace {

TEST(ArchiveName, IsOurAddressMinusTheDestinationsIn16Bits) {
  struct Case {
    std::int16_t ourNet, ourNode, destNet, destNode;
    const char* baseName;
  };
  // Net difference first, then node, each as four hex digits: 100-200 is -100, so FF9C. In the
  // last row -32769 wraps to 7FFF and 32768 to 8000.
  const Case kCases[] = {
      {250, 7, 250, 9, "0000FFFE"}, {250, 7, 64, 7, "00BA0000"},
      {250, 7, 250, 7, "00000000"}, {100, 1, 200, 1, "FF9C0000"},
      {1, 1, 250, 5, "FF07FFFC"},   {-32768, 0, 1, -32768, "7FFF8000"},  // wraps without overflow
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.baseName);
    EXPECT_EQ(c.baseName, archiveBaseName(c.ourNet, c.ourNode, c.destNet, c.destNode));
  }
}

TEST(ArchiverWords, IsTheLineOfTheChosenArchiver) {
  EXPECT_EQ("PKPAK -OCT -m C:\\MAIL\\OUT\\0000FFFE.WE1 C:\\MAIL\\OUT\\1E0B2C07.PKT",
            archiverCommand("P", "C:\\MAIL\\OUT\\0000FFFE.WE1", "C:\\MAIL\\OUT\\1E0B2C07.PKT"));
  EXPECT_EQ("ARCA A.WE1 B.PKT /D", archiverCommand("A", "A.WE1", "B.PKT"));
}

}  // namespace
}  // namespace netbaler
