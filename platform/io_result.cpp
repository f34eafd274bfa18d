// The pending I/O result of the run time and the meaning of each number.
#include <utility>

#include "platform/dos.h"

namespace dos {
namespace {

int pending = 0;

// The run time's I/O result numbers and their meaning, for the error report.
constexpr std::pair<int, std::string_view> kMeanings[] = {
    {kOk, "no error"},
    {kFileNotFound, "file not found"},
    {kPathNotFound, "path not found"},
    {kTooManyOpenFiles, "too many open files"},
    {kAccessDenied, "file access denied"},
    {6, "invalid file handle"},
    {12, "invalid file access code"},
    {kInvalidDrive, "invalid drive number"},
    {kCannotRemoveDirectory, "cannot remove current directory"},
    {17, "cannot rename across drives"},
    {kDiskReadError, "disk read error"},
    {kDiskWriteError, "disk write error"},
    {kFileNotAssigned, "file not assigned"},
    {kFileNotOpen, "file not open"},
    {kFileNotOpenForInput, "file not open for input"},
    {kFileNotOpenForOutput, "file not open for output"},
    {kInvalidNumericFormat, "invalid numeric format"},
    {150, "disk is write-protected"},
    {152, "drive not ready"},
    {154, "CRC error in data"},
    {159, "printer out of paper"},
    {160, "device write fault"},
    {161, "device read fault"},
    {162, "hardware failure"},
};

}  // namespace

int IoResult() {
  return std::exchange(pending, 0);
}

void SetIoResult(int result) {
  pending = result;
}

std::string_view IoErrorText(int result) {
  for (const auto& [number, meaning] : kMeanings) {
    if (number == result) return meaning;
  }
  return "unknown error";
}

}  // namespace dos
