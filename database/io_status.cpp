// How the engine learns the outcome of a DOS file operation: the run time's pending
// I/O result turned into the engine's status code, and the size of the open database
// file in blocks.
#include "database/internal.h"

namespace db {
namespace {

// The status code that callers see for each I/O result of the run time; any result
// not listed gives 255.
struct IoStatusEntry {
  int ioResult;
  std::uint8_t status;
};
constexpr IoStatusEntry kIoStatusTable[] = {
    {0, 0},      // no error
    {2, 1},      // file not found
    {3, 1},      // path not found
    {4, 243},    // too many open files
    {5, 241},    // access denied
    {12, 1},     // invalid file access code
    {15, 1},     // invalid drive
    {16, 1},     // cannot remove current directory
    {17, 1},     // cannot rename across drives
    {100, 153},  // disk read error
    {101, 240},  // disk write error
    {102, 4},    // file not assigned
    {103, 4},    // file not open
    {104, 2},    // file not open for input
    {105, 3},    // file not open for output
    {106, 16},   // invalid numeric format
};

}  // namespace

std::uint8_t IoStatus() {
  const int result = dos::IoResult();
  for (const IoStatusEntry& entry : kIoStatusTable) {
    if (entry.ioResult == result) return entry.status;
  }
  return 255;
}

double FileSizeReal(dos::File& file) {
  return static_cast<double>(file.FileSize());
}

}  // namespace db
