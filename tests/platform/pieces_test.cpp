// A text cut into pieces: where the empty pieces are, which the lists and the line
// readers above rely on (an empty directory in PATH, a last line without its end).
#include "platform/pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string_view>;

TEST(Pieces, SplitKeepsEveryPieceEndedByKeepsNoEmptyLast) {
  struct Case {
    std::string_view text;
    Pieces split, endedBy;
  };
  const Case cases[] = {
      {"", {""}, {}},
      {";", {"", ""}, {""}},
      {"a", {"a"}, {"a"}},
      {"a;", {"a", ""}, {"a"}},
      {"a;;b", {"a", "", "b"}, {"a", "", "b"}},
      {";a;b;;", {"", "a", "b", "", ""}, {"", "a", "b", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(pieces::Split(c.text, ';'), c.split);
    EXPECT_EQ(pieces::EndedBy(c.text, ';'), c.endedBy);
  }
}

TEST(Pieces, TrimTakesBlanksTabsAndTheCrOfALineEnd) {
  struct Case {
    std::string_view piece, trimmed;
  };
  const Case cases[] = {
      {" \tTARGET = C:\\VOK \t\r", "TARGET = C:\\VOK"},
      {"\r\n", "\r\n"},  // a CR before other text is text
      {"\r", ""},
      {"", ""},
      {"a", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(pieces::Trim(c.piece), c.trimmed) << c.piece;
}

}  // namespace
