// A headless machine with drive C on a temporary directory, the screen library
// started, and helpers to load a mask file and to read the screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/runtime.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "tests/support/machine.h"
#include "tests/support/mask_file.h"

namespace screentest {

class MachineTest : public ::testing::Test {
 protected:
  // Starts the machine; called by SetUp with the defaults, again by tests that want
  // a monochrome adapter or a transcript.
  void StartMachine(bool monochrome = false) {
    headless::Settings machine = testsupport::MachineOn(dir_.path());
    machine.monochrome = monochrome;
    machine.screenLog = (dir_.path() / "screen.log").string();
    std::filesystem::remove(machine.screenLog);
    testsupport::StartMachine(machine);
    screen::ChooseTextColour();
    screen::StartUp();
    fields::state.SkipInput = false;
  }
  void SetUp() override { StartMachine(); }
  void TearDown() override { screen::ScreenShutdown(); }

  // Writes INSTALL.BLD on drive C and loads it.
  void LoadMasks(const testsupport::MaskFileContents& contents) {
    testsupport::WriteMaskFile(dir_.path() / "INSTALL.BLD", contents);
    screen::state.MaskFileName = "C:\\INSTALL.BLD";
    screen::LoadMaskFile();
  }

  // Characters from column `from` to `to` of a row, as code page 437 bytes.
  static std::string Cells(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(headless::CharAt(c, row)));
    return s;
  }

  // The numbers of the fallback messages "FEHLER : n" that line 25 showed while the
  // program waited for keys, in order.
  std::vector<int> MessagesSeen() const {
    std::ifstream log(dir_.path() / "screen.log");
    std::vector<int> numbers;
    std::string line;
    int row = 0;
    int lastShown = -1;
    bool inScreen = false;
    while (std::getline(log, line)) {
      if (line.starts_with("--- screen")) {
        inScreen = true;
        row = 0;
        continue;
      }
      if (line.starts_with("--- attributes")) inScreen = false;
      if (!inScreen || ++row != 25) continue;
      const std::size_t at = line.find("FEHLER : ");
      const int shown = at == std::string::npos ? -1 : std::stoi(line.substr(at + 9, 4));
      if (shown >= 0 && shown != lastShown) numbers.push_back(shown);
      lastShown = shown;
    }
    return numbers;
  }

  testsupport::TempDir dir_;
};

}  // namespace screentest
