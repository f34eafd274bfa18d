// A text cut at a separator into its pieces: the lists and line-oriented files that every
// room reads ("C=/daten;D=/prog", the host's PATH, the lines of a file), and a line
// without what surrounds its text.
#pragma once

#include <string_view>
#include <vector>

namespace pieces {

// The pieces between the separators, in order, empty ones included: "a;;b;" gives "a",
// "", "b" and "". An empty text is one empty piece. The pieces are views into `text`.
inline std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// The pieces that each separator ends, as the lines of a file: as Split, but a separator
// at the very end ends the last piece and begins no empty one ("a\nb\n" gives "a" and
// "b", as "a\nb" does). An empty text has no piece.
inline std::vector<std::string_view> EndedBy(std::string_view text, char separator) {
  std::vector<std::string_view> pieces = Split(text, separator);
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// A piece without the blanks and tabs around it and without a CR at its end (what is
// left of a CR LF line end when a text is cut at LF).
inline std::string_view Trim(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace pieces
