// The load loop shared by the five chart loaders (charts/loaders.cpp): it reads a chart
// data file line by line, lets the record type's module take each line apart and store
// it when its key is new, and shows what it loads and how far it has got.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "charts/module.h"
#include "text/text.h"

namespace charts {

// What one loader adds to the loop.
struct LoaderRules {
  std::string_view prefix;           // of the file name: "KT", "BI", ...
  std::string_view title;            // row 17, column 12; the key follows it
  std::uint8_t keyDisplayWidth = 0;  // of a new record's key display
  std::string_view kindLetters;      // empty: no characters are dropped
  std::size_t minimumLength = 0;
  bool closingFullBar = false;  // the 100 % line after the loop
};

// The module's part in the loop, bound to the module's state.
struct LineSteps {
  std::function<void()> Open;
  std::function<void()> Close;
  std::function<std::uint8_t()> Status;
  // Clears the record buffer, takes the line's fields into it and looks its key up;
  // Status is then 0 when the key exists already.
  std::function<void(std::string_view line)> TakeLine;
  // The key display of a new record (key and blanks, by the loader's key display
  // width) and the key that "Existiert :" names.
  std::function<std::string(std::uint8_t width)> KeyDisplay;
  std::function<std::string()> ShownKey;
  // Adds and writes the record buffer.
  std::function<void()> Store;
};

// The steps that every module takes the same way, bound to `module` (a state derived
// from charts::Module): Open, Close, Status, and Store as Add followed by Write. The
// loader adds TakeLine, KeyDisplay and ShownKey.
template <typename M>
LineSteps ModuleSteps(M& module) {
  LineSteps steps;
  steps.Open = [&module] { charts::Open(module); };
  steps.Close = [&module] { charts::Close(module); };
  steps.Status = [&module] { return module.Status; };
  steps.Store = [&module] {
    charts::Add(module);
    charts::Write(module);
  };
  return steps;
}

// The steps of a loader whose new record shows its key padded to the key display width
// and whose "Existiert :" names that key: every loader but the accounts', which show
// both keys. `takeLine` is the module's TakeLine, `key` its key of a record buffer.
template <auto& module, auto takeLine, auto key>
LineSteps KeyedLoaderSteps() {
  LineSteps steps = ModuleSteps(module);
  steps.TakeLine = [](std::string_view line) { takeLine(module, line); };
  steps.KeyDisplay = [](std::uint8_t width) { return text::PadText(key(module.record), width); };
  steps.ShownKey = [] { return key(module.record); };
  return steps;
}

// What the last RunLoad did, for a record of the installation.
struct LoadReport {
  std::string fileName;    // "KT.3"
  bool fileFound = false;  // the chart data file could be opened
  int stored = 0;          // lines stored as new records
  int existing = 0;        // lines whose key was there already ("Existiert :")
  int tooShort = 0;        // lines too short for a record after the kind letter
  bool dbError = false;    // the engine reported an error and the load stopped
};
const LoadReport& LastLoad();

// Where the loaders find their chart data files: "" (the start value) for the current
// directory, else a folder with its "\" ("C:\VOKFB\VOKNEU\"). The database stays
// the one in the current directory.
void SetChartFolder(std::string_view folder);

// Runs the loop over the file prefix + "." + chart number in the chart folder.
// `year` (accounts only) becomes CurrentYear once the module has been opened.
void RunLoad(const LoaderRules& rules, const LineSteps& steps, std::uint8_t chartNumber,
             const std::uint8_t* year = nullptr);

// The progress line: a bar of one "▒" per full 5 %, the percentage and " % geladen",
// at column 12, row 15. An empty file counts as fully loaded.
void ShowProgress(double bytesRead, double fileSize);

}  // namespace charts
