// Printer settings, the printer device and the program-wide names.
//
// Printer settings file "VOKFBPRT.0", read as one record of 2000 bytes
//   offset  width  field
//        0      4  not read
//        4      1  digit setting 1: one digit character (blank or other: 0)
//        5      1  digit setting 2, read the same way (reset to 0 after reading)
//        6      1  digit setting 3, read the same way
//        7      3  number setting 1: a whole number, blanks around the digits allowed
//       10      3  number setting 2, read the same way
//       13  1 + a  control string 1: length byte a, then a characters
//   14 + a  1 + b  control string 2: length byte b, then b characters
//        …         control strings 3 to 6 follow in the same form
//     rest         not read
#include "format/settings.h"

#include <algorithm>
#include <array>

#include "platform/dos.h"
#include "platform/printer.h"
#include "platform/runtime.h"
#include "text/text.h"

namespace settings {

SettingsState state;

void SetCurrentYear(std::uint8_t year) {
  state.CurrentYear = year;
}

void SetDatabaseName(std::string_view name) {
  state.DatabaseName = std::string(name);
}

void Reset() {
  state = SettingsState{};
}

namespace {

constexpr std::string_view kSettingsFile = "VOKFBPRT.0";
constexpr std::size_t kRecordBytes = 2000;
constexpr std::size_t kDigit1Offset = 4;
constexpr std::size_t kDigit2Offset = 5;
constexpr std::size_t kDigit3Offset = 6;
constexpr std::size_t kNumber1Offset = 7;
constexpr std::size_t kNumber2Offset = 10;
constexpr std::size_t kNumberWidth = 3;
constexpr std::size_t kControlsOffset = 13;
// Control string 1 holds up to 255 characters, the others up to 40.
constexpr std::size_t kShortControlMax = 40;

// The whole number written in `width` bytes at `offset` of the record (0 when none).
std::int16_t NumberAt(std::string_view record, std::size_t offset, std::size_t width) {
  const int from = static_cast<int>(offset) + 1;
  return text::FieldInt(record, from, from + static_cast<int>(width) - 1);
}

void ReadControlStrings(std::string_view record) {
  std::size_t p = kControlsOffset;
  for (std::size_t k = 0; k < state.PrinterSettings.controls.size(); ++k) {
    std::string& control = state.PrinterSettings.controls[k];
    control.clear();
    if (p >= record.size()) continue;
    const std::size_t length = static_cast<std::uint8_t>(record[p]);
    control = std::string(record.substr(p + 1, length));
    if (k > 0 && control.size() > kShortControlMax) control.resize(kShortControlMax);
    p += length + 1;
  }
}

}  // namespace

void LoadPrinterSettings() {
  dos::File file;
  if (!file.Reset(kSettingsFile, kRecordBytes, true)) {
    dos::IoResult();
    return;
  }
  std::array<std::uint8_t, kRecordBytes> buffer{};
  if (file.BlockRead(buffer, 1) != 1) {
    if (dos::IoResult() == 0) dos::SetIoResult(dos::kDiskReadError);
    runtime::CheckIo(kSettingsFile);
  }
  const std::string record(buffer.begin(), buffer.end());
  PrinterSettingsRecord& ps = state.PrinterSettings;
  ps.digit1 = static_cast<std::uint8_t>(NumberAt(record, kDigit1Offset, 1));
  ps.digit2 = static_cast<std::uint8_t>(NumberAt(record, kDigit2Offset, 1));
  ps.digit3 = static_cast<std::uint8_t>(NumberAt(record, kDigit3Offset, 1));
  ps.number1 = static_cast<std::uint16_t>(NumberAt(record, kNumber1Offset, kNumberWidth));
  ps.number2 = static_cast<std::uint16_t>(NumberAt(record, kNumber2Offset, kNumberWidth));
  ReadControlStrings(record);
  if (ps.controls[4].empty()) ps.controls[4] = std::string(1, '\0');
  file.Close();
  runtime::CheckIo(kSettingsFile);
}

void StartUp() {
  state.DatabaseName = "VOKFB";
  state.CurrentYear = static_cast<std::uint8_t>(static_cast<long>(text::TodayNumber()) / 10000);
  state.printerOpen = printer::Open();
  state.PrinterSettings = PrinterSettingsRecord{};
  LoadPrinterSettings();
  state.PrinterSettings.digit2 = 0;
}

}  // namespace settings
