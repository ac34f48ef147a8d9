/*
 * Checks how DOS patterns and paths find files on a host disk whose names may be in either case.
 * The first two tests call the matching and upcasing functions directly; the others fill a fake
 * platform, run a FileFinder over it and compare what comes back. A probe answers with one file or
 * nothing, while a listing gives the matching files and, apart from them, matching entries of
 * another type.
 */
#include "dosfile/file_finder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/expect_failure.h"
#include "support/fake_platform.h"
#include "text/ascii.h"

namespace netbaler {
namespace {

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
    // A std::string rather than a char pointer, since one row holds a NUL: with its length of 5
    // given, all five characters reach the function, and "AB" plus three blanks must come back.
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
    ascii::upcaseInPlace(text);
    EXPECT_EQ(c.upcased, text);
  }
}

class FileFinderTest : public ::testing::Test {
 protected:
  FileFinderTest() { platform.setCurrentDirectory("/bbs"); }
  static std::vector<std::string> namesOf(const Listing& listing) {
    std::vector<std::string> names;
    for (const FoundFile& file : listing.files) {
      names.push_back(file.name + ":" + std::to_string(file.size));
    }
    return names;
  }
  test::FakePlatform platform;
  // Has to stay below the platform: members are built in the order of their declaration, and this
  // one is built from it.
  FileFinder finder{platform};
};

TEST_F(FileFinderTest, ProbeReportsRegularFilesOnly) {
  platform.addFile("/BT/HOLD/00fa0005.out", "12345");
  platform.addFile("/BT/HOLD/EMPTY.CLO", "");
  platform.addFile("/BT/HOLD/.hidden", "x");
  platform.addDir("/BT/HOLD/SUB.DIR");
  struct Case {
    const char* pattern;
    const char* found;  // name and size, or "" for nothing
  };
  const Case kCases[] = {
      {"C:\\BT\\HOLD\\00FA0005.OUT", "00FA0005.OUT:5"},  // drive dropped, case of the disk
      {"/bt/hold/00fa0005.OUT", "00FA0005.OUT:5"},
      {"C:\\BT\\HOLD\\EMPTY.CLO", "EMPTY.CLO:0"},
      {"C:\\BT\\HOLD\\*.CLO", "EMPTY.CLO:0"},
      {"C:\\BT\\HOLD\\SUB.DIR", ""},  // a directory is never found
      {"C:\\BT\\HOLD\\.HIDDEN", ""},
      {"C:\\BT\\HOLD\\MISSING.OUT", ""},
      {"C:\\BT\\NONE\\00FA0005.OUT", ""},
      {"C:\\BT\\HOLD\\00FA0005.OUT\\X", ""},             // a file is no directory
      {"..\\BT\\HOLD\\00FA0005.OUT", "00FA0005.OUT:5"},  // relative to /bbs
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    std::optional<FoundFile> found = finder.probe(c.pattern);
    // Nothing found compares as "", which no found file can give, as its text has a colon even at
    // size 0.
    EXPECT_EQ(c.found, found ? found->name + ":" + std::to_string(found->size) : "");
  }
}

TEST_F(FileFinderTest, ProbeAcceptsPatternsLongerThan64Characters) {
  const std::string deep = "/" + std::string(70, 'D') + "/00FA0005.OUT";
  platform.addFile(deep, "abc");
  ASSERT_TRUE(finder.probe(deep));
  EXPECT_EQ(3u, finder.probe(deep)->size);
}

