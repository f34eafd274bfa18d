// A headless machine on temporary host directories, for the platform's own tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace platform_test {

namespace fs = std::filesystem;

// A fresh temporary directory, removed with everything in it at the end.
using TempDir = testsupport::TempDir;

inline void WriteHostFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

using testsupport::ReadHostFile;

// Drive C on a temporary directory; drive A a set of two diskettes.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c());
    fs::create_directories(disk1());
    fs::create_directories(disk2());
    Start();
  }
  void Start(const std::string& keys = "") {
    headless::Settings settings = testsupport::MachineOn(c());
    settings.drives.push_back({'A', {disk1().string(), disk2().string()}});
    settings.keys = keys;
    settings.screenLog = screenLog_;
    settings.printerFile = (root_.path() / "printer.out").string();
    testsupport::StartMachine(settings);
  }
  fs::path c() const { return root_.path() / "c"; }
  fs::path disk1() const { return root_.path() / "disk1"; }
  fs::path disk2() const { return root_.path() / "disk2"; }
  fs::path outside() const { return root_.path() / "outside"; }

  TempDir root_;
  std::string screenLog_;
};

}  // namespace platform_test
