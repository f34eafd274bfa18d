#include "charts/load_loop.h"

#include <cmath>

#include "database/engine.h"
#include "format/picture.h"
#include "format/settings.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace charts {
namespace {

constexpr int kColumn = 12;
constexpr int kScaleRow = 14;
constexpr int kProgressRow = 15;
constexpr int kTitleRow = 17;
constexpr std::uint8_t kProgressAttr = 3;  // cyan on black
constexpr std::size_t kBarLength = 20;
constexpr char kBarChar = '\xB1';
constexpr std::size_t kLineLength = 255;
constexpr std::uint16_t kDbErrorMessage = 42;
constexpr int kDbErrorPause = 2000;

LoadReport report;
std::string chartFolder;  // in front of the file names: "" or "C:\VOKFB\VOKNEU\"

void Highlight(std::string_view text, int column, int row) {
  screen::PutText(text, column, row, screen::state.HighlightAttr);
}

// Drops every character in front of the first kind letter. False, after reporting
// the remaining length, when the line is then shorter than a record.
bool FindKindLetter(const LoaderRules& rules, std::string& line) {
  if (rules.kindLetters.empty()) return true;
  const std::size_t first = line.find_first_of(rules.kindLetters);
  line.erase(0, first == std::string::npos ? line.size() : first);
  if (line.size() >= rules.minimumLength) return true;
  console::WriteLn(std::to_string(line.size()));
  return false;
}

// One line of the chart data file; bytesRead counts it with its line end.
void LoadLine(const LoaderRules& rules, const LineSteps& steps, dos::TextFile& chart,
              std::string_view fileName, double& bytesRead, double fileSize) {
  std::string line;
  chart.ReadLine(line, kLineLength);  // false only at the end or with an I/O result
  runtime::CheckIo(fileName);
  bytesRead += static_cast<double>(line.size()) + 2;
  line = text::PadText(line, kLineLength);
  if (!FindKindLetter(rules, line)) {
    ++report.tooShort;
    return;
  }
  steps.TakeLine(line);
  if (steps.Status() != 0) {
    Highlight(steps.KeyDisplay(rules.keyDisplayWidth),
              kColumn + static_cast<int>(rules.title.size()), kTitleRow);
    ShowProgress(bytesRead, fileSize);
    // The record with all its keys, or nothing of it, however the program ends.
    db::DbBeginUnit();
    steps.Store();
    db::DbEndUnit();
    if (!db::DbError()) ++report.stored;
  } else {
    console::WriteLn("Existiert :" + steps.ShownKey());
    ++report.existing;
  }
}

// The size of the chart data file in bytes; false when it cannot be opened.
bool ChartFileSize(std::string_view fileName, double& size) {
  dos::File probe;
  const bool opened = probe.Reset(fileName, 1, true);
  if (dos::IoResult() != 0 || !opened) return false;
  size = static_cast<double>(probe.FileSize());
  runtime::CheckIo(fileName);
  probe.Close();
  runtime::CheckIo(fileName);
  return true;
}

void LoadLines(const LoaderRules& rules, const LineSteps& steps, dos::TextFile& chart,
               std::string_view fileName, double fileSize) {
  Highlight(rules.title, kColumn, kTitleRow);
  double bytesRead = 0;
  do {
    LoadLine(rules, steps, chart, fileName, bytesRead, fileSize);
    steps.Close();
    // The line's record is stored whole (allocated, its keys entered, written) and the
    // database closed: a stop point.
    runtime::StopIfSignalled();
    steps.Open();
  } while (!chart.Eof() && !db::DbError());
  runtime::CheckIo(fileName);
  if (db::DbError()) {
    report.dbError = true;
    messages::ShowError(kDbErrorMessage);
    console::Delay(kDbErrorPause);
  }
  steps.Close();
}

}  // namespace

void ShowProgress(double bytesRead, double fileSize) {
  const double percent = fileSize > 0 ? bytesRead / fileSize * 100 : 100;
  const double fifths = std::trunc(percent / 5);
  const std::size_t bar =
      fifths <= 0 ? 0 : (fifths >= kBarLength ? kBarLength : static_cast<std::size_t>(fifths));
  const std::string line =
      std::string(bar, kBarChar) + " " + format::FormatPicture(percent, "###,#") + " % geladen";
  screen::PutText(line, kColumn, kProgressRow, kProgressAttr);
}

void SetChartFolder(std::string_view folder) {
  chartFolder = std::string(folder);
}

const LoadReport& LastLoad() {
  return report;
}

void RunLoad(const LoaderRules& rules, const LineSteps& steps, std::uint8_t chartNumber,
             const std::uint8_t* year) {
  report = LoadReport{};
  screen::ScreenReset();
  Highlight(std::string(60, ' '), kColumn, kProgressRow);
  Highlight("0...............100%", kColumn, kScaleRow);
  if (year != nullptr) settings::SetCurrentYear(0);
  report.fileName = std::string(rules.prefix) + "." + format::FormatPicture(chartNumber, "#");
  const std::string fileName = chartFolder + report.fileName;
  double fileSize = 0;
  if (!ChartFileSize(fileName, fileSize)) return;
  report.fileFound = true;
  dos::TextFile chart;
  chart.Reset(fileName);
  runtime::CheckIo(fileName);
  steps.Open();
  if (year != nullptr) settings::SetCurrentYear(*year);
  if (steps.Status() == 0) {
    LoadLines(rules, steps, chart, fileName, fileSize);
  } else {
    report.dbError = true;  // the database could not be opened for the load
  }
  // Closed on the failed-open path too, so that no loader leaves a file handle behind.
  chart.Close();
  runtime::CheckIo(fileName);
  if (rules.closingFullBar) ShowProgress(fileSize, fileSize);
  db::DbShutdown();
}

}  // namespace charts