TEST_F(FileFinderTest, ListsMatchesInDirectoryOrderUpperCased) {
  platform.addFile("/BT/HOLD/12.out", "1");
  platform.addFile("/BT/HOLD/00FAABCD.OUT", "22");
  platform.addFile("/BT/HOLD/README.TXT", "333");
  platform.addDir("/BT/HOLD/DIR.OUT");
  // README.TXT fails the pattern and is in neither list; DIR.OUT fits it but goes to passedOver.
  // Having 12.OUT ahead of 00FAABCD.OUT shows that the result is not sorted by name.
  Listing listed = finder.list("C:\\BT\\HOLD\\*.OUT", 9999);
  EXPECT_EQ((std::vector<std::string>{"12.OUT:1", "00FAABCD.OUT:2"}), namesOf(listed));
  ASSERT_EQ(1u, listed.passedOver.size());
  EXPECT_EQ("DIR.OUT", listed.passedOver.front().name);
  EXPECT_EQ(EntryType::directory, listed.passedOver.front().type);
}

TEST_F(FileFinderTest, AListingPatternMustFitThePatternArea) {
  const std::string dir = "/" + std::string(57, 'D') + "/";
  platform.addFile(dir + "A.OUT", "");
  EXPECT_EQ(1u, finder.list(dir + "*.OUT", 9999).files.size());  // 64 characters
  test::expectFailure([&] { finder.list(dir + "??.OUT", 9999); }, dos::kIllegalFunctionCall, 9999);
}

TEST_F(FileFinderTest, AMissingDirectoryOrNoMatchListsNothing) {
  platform.addFile("/BT/HOLD/README.TXT", "");
  EXPECT_TRUE(finder.list("C:\\BT\\GONE\\*.OUT", 9999).files.empty());
  EXPECT_TRUE(finder.list("C:\\BT\\HOLD\\*.OUT", 9999).files.empty());
  // A directory found by an earlier search and removed since is missing again.
  EXPECT_TRUE(finder.probe("C:\\BT\\HOLD\\README.TXT"));
  // The successful probe just above matters: the finder has resolved the directory by then, so a
  // stale answer kept from that search would show in the checks below.
  platform.removeFile("/BT/HOLD/README.TXT");
  platform.removeFile("/BT/HOLD");
  EXPECT_TRUE(finder.list("C:\\BT\\HOLD\\*.OUT", 9999).files.empty());
  EXPECT_FALSE(finder.probe("C:\\BT\\HOLD\\README.TXT"));
}

// A file removed between the reading of the directory and the stat that reports it.
class VanishingPlatform : public test::FakePlatform {
 public:
  int statPath(const std::string& hostPath, PathInfo& info) override {
    // Only the stat misses this file. The directory reading is not overridden and still returns
    // its name, so the finder meets an entry it can no longer describe.
    if (hostPath == "/BT/B.OUT") {
      return ENOENT;
    }
    return FakePlatform::statPath(hostPath, info);
  }
};

TEST(FileFinderListing, SkipsAFileRemovedAfterTheDirectoryWasRead) {
  VanishingPlatform platform;
  platform.addFile("/BT/A.OUT", "");
  platform.addFile("/BT/B.OUT", "bb");
  platform.addFile("/BT/C.OUT", "ccc");
  FileFinder finder(platform);
  Listing listed = finder.list("/BT/*.OUT", 9999);
  ASSERT_EQ(2u, listed.files.size());
  EXPECT_EQ("A.OUT", listed.files[0].name);
  EXPECT_EQ("C.OUT", listed.files[1].name);
}

TEST_F(FileFinderTest, AProbeOfAnotherKindOfFileFailsWhenItMustBePlain) {
  platform.addDir("/BT/HOLD/00FA0005.CLO");
  EXPECT_FALSE(finder.probe("/BT/HOLD/00FA0005.CLO"));
  // A directory, which probe treats as nothing found, is an error for probePlain; a name that is
  // absent altogether still gives an empty result, as the last check shows.
  test::expectFailure([&] { finder.probePlain("/BT/HOLD/00FA0005.CLO", 4150); },
                      dos::kPathFileAccessError, 4150);
  EXPECT_FALSE(finder.probePlain("/BT/HOLD/00FA0006.CLO", 4150));
}

}  // namespace
}  // namespace netbaler
