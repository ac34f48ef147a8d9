/*
 * Checks the text handling behind flow files, on strings alone. Raw bytes are first cut to usable
 * text, which is then searched for an archive's line, extended with a new entry, or merged with
 * the text of another flow file. Throughout, an archive must end up listed once and every other
 * entry must survive.
 */
#include "archive/flow_text.h"

#include <gtest/gtest.h>

namespace netbaler {
namespace {

constexpr const char* kArchive = "/o/0000FFFE.WE1";

TEST(FlowText, ReadsEveryByteUpToTheFirstCtrlZWithoutNuls) {
  EXPECT_EQ("#/a\r\n#/b\r\n", flowTextOf("#/a\r\n#/b\r\n"));
  // The explicit length 10 is needed because a plain literal would end at the NUL. The NUL is
  // dropped, the LF after it stays, and Ctrl-Z cuts off the second entry.
  EXPECT_EQ("#/a\n", flowTextOf(std::string("#/a\0\n\x1A#/b\n", 10)));
  EXPECT_EQ("", flowTextOf(""));
  EXPECT_EQ("", flowTextOf("\x1A#/a\n"));
}

TEST(FlowText, ListsTheArchiveOnlyOnALineOfItsOwnPath) {
  struct Case {
    const char* text;
    bool listed;
  };
  // A line counts with a # or ^ mark or with none, but not with ~. The rest must equal the whole
  // path, so a longer name or a leading blank does not match.
  const Case kCases[] = {
      {"#/o/0000FFFE.WE1\n", true},
      {"^/o/0000FFFE.WE1", true},
      {"/o/0000fffe.we1\r\n", true},            // case ignored, CR LF line end
      {"#/o/X.TH1\n#/o/0000FFFE.WE1\r", true},  // not the first line, CR at the end
      {"~/o/0000FFFE.WE1\n", false},            // sent already
      {"#/o/00BA0000.WE1\n", false},            // same weekday, another archive
      {"#/o/0000FFFE.WE12\n", false},
      {" #/o/0000FFFE.WE1\n", false},
      {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.listed, listsArchive(c.text, kArchive));
  }
}

TEST(FlowText, UpdateKeepsEveryEntryAndAddsTheNewOneOnce) {
  const std::string entry = std::string("#") + kArchive + "\n";
  struct Case {
    const char* oldText;
    std::string result;
  };
  // An archive already listed leaves the text unchanged; otherwise the entry goes at the end,
  // after the existing line ends as they were.
  const Case kCases[] = {
      {"#/o/0000FFFE.TU1\n", "#/o/0000FFFE.TU1\n" + entry},  // older archive kept
      {"#/o/0000FFFE.TU1", "#/o/0000FFFE.TU1\n" + entry},    // no LF: one put between
      {"#/o/0000FFFE.TU1\r\n", "#/o/0000FFFE.TU1\r\n" + entry},
      {"#/o/0000FFFE.WE1\n#/o/A.TU1\n", "#/o/0000FFFE.WE1\n#/o/A.TU1\n"},
      {"", entry},  // the empty .CLO a POLL leaves
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.oldText);
    EXPECT_EQ(c.result, updatedFlowText(c.oldText, entry, kArchive));
  }
}

TEST(FlowText, TakeoverNeverListsTheArchiveTwiceNorDropsAnEntry) {
  const std::string entry = std::string("#") + kArchive + "\n";
  struct Case {
    std::string newText;
    std::string takenText;
    std::string result;
  };
  // When the taken text already lists the archive, the new text gives up its own line and keeps
  // its others, so the taken entries stay in their order.
  const Case kCases[] = {
      {entry, "#/o/A.TU1\n", entry + "#/o/A.TU1\n"},
      {entry, "#/o/A.TU1", entry + "#/o/A.TU1"},
      {entry, "#/o/A.TU1\n" + entry, "#/o/A.TU1\n" + entry},
      {entry, entry, entry},
      // A second takeover keeps what the first one took over.
      {entry + "#/o/A.TU1\n", "#/o/B.MO1\n", entry + "#/o/A.TU1\n#/o/B.MO1\n"},
      {entry + "#/o/A.TU1\n", "#/o/B.MO1\n" + entry, "#/o/A.TU1\n#/o/B.MO1\n" + entry},
      {"#/o/A.TU1", "", "#/o/A.TU1"},
  };
  for (const Case& c : kCases) {
    // Both texts are traced because several rows share the same first one.
    SCOPED_TRACE(c.newText + " + " + c.takenText);
    EXPECT_EQ(c.result, mergeTakenOverText(c.newText, c.takenText, kArchive));
  }
}

TEST(FlowText, JoinPutsAnLfBetweenTextsOnlyWhenNeeded) {
  EXPECT_EQ("#/a\n#/b\n", joinFlowTexts("#/a", "#/b\n"));
  EXPECT_EQ("#/a\n#/b\n", joinFlowTexts("#/a\n", "#/b\n"));
  // An empty first text gets no LF, which would otherwise leave a blank line at the top.
  EXPECT_EQ("#/b\n", joinFlowTexts("", "#/b\n"));
}

}  // namespace
}  // namespace netbaler
