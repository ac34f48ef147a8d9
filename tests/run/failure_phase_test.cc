#include <gtest/gtest.h>

#include "failure/locations.h"
#include "run/error_trap.h"

namespace netbaler {
namespace {

TEST(FailurePhase, RangesAndTheirRecordLines) {
  struct Case {
    unsigned location;
    const char* message;
  };
  const Case kCases[] = {
      {169, "Untrapped Critical Error"},  // a start step before the trap
      {170, ""},                          // option phase: the usage screen instead
      {760, ""},
      {800, "Untrapped Critical Error"},  // between the options and the control file
      {810, "Error Processing Control File"},
      {1990, "Error Processing Control File"},
      {2000, "Untrapped Critical Error"},
      {2010, "Error Ocurred During Destination Address Conversion"},
      {2700, "Error Ocurred Creating *.PKT File"},
      {2780, "Error Checking or Changing FLO File"},
      {3790, "Error Checking Existing Archives"},
      {3900, "Critical Error "},  // the trailing blank is part of the line
      {4095, "Critical Error "},
      {4100, "Error Creating or Updating FLO File"},
      {6050, "Error Creating or Updating FLO File"},
      {6100, "Untrapped Critical Error"},  // the screens
      {6420, "Error Processing OTHERS"},
      {6710, "Error Processing OTHERS"},
      {7000, "Untrapped Critical Error"},  // the activity log's line output
      {65535, "Untrapped Critical Error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.location);
    EXPECT_STREQ(c.message, phaseMessage(phaseOf(c.location)));
  }
}

TEST(FailurePhase, CodeLineHasTwoBlanksAroundOn) {
  EXPECT_EQ(" 58  ON  2700 \r\n", errorCodeLine({58, 2700}));
  EXPECT_EQ(" 5  ON  3900 \r\n", errorCodeLine({5, 3900}));
}

}  // namespace
}  // namespace netbaler
