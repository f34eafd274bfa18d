// Printer control settings, the printer device and the program-wide names, set up at
// start-up before the driver runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// The package's printer settings: Epson-compatible defaults, replaced by the printer
// settings file VOKFBPRT.0 when it is present in the current directory.
struct PrinterSettingsRecord {
  std::uint8_t digit1 = 0;
  std::uint8_t digit2 = 0;  // always 0 after start-up
  std::uint8_t digit3 = 0;
  std::uint16_t number1 = 72;
  std::uint16_t number2 = 8;
  // Control strings 1..6 (index 0..5): 128..159 printable, 10 cpi, 12 cpi, condensed,
  // double width on, double width off.
  std::array<std::string, 6> controls = {
      "\x1b"
      "6",
      "\x1bP",
      "\x1bM",
      "\x0f",
      std::string("\x1bW\x01", 3),
      std::string("\x1bW\x00", 3)};
};

struct SettingsState {
  PrinterSettingsRecord PrinterSettings;
  bool printerOpen = false;            // the printer device "LPT1" is open for writing
  std::string DatabaseName = "VOKFB";  // the package database, opened by the loaders
  std::uint8_t CurrentYear = 0;        // two-digit year, (year - 1900) of today
};

extern SettingsState state;

// The program-wide names are read everywhere; these are the ways other modules change
// them. Reset gives back the state of a program that has not started (for tests).
void SetCurrentYear(std::uint8_t year);
void SetDatabaseName(std::string_view name);
void Reset();

// Fills PrinterSettings from "VOKFBPRT.0" when it can be opened; keeps the defaults
// otherwise. A file shorter than 2000 bytes, or one that fails to close, ends the
// program with the run-time I/O error stop.
void LoadPrinterSettings();

// The subsystem's start-up: DatabaseName and CurrentYear, the printer device, then
// the printer settings (defaults, LoadPrinterSettings, digit setting 2 := 0).
void StartUp();

}  // namespace settings
