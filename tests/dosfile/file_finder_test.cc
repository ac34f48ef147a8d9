#include "dosfile/file_finder.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

std::string paddedPattern(const std::string& pattern) {
  return pattern + std::string(64 - pattern.size(), '0');
}

TEST(FileFinderMatching, ComparesIn83FormWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* diskName;
    bool matches;
  };
  const Case kCases[] = {
      {"*.OUT", "ABC.OUT", true},
      {"*.OUT", "X.OUT", true},
      {"*.OUT", "00FAABCD.OUT", true},
      {"*.OUT", "00fa0005.out", true},  // written in lower case by another program
      {"*.OUT", "ABC.OU", false},
      {"*.OUT", "ABC.TXT", false},
      {"*.OUT", "MAIL.OUTX", false},        // not an 8.3 name: never matches
      {"*.OUT", "TOOLONGNAME.OUT", false},  // nor is this one
      {"*.OUT", "A.B.OUT", false},
      {"*.OUT", ".OUT", false},      // a dot-file
      {"????.OUT", "12.OUT", true},  // "?" matches the padding blanks
      {"????.OUT", "ABCD.OUT", true},
      {"????.OUT", "ABCDE.OUT", false},
      {"????.OUT", "ABCD.OU", false},
      {"????.OUT", "ABCD", false},
      {"1234????.OUT0000000", "1234ABCD.OUT", true},  // the "0" filler is cut off
      {"1234????.OUT0000000", "1234.OUT", true},
      {"1234????.OUT0000000", "1233ABCD.OUT", false},
      {"A*XYZ.O*", "ABCD.OUT", true},  // characters after "*" are ignored
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.*", "README", true},
      {"0000FFFC.WE1", "0000fffc.we1", true},  // no wildcards: the one name it spells
      {"0000FFFC.WE1", "0000FFFC.WE2", false},
      {"0000FFFC.WE1", "0000FFFC.WE", false},
      {"ABCDEFGHIJ.OUTX", "ABCDEFGH.OUT", true},  // parts cut to 8 and 3
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.diskName);
    EXPECT_EQ(c.matches, matchesDosPattern(c.pattern, c.diskName));
  }
}

TEST(FileFinderMatching, UpcaseInPlaceKeepsTheLength) {
  struct Case {
    std::string text;
    std::string upcased;
  };
  const Case kCases[] = {
      {"send 1/2", "SEND 1/2"},
      {std::string("ab\0cd", 5), "AB   "},  // a NUL and all after it become blanks
      {"\x82z", "\x82Z"},                   // bytes above 127 stay
      {"", ""},
  };
  for (const Case& c : kCases) {
    std::string text = c.text;
    upcaseInPlace(text);
    EXPECT_EQ(c.upcased, text);
  }
}

class FileFinderTest : public ::testing::Test {
 protected:
  FileFinderTest() { platform.setCurrentDirectory("/bbs"); }
  test::FakePlatform platform;
  FileFinder finder{platform};
  int error = -1;
  std::uint32_t size = 77;
};

TEST_F(FileFinderTest, ProbeReportsRegularFilesOnly) {
  platform.addFile("/BT/HOLD/00fa0005.out", "12345");
  platform.addFile("/BT/HOLD/EMPTY.CLO", "");
  platform.addFile("/BT/HOLD/.hidden", "x");
  platform.addDir("/BT/HOLD/SUB.DIR");
  struct Case {
    const char* pattern;
    int error;
    std::uint32_t size;
  };
  const Case kCases[] = {
      {"C:\\BT\\HOLD\\00FA0005.OUT", 0, 5},  // drive dropped, case of the disk
      {"/bt/hold/00fa0005.OUT", 0, 5},
      {"C:\\BT\\HOLD\\EMPTY.CLO", 0, 0},
      {"C:\\BT\\HOLD\\*.CLO", 0, 0},
      {"C:\\BT\\HOLD\\SUB.DIR", 2, 77},  // a directory is never found
      {"C:\\BT\\HOLD\\.HIDDEN", 2, 77},
      {"C:\\BT\\HOLD\\MISSING.OUT", 2, 77},
      {"C:\\BT\\NONE\\00FA0005.OUT", 3, 77},
      {"C:\\BT\\HOLD\\00FA0005.OUT\\X", 3, 77},  // a file is no directory
      {"..\\BT\\HOLD\\00FA0005.OUT", 0, 5},      // relative to /bbs
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    error = -1;
    size = 77;
    finder.probeFile(c.pattern, error, size);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.size, size);
  }
}

