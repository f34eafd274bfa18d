// Builds the text files of the sample distribution from their readable sources:
//
//   make_sample charts OUT_DIR CHART_NUMBER SOURCE...
//       the five chart data files KT.n, BI.n, VB.n, UP.n and ST.n of one chart
//   make_sample text SOURCE OUT_FILE [MAX_LINES MAX_WIDTH]
//       a UTF-8 text file as code page 437 lines ended by CR LF
//   make_sample version OUT_FILE TEXT
//       the version file: one 128-byte record, TEXT as a string at offset 64
//
// Sources are UTF-8; everything written is code page 437 with CR LF line ends. Every
// field is checked against the width of its column, and the references between the
// files (tax codes, accounts, balance-sheet positions) are checked as well, so that
// a mistake in a source stops the build instead of reaching a diskette.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "distribution/sample/chart_source.h"
#include "platform/cp437.h"

namespace {

namespace fs = std::filesystem;

bool ReadUtf8(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make_sample: cannot read %s\n", path.c_str());
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

void Report(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) std::fprintf(stderr, "make_sample: %s\n", e.c_str());
}

int Charts(const fs::path& outDir, const std::string& chartNumber,
           const std::vector<std::string>& sources) {
  if (chartNumber.size() != 1 || chartNumber[0] < '0' || chartNumber[0] > '9') {
    std::fprintf(stderr, "make_sample: the chart number is one digit, not \"%s\"\n",
                 chartNumber.c_str());
    return 2;
  }
  sample::ChartSource chart;
  std::vector<std::string> errors;
  for (const std::string& source : sources) {
    std::string text;
    if (!ReadUtf8(source, text)) return 1;
    sample::ParseChartSource(fs::path(source).filename().string(), text, chart, errors);
  }
  sample::ChartFiles files;
  if (errors.empty()) files = sample::BuildChartFiles(chart, errors);
  if (!errors.empty()) {
    Report(errors);
    return 1;
  }
  fs::create_directories(outDir);
  const std::string ext = "." + chartNumber;
  const bool ok = WriteBytes(outDir / ("KT" + ext), files.accounts) &&
                  WriteBytes(outDir / ("BI" + ext), files.balanceStructure) &&
                  WriteBytes(outDir / ("VB" + ext), files.bookingCodes) &&
                  WriteBytes(outDir / ("UP" + ext), files.vatRates) &&
                  WriteBytes(outDir / ("ST" + ext), files.taxCodes);
  return ok ? 0 : 1;
}

int Text(const fs::path& source, const fs::path& out, int maxLines, int maxWidth) {
  std::string text;
  if (!ReadUtf8(source, text)) return 1;
  std::vector<std::string> errors;
  const std::string bytes = sample::TextFileBytes(text, maxLines, maxWidth, errors);
  if (!errors.empty()) {
    for (std::string& e : errors) e = source.filename().string() + ": " + e;
    Report(errors);
    return 1;
  }
  return WriteBytes(out, bytes) ? 0 : 1;
}

int Version(const fs::path& out, const std::string& text) {
  std::vector<std::string> errors;
  const std::string record = sample::VersionRecord(cp437::FromUtf8(text), errors);
  if (!errors.empty()) {
    Report(errors);
    return 1;
  }
  return WriteBytes(out, record) ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_sample charts OUT_DIR CHART_NUMBER SOURCE...\n"
               "       make_sample text SOURCE OUT_FILE [MAX_LINES MAX_WIDTH]\n"
               "       make_sample version OUT_FILE TEXT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 4 && args[0] == "charts") {
      return Charts(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    }
    if ((args.size() == 3 || args.size() == 5) && args[0] == "text") {
      const int lines = args.size() == 5 ? std::stoi(args[3]) : 0;
      const int width = args.size() == 5 ? std::stoi(args[4]) : 0;
      return Text(args[1], args[2], lines, width);
    }
    if (args.size() == 3 && args[0] == "version") return Version(args[1], args[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
  return Usage();
}
