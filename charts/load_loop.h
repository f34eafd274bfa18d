// The load loop shared by the five chart loaders: it reads a chart data file line by
// line, lets the record type's module take each line apart and store it when its key
// is new, and shows what it loads and how far it has got.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace charts {

// What one loader adds to the loop.
struct LoaderRules {
  std::string_view prefix;       // of the file name: "KT", "BI", ...
  std::string_view title;        // row 17, column 12; the key follows it
  std::string_view kindLetters;  // empty: no characters are dropped
  std::size_t minimumLength = 0;
  bool closingFullBar = false;  // the 100 % line after the loop
  // The module.
  void (*Open)() = nullptr;
  void (*Close)() = nullptr;
  std::uint8_t (*Status)() = nullptr;
  // Clears the record buffer, takes the line's fields into it and looks its key up;
  // Status is then 0 when the key exists already.
  void (*TakeLine)(std::string_view line) = nullptr;
  // The key display of a new record (key and blanks) and the key that "Existiert :"
  // names.
  std::string (*KeyDisplay)() = nullptr;
  std::string (*ShownKey)() = nullptr;
  // Adds and writes the record buffer.
  void (*Store)() = nullptr;
};

// Runs the loop over the file prefix + "." + chart number in the current directory.
// `year` (accounts only) becomes CurrentYear once the module has been opened.
void RunLoad(const LoaderRules& rules, std::uint8_t chartNumber, const std::uint8_t* year);

// The progress line: a bar of one "▒" per full 5 %, the percentage and " % geladen",
// at column 12, row 15. An empty file counts as fully loaded.
void ShowProgress(double bytesRead, double fileSize);

}  // namespace charts
