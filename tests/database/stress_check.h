// What the workers of the multi-process stress test reported, and the check of the
// file against it: shared by the stress test of one machine and the one whose
// workstations are split over several machines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stress {

struct Stored {
  int owner = 0;
  std::uint32_t version = 0;
};

// What the workers' reports say the file holds. A worker's report ends with "END"
// unless it was killed; "E" lines are its complaints. The change a killed worker had
// begun ("I" without its line of completion) may be in the file or not: `instead`
// holds the key's other possible state (none: absent).
struct Reports {
  std::map<std::string, Stored> records;
  std::map<std::string, std::optional<Stored>> instead;
  std::vector<std::string> complaints;
  std::vector<bool> ended;
  long changes = 0;
};

// The report of worker `id` in `dir` (report-ID).
std::string ReadReport(const std::filesystem::path& dir, int id);

// The reports of workers 0 .. workers-1 in `dir`.
Reports Replay(const std::filesystem::path& dir, int workers);

// The structural check of the database VOKFB in `dir` (a headless machine started on
// it), and every reported record there as last written, and no other; each finding
// fails the current test.
void CheckFile(const std::filesystem::path& dir, const Reports& reports);

}  // namespace stress
