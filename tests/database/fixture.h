// A headless machine whose drive C is a temporary directory, with a database file
// "VOKFB" created in it, and helpers to look at the file's bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/block.h"
#include "database/engine.h"
#include "database/internal.h"
#include "database/node.h"
#include "database/real48.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tests/support/host_files.h"
#include "tests/support/machine.h"

namespace db_test {

namespace fs = std::filesystem;

using TempDir = testsupport::TempDir;

using testsupport::ReadHostFile;

// A record of the given length whose key (a length-prefixed string) comes first and
// whose other bytes follow a pattern of the seed.
inline std::vector<std::uint8_t> MakeRecord(const std::string& key, std::size_t length,
                                            unsigned seed = 1) {
  std::vector<std::uint8_t> rec(length);
  for (std::size_t i = 0; i < length; ++i) rec[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  rec[0] = static_cast<std::uint8_t>(key.size());
  for (std::size_t i = 0; i < key.size() && i + 1 < length; ++i) rec[i + 1] = std::uint8_t(key[i]);
  return rec;
}

// A type name such as "T3". (Built by appending: GCC 12 at -O3 warns falsely about
// the "T" + string form.)
inline std::string Numbered(const char* prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

// Node header fields of a block read straight from its bytes (entry count at offset 17,
// free bytes at 7), so that a test of the node code does not take its own word for them.
inline int Count(const db::Block& b) {
  return b[17] | (b[18] << 8);
}
inline int Free(const db::Block& b) {
  return b[7] | (b[8] << 8);
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartMachine(testsupport::MachineOn(dir_.path()));
    db::DbInit();
    ASSERT_TRUE(db::DbCreate(file_, "VOKFB"));
  }
  void TearDown() override {
    if (file_.IsOpen()) db::DbClose(file_);
    db::DbShutdown();
  }

  // A new empty file in place of the old one.
  void Recreate() {
    db::DbClose(file_);
    db::DbShutdown();
    dos::Erase("VOKFB");
    db::DbInit();
    ASSERT_TRUE(db::DbCreate(file_, "VOKFB"));
  }
  fs::path HostFile(const std::string& name = "VOKFB") const { return dir_.path() / name; }
  std::string Bytes() const { return ReadHostFile(HostFile()); }
  db::Block ReadBlockBytes(std::int64_t n) {
    db::Block b{};
    EXPECT_TRUE(db::ReadBlock(file_, db::AddressOf(n), b)) << "block " << n;
    return b;
  }
  std::int64_t Blocks() { return db::FileBlocks(file_); }

  // Opens a record type and adds a record under key 1 the way the record-access
  // modules do: allocate, insert the key, write.
  bool Add(db::RecordTypeDesc& desc, const std::vector<std::uint8_t>& rec, std::uint16_t k = 1) {
    if (!db::DbAllocate(file_, desc)) return false;
    if (!db::DbInsertKey(file_, desc, k, db::RecordKey(rec), desc.positions[0])) return false;
    return db::DbWrite(file_, desc, rec);
  }
  std::vector<std::uint8_t> Read(db::RecordTypeDesc& desc) {
    std::vector<std::uint8_t> rec(desc.recordLength);
    EXPECT_TRUE(db::DbRead(file_, desc, rec));
    return rec;
  }

  TempDir dir_;
  dos::File file_;
};

}  // namespace db_test
