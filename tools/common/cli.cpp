#include "tools/common/cli.h"

#include <cstring>

#include "platform/host_files.h"

namespace cli {

std::string VersionLine(std::string_view tool) {
  return std::string(tool) + " (VOK installation kit) " + VOK_VERSION;
}

int UsageError(std::ostream& err, std::string_view tool, std::string_view what) {
  err << tool << ": " << what << "\n"
      << "Try '" << tool << " --help' for more information.\n";
  return kExitUsage;
}

std::string Reason(int error) {
  return std::strerror(error);
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  return host_files::ReadWhole(path, bytes, error);
}

bool WriteFile(const std::string& path, std::string_view bytes, std::string& error) {
  return host_files::ReplaceWhole(path, bytes, error);
}

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error) {
  return host_files::ReplaceWhole(path, bytes, error);
}

}  // namespace cli
