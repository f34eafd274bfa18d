// The records of the multi-process stress test, shared by the worker program and the
// test that checks the file afterwards. Each worker owns the keys "W<id>-<number>";
// a record carries its key, owner and version, a filler drawn from them, and a check
// sum, so that a torn or mixed-up record is told from a whole one.
//
// Record (kStressLength bytes)
//   offset  width  field
//        0      1  key length
//        1     10  key "W03-000017"
//       11      1  owner id
//       12      4  version, little-endian
//       16    130  filler from key and version
//      146      4  FNV-1a of bytes 0-145, little-endian
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace stress {

inline constexpr std::size_t kStressLength = 150;
inline constexpr const char* kStressType = "ST";
inline constexpr std::size_t kOwnerOffset = 11;
inline constexpr std::size_t kVersionOffset = 12;
inline constexpr std::size_t kFillerOffset = 16;
inline constexpr std::size_t kSumOffset = 146;

inline std::string Key(int owner, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "W%02d-%06d", owner % 100, number % 1000000);
  return text;
}

inline std::uint32_t Fnv(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 16777619u;
  }
  return h;
}

inline void PutU32(std::vector<std::uint8_t>& rec, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) rec[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

inline std::uint32_t GetU32(const std::vector<std::uint8_t>& rec, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(rec[at + std::size_t(i)]) << (8 * i);
  return v;
}

inline std::vector<std::uint8_t> Record(const std::string& key, int owner, std::uint32_t version) {
  std::vector<std::uint8_t> rec(kStressLength, 0);
  rec[0] = std::uint8_t(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) rec[1 + i] = std::uint8_t(key[i]);
  rec[kOwnerOffset] = std::uint8_t(owner);
  PutU32(rec, kVersionOffset, version);
  std::uint32_t seed = Fnv(rec.data(), kFillerOffset);
  for (std::size_t i = kFillerOffset; i < kSumOffset; ++i) {
    seed = seed * 1103515245u + 12345u;
    rec[i] = std::uint8_t(seed >> 16);
  }
  PutU32(rec, kSumOffset, Fnv(rec.data(), kSumOffset));
  return rec;
}

// A record as some version of some key wrote it: its check sum fits and it equals
// what Record() makes of its own key, owner and version.
inline bool Whole(const std::vector<std::uint8_t>& rec) {
  if (rec.size() != kStressLength || rec[0] == 0 || rec[0] > 10) return false;
  const std::string key(rec.begin() + 1, rec.begin() + 1 + rec[0]);
  return rec == Record(key, rec[kOwnerOffset], GetU32(rec, kVersionOffset));
}

// A slot that was claimed for a record that is not written yet holds only zeros.
inline bool Unwritten(const std::vector<std::uint8_t>& rec) {
  for (std::uint8_t b : rec) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace stress
