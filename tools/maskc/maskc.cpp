#include "tools/maskc/maskc.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/maskc/mask_file.h"
#include "tools/maskc/mask_text.h"

namespace maskc {
namespace {

constexpr const char* kUsage =
    "usage: maskc compile SOURCE MASKFILE  compile the text form SOURCE into MASKFILE\n"
    "       maskc show MASKFILE [SOURCE]   write MASKFILE in text form (to standard output\n"
    "                                      without SOURCE)\n"
    "       maskc --help\n"
    "exit status: 0 done, 1 source refused or mask file with findings, 2 bad arguments or\n"
    "an unreadable or unwritable file\n";

bool ReadHostFile(const std::string& path, std::string& bytes, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    err << "maskc: " << path << ": cannot read\n";
    return false;
  }
  return true;
}

// Writes beside the target first, so that a failed write leaves the old file.
bool WriteHostFile(const std::string& path, std::string_view bytes, std::ostream& err) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      err << "maskc: " << path << ": cannot write\n";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    err << "maskc: " << path << ": cannot write (" << ec.message() << ")\n";
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

int Compile(const std::string& source, const std::string& target, std::ostream& err) {
  std::string text;
  if (!ReadHostFile(source, text, err)) return kExitUsage;
  MaskFile file;
  std::vector<std::string> errors;
  if (!ParseMaskText(text, file, errors)) {
    for (const std::string& e : errors) err << "maskc: " << source << ", " << e << "\n";
    return kExitFindings;
  }
  const std::vector<std::uint8_t> bytes = EncodeMaskFile(file);
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return WriteHostFile(target, view, err) ? kExitOk : kExitUsage;
}

int Show(const std::string& source, const std::string* target, std::ostream& out,
         std::ostream& err) {
  std::string bytes;
  if (!ReadHostFile(source, bytes, err)) return kExitUsage;
  MaskFile file;
  std::vector<std::string> findings;
  DecodeMaskFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), file,
                 findings);
  for (const std::string& f : findings) err << "maskc: " << source << ", " << f << "\n";
  const std::string text = WriteMaskText(file);
  if (target == nullptr) {
    out << text;
  } else if (!WriteHostFile(*target, text, err)) {
    return kExitUsage;
  }
  return findings.empty() ? kExitOk : kExitFindings;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return kExitOk;
  }
  if (args.size() == 3 && args[0] == "compile") return Compile(args[1], args[2], err);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "show") {
    return Show(args[1], args.size() == 3 ? &args[2] : nullptr, out, err);
  }
  err << kUsage;
  return kExitUsage;
}

}  // namespace maskc
