#include "tests/support/mask_file.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>

namespace testsupport {
namespace {

constexpr std::size_t kRecord = 4096;
constexpr std::size_t kScreenTypeOffset = 3610;
constexpr std::size_t kWindowRectOffset = 4004;

std::uint8_t Byte(char c) {
  return static_cast<std::uint8_t>(c);
}

void PutRecord0(std::vector<std::uint8_t>& file, const MaskFileContents& contents) {
  for (std::size_t i = 1; i < contents.keys.size(); ++i) {
    const std::string& key = contents.keys[i];
    if (key.empty()) continue;
    const std::size_t at = 6 * i;
    file[at] = static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), 255));
    for (std::size_t k = 0; k < key.size() && k < 5; ++k) file[at + 1 + k] = Byte(key[k]);
  }
  file[kScreenTypeOffset] = contents.screenType;
}

// Cells of `width` x `height` as character and attribute bytes, row by row.
std::vector<std::uint8_t> Cells(const Mask& mask, std::size_t width, std::size_t height) {
  std::vector<std::uint8_t> cells;
  for (std::size_t r = 0; r < height; ++r) {
    const std::string row = r < mask.rows.size() ? mask.rows[r] : std::string();
    for (std::size_t c = 0; c < width; ++c) {
      const std::size_t cell = r * width + c;
      cells.push_back(c < row.size() ? Byte(row[c]) : Byte(' '));
      cells.push_back(cell < mask.attrs.size() ? mask.attrs[cell] : mask.attr);
    }
  }
  return cells;
}

void PutMask(std::vector<std::uint8_t>& file, std::size_t base, const Mask& mask) {
  file[base] = mask.fullScreen ? 1 : 2;
  file[base + 1] = mask.frameSubstAttr;
  file[base + 2] = mask.frameAttr;
  file[base + 3] = mask.messageAttr;
  std::vector<std::uint8_t> cells;
  std::size_t at = base + 4;
  if (mask.fullScreen) {
    cells = Cells(mask, 80, 25);
  } else {
    cells = Cells(mask, static_cast<std::size_t>(mask.right - mask.left + 1),
                  static_cast<std::size_t>(mask.bottom - mask.top + 1));
    at = base + 5;
    file[base + kWindowRectOffset] = mask.top;
    file[base + kWindowRectOffset + 1] = mask.left;
    file[base + kWindowRectOffset + 2] = mask.bottom;
    file[base + kWindowRectOffset + 3] = mask.right;
  }
  for (std::size_t i = 0; i < cells.size() && at + i < base + kWindowRectOffset; ++i) {
    file[at + i] = cells[i];
  }
}

}  // namespace

std::string Extended(std::uint8_t scanCode) {
  return std::string{'\x1b', static_cast<char>(scanCode)};
}

std::array<std::string, 46> StandardKeys() {
  std::array<std::string, 46> keys{};
  keys[1] = Extended(0x4B);         // Left
  keys[2] = Extended(0x4D);         // Right
  keys[3] = Extended(0x53);         // Del
  keys[4] = Extended(0x52);         // Ins
  keys[5] = Extended(0x3F);         // F5
  keys[6] = "\x08";                 // Backspace
  keys[7] = Extended(0x51);         // PgDn
  keys[8] = "\x1b\x1b";             // Esc
  keys[9] = Extended(0x48);         // Up
  keys[10] = Extended(0x49);        // PgUp
  keys[11] = Extended(0x44);        // F10
  keys[12] = Extended(0x50);        // Down
  keys[13] = "\x09";                // Tab
  keys[17] = Extended(0x3B);        // F1
  keys[20] = "\x0aX";               // Ctrl-J X
  keys[21] = Extended(0x43) + "A";  // F9 A
  return keys;
}

std::vector<std::uint8_t> BuildMaskFile(const MaskFileContents& contents) {
  std::vector<std::uint8_t> file(kRecord * (1 + contents.masks.size()), 0);
  PutRecord0(file, contents);
  for (std::size_t m = 0; m < contents.masks.size(); ++m) {
    PutMask(file, kRecord * (m + 1), contents.masks[m]);
  }
  return file;
}

void WriteMaskFile(const std::filesystem::path& path, const MaskFileContents& contents) {
  WriteFile(path, BuildMaskFile(contents));
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("vok_test_" + std::to_string(random()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
