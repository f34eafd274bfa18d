#include "format/picture.h"

#include <gtest/gtest.h>

namespace {

struct PictureCase {
  double value;
  const char* mask;
  const char* expected;
};

TEST(PictureTest, FormatsThroughMasks) {
  const PictureCase cases[] = {
      {12.34, "###,#", " 12,3"},
      {5.25, "###,#", "  5,3"},  // half rounds up
      {0, "###,#", "  0,0"},
      {100, "###,#", "100,0"},
      {3.5, "#,###", "3,500"},
      {1234.5, "#,###", "4,500"},  // leading digits dropped
      {12, "#", "2"},
      {1234567.891, "#.###.###,##", "1.234.567,89"},
      {-1234.5, "#.###.###,##", "   -1.234,50"},
      {-123, "##.###", "  -123"},
      {12345678, "#.###.###", "2.345.678"},
      {-0.05, "###,##", " -0,05"},
      {-0.5, "###,#", " -0,5"},
      {911231, "##.##.##", "31.12.91"},
      {910105, "##.##.##", "05.01.91"},
      {0, "ZZ.ZZ.ZZ", "        "},
      {93015, "##:##:##", " 9:30:15"},
      {10203, "##/##/##", " 1/02/03"},
      {42, "****#", "***42"},
      {1234.5, "**.***,##", "*1.234,50"},
      {0, "###Z", "    "},
      {0, "####", "   0"},
      {12.5, "###", " 13"},
      {-2.5, "###", " -3"},
      // The masks of the installer and the loaders.
      {99.95, "###,#", "100,0"},   // rounding carries into the whole part
      {-12.25, "###,#", "-12,3"},  // half away from zero when negative
      {-0.04, "###,#", "  0,0"},   // rounds to zero: no sign left
      {-0.05, "###,#", " -0,1"},
      {12, "#,###", "2,000"},
      {-1.5, "#,###", "1,500"},  // the sign is dropped with what does not fit
      {7, "#", "7"},
      {-7, "#", "7"},  // the sign does not fit a one-place mask
      {0.5, "#", "1"},
      {50.125, "###,##", " 50,13"},
      {-5.005, "###,##", " -5,01"},
      {920229, "##.##.##", "29.02.92"},
      {920101, "ZZ.ZZ.ZZ", "01.01.92"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(format::FormatPicture(c.value, c.mask), c.expected)
        << c.value << " through \"" << c.mask << "\"";
  }
}

TEST(PictureTest, ResultIsAsLongAsTheMask) {
  const char* masks[] = {"#",        "###,#",     "#.###.###,##",
                         "##:##:##", "**.***,##", "##############################"};
  const double values[] = {0, 1, -1, 0.5, -999999999.99, 1e40, 123456789012345.0};
  for (const char* mask : masks) {
    for (const double value : values) {
      EXPECT_EQ(format::FormatPicture(value, mask).size(), std::string(mask).size())
          << value << " through \"" << mask << "\"";
    }
  }
}

}  // namespace
