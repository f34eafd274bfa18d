// The database that the database fuzz targets start from: a small package database
// written by the chart loader and the engine, with key trees two levels deep,
// duplicate chains in key tree 2 of the accounts, released slots and blocks. Inputs
// that start with an odd byte are patches to it, so that a fuzzer reaches deep into
// real structures at once; others are taken as the file itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "charts/accounts.h"
#include "charts/vat_rates.h"
#include "database/engine.h"
#include "format/settings.h"
#include "platform/headless.h"
#include "screen/screen.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace fuzztemplate {

// The package database of `count` accounts, every third taken out again.
inline std::string MakeTemplate(const std::filesystem::path& dir, int count) {
  headless::Start(testsupport::MachineOn(dir));
  db::DbInit();
  screen::StartUp();
  settings::Reset();
  std::filesystem::remove(dir / "VOKFB");
  const int base = count > 99 ? 10000 : 1000;
  auto number = [base](int i) { return std::to_string(base + 10 * i); };
  std::string lines;
  for (int i = 0; i < count; ++i) {
    std::string line =
        " " + number(i) + std::string(6 - number(i).size(), ' ') + "K" + std::to_string(i / 3);
    line.resize(16, ' ');
    lines += line + "Konto\r\n";
  }
  testsupport::WriteFile(dir / "KT.3", lines);
  testsupport::WriteFile(dir / "UP.3", std::string("51 15,00\r\n71  7,00\r\n"));
  std::uint8_t year = 93;
  std::uint8_t chart = 3;
  charts::LoadAccounts(year, chart);
  charts::LoadVatRates(chart);
  // Every third account taken out again, as the package does: keys first.
  dos::File f;
  db::DbOpen(f, "VOKFB");
  db::RecordTypeDesc kt;
  db::DbOpenType(f, kt, "KT", accounts::kRecordLength);
  std::vector<std::uint8_t> rec(accounts::kRecordLength);
  for (int i = 0; i < count; i += 3) {
    const std::string key1 = "93" + std::string(6 - number(i).size(), ' ') + number(i);
    if (!db::DbFind(f, kt, 1, key1) || !db::DbRead(f, kt, rec)) continue;
    const std::string key2(rec.begin() + 10, rec.begin() + 20);
    db::DbDeleteKey(f, kt, 2, key2);
    db::DbDeleteKey(f, kt, 1, key1);
    db::DbDelete(f, kt);
  }
  db::DbCloseType(kt);
  db::DbClose(f);
  db::DbShutdown();
  return testsupport::ReadHostFile(dir / "VOKFB");
}

// The small template (60 accounts, a few dozen blocks) and the large one (600 accounts,
// several hundred blocks, key trees three levels deep).
inline const std::string& Template(const std::filesystem::path& dir, bool large = false) {
  static const std::string small = MakeTemplate(dir, 60);
  if (!large) return small;
  static const std::string big = MakeTemplate(dir, 600);
  return big;
}

// Odd first byte: the template with (offset high, offset low, value) patches;
// otherwise the input itself. With `large` allowed, a first byte with bit 1 set too
// takes the large template, with (three offset bytes, value) patches.
inline std::string FileBytes(const std::filesystem::path& dir, const std::uint8_t* data,
                             std::size_t size, bool large = false) {
  if (size == 0 || (data[0] & 1) == 0) {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  if (large && (data[0] & 2) != 0) {
    std::string bytes = Template(dir, true);
    for (std::size_t i = 1; i + 3 < size; i += 4) {
      const std::size_t offset =
          (std::size_t(data[i]) << 16 | std::size_t(data[i + 1]) << 8 | data[i + 2]) % bytes.size();
      bytes[offset] = char(data[i + 3]);
    }
    return bytes;
  }
  std::string bytes = Template(dir);
  for (std::size_t i = 1; i + 2 < size && !bytes.empty(); i += 3) {
    const std::size_t offset = (std::size_t(data[i]) << 8 | data[i + 1]) * 3 % bytes.size();
    bytes[offset] = char(data[i + 2]);
  }
  return bytes;
}

}  // namespace fuzztemplate
