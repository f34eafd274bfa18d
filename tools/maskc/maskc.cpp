/*
 * Runs the command line: Run checks the arguments, hands the file names to Compile or Show and
 * returns their exit status. Both commands read the whole input into memory, convert it and write
 * the result last. They differ in how they treat trouble in the input: Compile stops without
 * writing, while Show reports the findings and still writes what was decoded.
 */
#include "tools/maskc/maskc.h"

#include "tools/common/cli.h"
#include "tools/maskc/mask_file.h"
#include "tools/maskc/mask_text.h"

namespace maskc {
namespace {

constexpr const char* kUsage =
    "usage: maskc compile SOURCE MASKFILE  compile the text form SOURCE into MASKFILE\n"
    "       maskc show MASKFILE [SOURCE]   write MASKFILE in text form (to standard output\n"
    "                                      without SOURCE)\n"
    "       maskc --help | --version\n"
    "exit status: 0 done, 1 source refused or mask file with findings, 2 bad arguments or\n"
    "an unreadable or unwritable file\n";

bool ReadHostFile(const std::string& path, std::string& bytes, std::ostream& err) {
  std::string error;
  if (cli::ReadFile(path, bytes, error)) return true;
  err << "maskc: " << error << "\n";
  return false;
}

bool WriteHostFile(const std::string& path, std::string_view bytes, std::ostream& err) {
  std::string error;
  if (cli::ReplaceFile(path, bytes, error)) return true;
  err << "maskc: " << error << "\n";
  return false;
}

// The target is touched only after the source has parsed, so a refused source leaves an existing
// mask file as it was.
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
  // The view borrows the storage of bytes, which has to stay alive until the write returns.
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
  // Findings give status 1 even though the text was written; a failed write has already returned
  // 2, whatever the findings.
  return findings.empty() ? kExitOk : kExitFindings;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << cli::VersionLine("maskc") << "\n";
    return kExitOk;
  }
  // This check comes before the command is looked at and covers file names too: one that begins
  // with a dash has to be given with a path, such as "./-a". --help with further arguments also
  // ends here, as an unknown option.
  for (const std::string& a : args) {
    if (a.starts_with("-")) return cli::UsageError(err, "maskc", "unknown option " + a);
  }
  if (args.empty()) return cli::UsageError(err, "maskc", "no command given (compile or show)");
  if (args[0] == "compile") {
    if (args.size() != 3) return cli::UsageError(err, "maskc", "compile takes SOURCE and MASKFILE");
    return Compile(args[1], args[2], err);
  }
  if (args[0] == "show") {
    if (args.size() != 2 && args.size() != 3) {
      return cli::UsageError(err, "maskc", "show takes MASKFILE and an optional SOURCE");
    }
    return Show(args[1], args.size() == 3 ? &args[2] : nullptr, out, err);
  }
  return cli::UsageError(err, "maskc", "unknown command " + args[0]);
}

}  // namespace maskc
