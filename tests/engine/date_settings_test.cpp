// The program-wide short date format, in a process of its own so that it
// starts unset.
#include "base/date_settings.h"

#include <gtest/gtest.h>

#include "engine/anonym.h"

namespace orbal {
namespace {

TEST(DateSettings, OnlyABirthDateThatIsReadAsADateForcesTheFormat) {
  EXPECT_FALSE(ShortDateFormatForced());
  EXPECT_EQ(ForcedShortDateFormat(), nullptr);
  EXPECT_EQ(ForcedDateSeparator(), '\0');

  // Length, marker and non-digit rules decide before any date is read.
  for (const char* field : {"0101200 ", "XXXXXXXX", "01a12000"}) {
    CheckBirthDate(field);
    EXPECT_FALSE(ShortDateFormatForced()) << field;
  }

  // An invalid date has been read as one: the format is forced all the same.
  EXPECT_EQ(CheckBirthDate("31042001"), '4');
  EXPECT_TRUE(ShortDateFormatForced());
  EXPECT_STREQ(ForcedShortDateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(ForcedDateSeparator(), '/');

  ForceShortDateFormat();
  EXPECT_STREQ(ForcedShortDateFormat(), "dd/mm/yyyy");
}

}  // namespace
}  // namespace orbal