TEST_F(FileFinderTest, ProbeOfAnEmptyPatternChangesNothing) {
  finder.probeFile("", error, size);
  EXPECT_EQ(-1, error);
  EXPECT_EQ(77u, size);
}

TEST_F(FileFinderTest, ProbeAcceptsPatternsLongerThan64Characters) {
  const std::string deep = "/" + std::string(70, 'D') + "/00FA0005.OUT";
  platform.addFile(deep, "abc");
  finder.probeFile(deep, error, size);
  EXPECT_EQ(0, error);
  EXPECT_EQ(3u, size);
}

TEST_F(FileFinderTest, ListsMatchesInDirectoryOrderAndWritesOnlyTheNameAndNul) {
  platform.addFile("/BT/HOLD/12.out", "1");
  platform.addFile("/BT/HOLD/00FAABCD.OUT", "22");
  platform.addFile("/BT/HOLD/README.TXT", "333");
  std::string buffer = paddedPattern("C:\\BT\\HOLD\\*.OUT");
  finder.findFirstName(buffer, error, size);
  ASSERT_EQ(0, error);
  EXPECT_EQ(1u, size);
  // The rest of the buffer keeps the pattern and its filler from position 8 on.
  EXPECT_EQ(std::string("12.OUT\0", 7) + paddedPattern("C:\\BT\\HOLD\\*.OUT").substr(7), buffer);

  std::string next(64, '\0');
  finder.findNextName(next, error, size);
  ASSERT_EQ(0, error);
  EXPECT_EQ(2u, size);
  EXPECT_EQ(std::string("00FAABCD.OUT") + std::string(52, '\0'), next);

  std::string after(64, 'x');
  finder.findNextName(after, error, size);
  EXPECT_EQ(18, error);
  EXPECT_EQ(std::string(64, 'x'), after);  // a failed call writes nothing
  finder.findNextName(after, error, size);
  EXPECT_EQ(18, error);
}

TEST_F(FileFinderTest, AProbeBetweenFirstAndNextEndsTheListing) {
  platform.addFile("/BT/HOLD/1234ABCD.OUT", "");
  platform.addFile("/BT/HOLD/1234ABCE.OUT", "");
  platform.addFile("/BT/HOLD/0000FFFC.WE1", "");
  std::string buffer = paddedPattern("C:\\BT\\HOLD\\1234????.OUT");
  finder.findFirstName(buffer, error, size);
  ASSERT_EQ(0, error);
  EXPECT_EQ("1234ABCD.OUT", buffer.substr(0, 12));

  finder.probeFile("C:\\BT\\HOLD\\0000FFFC.WE1", error, size);
  ASSERT_EQ(0, error);
  std::string next(64, '\0');
  finder.findNextName(next, error, size);  // continues the probe's search, which is over
  EXPECT_EQ(18, error);
}

TEST_F(FileFinderTest, FindFirstOnAMissingDirectoryOrNoMatch) {
  platform.addFile("/BT/HOLD/README.TXT", "");
  std::string buffer = paddedPattern("C:\\BT\\GONE\\*.OUT");
  const std::string before = buffer;
  finder.findFirstName(buffer, error, size);
  EXPECT_EQ(3, error);
  EXPECT_EQ(before, buffer);
  buffer = paddedPattern("C:\\BT\\HOLD\\*.OUT");
  finder.findFirstName(buffer, error, size);
  EXPECT_EQ(2, error);
  EXPECT_EQ(77u, size);
  // A directory found by an earlier search and removed since is missing again.
  platform.removeFile("/BT/HOLD/README.TXT");
  platform.removeFile("/BT/HOLD");
  buffer = paddedPattern("C:\\BT\\HOLD\\*.OUT");
  finder.findFirstName(buffer, error, size);
  EXPECT_EQ(3, error);
  finder.probeFile("C:\\BT\\HOLD\\README.TXT", error, size);
  EXPECT_EQ(3, error);
}

TEST_F(FileFinderTest, ListingSkipsAFileRemovedAfterTheSearchStarted) {
  platform.addFile("/BT/A.OUT", "");
  platform.addFile("/BT/B.OUT", "bb");
  std::string buffer = paddedPattern("/BT/*.OUT");
  finder.findFirstName(buffer, error, size);
  ASSERT_EQ("A.OUT", buffer.substr(0, 5));
  platform.removeFile("/BT/B.OUT");
  std::string next(64, '\0');
  finder.findNextName(next, error, size);
  EXPECT_EQ(18, error);
}

}  // namespace
}  // namespace netbaler
