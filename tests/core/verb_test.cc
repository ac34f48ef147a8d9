#include "core/verb.h"

#include <gtest/gtest.h>

#include <string>

namespace netbaler {
namespace {

// The journal keeps the verb as its word: a journal an earlier run left must read back as
// the same verb, and a word of no verb as none.
TEST(Verb, JournalWordsReadBackAsTheirVerb) {
  struct Case {
    const char* word;
    Verb verb;
  };
  const Case kCases[] = {
      {"SEND", Verb::send}, {"DSEND", Verb::dsend}, {"HOLD", Verb::hold}, {"ROUTE", Verb::route},
      {"POLL", Verb::poll}, {"RR", Verb::rr},       {"", Verb::none},     {"SENDING", Verb::none},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.verb, verbOfText(c.word));
    if (c.verb != Verb::none) {
      EXPECT_EQ(c.word, std::string(verbText(c.verb)));
    }
  }
}

// A command line's first word names its verb by its beginning.
TEST(Verb, FirstWordNamesTheVerbItBeginsWith) {
  struct Case {
    const char* word;
    Verb verb;
  };
  const Case kCases[] = {
      {"SEND ", Verb::send},    {"SENDING ", Verb::send}, {"DSEND ", Verb::dsend},
      {"ROUTEX ", Verb::route}, {"RR ", Verb::rr},        {"SNED ", Verb::none},
      {"250/5 ", Verb::none},   {"SEN ", Verb::none},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.verb, verbOfWord(c.word));
  }
}

}  // namespace
}  // namespace netbaler
