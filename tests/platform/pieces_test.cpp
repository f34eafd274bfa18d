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

}  // namespace
