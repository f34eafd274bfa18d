// Arbitrary bytes opened as a database: finds, scans, reads, an insert and a delete,
// and the structural check must not crash, hang or read outside a buffer. A read of a block number
// out of range ends the program by design; that end is caught here.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "database/check.h"
#include "database/engine.h"
#include "platform/headless.h"

namespace {

const std::filesystem::path& Directory() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vokdbfuzz-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

void Exercise(dos::File& f, const std::string& type, std::uint16_t length) {
  db::RecordTypeDesc desc;
  db::DbOpenType(f, desc, type, length);
  std::vector<std::uint8_t> rec(length);
  for (const char* key : {"", "1000", "A", "\xFF\xFF"}) {
    if (db::DbFind(f, desc, 1, key)) db::DbRead(f, desc, rec);
  }
  std::string key;
  for (int i = 0; i < 64 && db::DbFindNext(f, desc, 1, key); ++i) db::DbRead(f, desc, rec);
  key = "A";
  db::DbFindDuplicate(f, desc, 1, key);
  // Changes on a damaged file must not crash either: add a record, then take it out.
  std::fill(rec.begin(), rec.end(), std::uint8_t{0x33});
  if (db::DbAllocate(f, desc) && db::DbInsertKey(f, desc, 1, "1007", desc.positions[0])) {
    db::DbWrite(f, desc, rec);
    if (db::DbFind(f, desc, 1, "1007") && db::DbRead(f, desc, rec) &&
        db::DbDeleteKey(f, desc, 1, "1007")) {
      db::DbDelete(f, desc);
    }
  }
  db::DbCloseType(desc);
}

// A small valid database written by the engine: two types, a tree two levels deep,
// duplicate chains, released slots and blocks. Inputs that start with an odd byte
// are patches to it, so that the fuzzer reaches deep into real structures at once.
const std::string& Template() {
  static const std::string bytes = [] {
    headless::Settings settings;
    settings.drives = {{'C', {Directory().string()}}};
    headless::Start(settings);
    db::DbInit();
    dos::File f;
    std::filesystem::remove(Directory() / "VOKFB");
    db::DbCreate(f, "VOKFB");
    db::RecordTypeDesc kt;
    db::DbOpenType(f, kt, "KT", 30);
    for (int i = 0; i < 80; ++i) {
      std::vector<std::uint8_t> rec(30, std::uint8_t(i));
      const std::string key = std::to_string(1000 + (i % 50) * 7);
      db::DbAllocate(f, kt);
      db::DbInsertKey(f, kt, 1, key, kt.positions[0]);
      db::DbWrite(f, kt, rec);
      if (i % 5 == 0) {
        db::DbDeleteKey(f, kt, 1, key);
        db::DbDelete(f, kt);
      }
    }
    db::DbCloseType(kt);
    db::DbClose(f);
    db::DbShutdown();
    std::ifstream in(Directory() / "VOKFB", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// Odd first byte: the template with (offset high, offset low, value) patches;
// otherwise the input itself.
std::string FileBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || (data[0] & 1) == 0) {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  std::string bytes = Template();
  for (std::size_t i = 1; i + 2 < size && !bytes.empty(); i += 3) {
    const std::size_t offset = (std::size_t(data[i]) << 8 | data[i + 1]) * 3 % bytes.size();
    bytes[offset] = char(data[i + 2]);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 512) return 0;
  const std::string bytes = FileBytes(data, size);
  const std::filesystem::path file = Directory() / "VOKFB";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
  headless::Settings settings;
  settings.drives = {{'C', {Directory().string()}}};
  headless::Start(settings);
  headless::ThrowOnHalt();
  {
    dos::File f;
    if (f.Reset("VOKFB", 512, true)) db::CheckDatabase(f);
    std::vector<db::DumpedRecord> records;
    std::vector<std::string> findings;
    if (f.IsOpen()) db::DumpRecords(f, "KT", records, findings);
  }
  db::DbInit();
  dos::File f;
  try {
    if (db::DbOpen(f, "VOKFB")) {
      Exercise(f, "KT", 30);
      Exercise(f, "TSFM", 268);
      db::DbClose(f);
    }
  } catch (const headless::Halted&) {
  }
  db::DbShutdown();
  return 0;
}
