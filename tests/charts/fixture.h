// A headless machine whose drive C is a temporary directory holding the package
// database, with helpers to write chart data files, to read stored records back
// through the record-access modules and to read the loader's screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "charts/balance_structure.h"
#include "charts/module.h"
#include "charts/record_keys.h"
#include "charts/vat_rates.h"
#include "database/check.h"
#include "database/engine.h"
#include "database/real48.h"
#include "format/settings.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/screen.h"
#include "tests/support/chart_line.h"
#include "tests/support/host_files.h"
#include "tests/support/lines.h"
#include "tests/support/machine.h"

namespace chartstest {

// Fields of a stored record at the offsets of its layout, read independently of the
// module that wrote it.
inline std::string Str(std::span<const std::uint8_t> rec, std::size_t offset) {
  return std::string(rec.begin() + static_cast<std::ptrdiff_t>(offset) + 1,
                     rec.begin() + static_cast<std::ptrdiff_t>(offset) + 1 + rec[offset]);
}
inline double Real(std::span<const std::uint8_t> rec, std::size_t offset) {
  return db::DecodeReal48(rec.subspan(offset).first<6>());
}
inline char Chr(std::span<const std::uint8_t> rec, std::size_t offset) {
  return static_cast<char>(rec[offset]);
}

using testsupport::ReadHostFile;

class ChartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartMachine(testsupport::MachineOn(dir_.path()));
    db::DbInit();
    screen::StartUp();
    settings::Reset();
    settings::state.CurrentYear = 93;
    // Handles left open by an earlier test that stopped half-way.
    charts::SharedDatabase() = charts::DatabaseHandle{};
    *balance_structure::state.database = charts::DatabaseHandle{};
    *vat_rates::state.database = charts::DatabaseHandle{};
  }
  void TearDown() override { db::DbShutdown(); }

  // A chart data file in the current directory, bytes as given.
  void WriteChart(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(dir_.path() / name, bytes);
  }
  // A line with texts placed at 1-based columns, blanks between.
  static std::string Columns(std::initializer_list<std::pair<int, std::string>> parts) {
    return testsupport::Columns(parts);
  }
  // Lines joined with CR LF, the last one ended too.
  static std::string Lines(const std::vector<std::string>& lines) {
    return testsupport::CrlfText(lines);
  }

  // The structural check of the package database and the check of its records' keys.
  std::vector<std::string> CheckFindings() {
    dos::File f;
    EXPECT_TRUE(f.Reset("VOKFB", db::kBlockSize));
    dos::IoResult();
    const db::CheckReport report = charts::CheckPackageDatabase(f);
    f.Close();
    dos::IoResult();
    return report.findings;
  }
  // Records of a type in key order.
  std::vector<db::DumpedRecord> Dump(const std::string& type) {
    dos::File f;
    EXPECT_TRUE(f.Reset("VOKFB", db::kBlockSize));
    dos::IoResult();
    std::vector<db::DumpedRecord> records;
    std::vector<std::string> findings;
    db::DumpRecords(f, type, records, findings);
    f.Close();
    dos::IoResult();
    return records;
  }

  // Row text as the user sees it (UTF-8), trailing blanks removed.
  static std::string Row(int row) {
    std::string s = headless::ScreenRow(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // Whether some row shows the text from its first column on.
  static bool ScreenShowsLine(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      if (Row(row) == text) return true;
    }
    return false;
  }
  static int ScreenCount(const std::string& text) {
    int n = 0;
    for (int row = 1; row <= 25; ++row) n += Row(row).starts_with(text) ? 1 : 0;
    return n;
  }

  testsupport::TempDir dir_;
};

}  // namespace chartstest
