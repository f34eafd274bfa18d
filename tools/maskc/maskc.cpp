/*
 * Converts mask files in both directions from the command line, with a MaskFile in memory as the
 * middle step. Compile goes from text through ParseMaskText to EncodeMaskFile, and Show from bytes
 * through DecodeMaskFile to WriteMaskText. Run describes the two commands in a table and leaves
 * the choice between them to cli::Dispatch. Messages go to `err`, and the result becomes the exit
 * status.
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

int Compile(const std::string& source, const std::string& target, std::ostream& err) {
  std::string text;
  if (!cli::ReadInput("maskc", source, text, err)) return kExitUsage;
  MaskFile file;
  std::vector<std::string> errors;
  // A refused source returns before anything is written, so an existing MASKFILE is left as it
  // was.
  if (!ParseMaskText(text, file, errors)) {
    for (const std::string& e : errors) err << "maskc: " << source << ", " << e << "\n";
    return kExitFindings;
  }
  const std::vector<std::uint8_t> bytes = EncodeMaskFile(file);
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return cli::WriteOutput("maskc", target, view, err) ? kExitOk : kExitUsage;
}

int Show(const std::string& source, const std::string* target, std::ostream& out,
         std::ostream& err) {
  std::string bytes;
  if (!cli::ReadInput("maskc", source, bytes, err)) return kExitUsage;
  MaskFile file;
  std::vector<std::string> findings;
  DecodeMaskFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), file,
                 findings);
  // Findings do not stop the command: the text is still written, and the status reports them
  // afterwards. A failed write takes precedence over findings.
  for (const std::string& f : findings) err << "maskc: " << source << ", " << f << "\n";
  if (!cli::ShowText("maskc", target, WriteMaskText(file), out, err)) return kExitUsage;
  return findings.empty() ? kExitOk : kExitFindings;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  using Args = const std::vector<std::string>&;
  // The arguments after the command name start at a[1], so `show` with its optional SOURCE has
  // size 3. The lambdas hold references to `out` and `err`, so the table must not outlive this
  // call.
  const cli::Tool tool{
      .name = "maskc",
      .usage = kUsage,
      .commands =
          {{.name = "compile",
            .least = 2,
            .most = 2,
            .takes = "SOURCE and MASKFILE",
            .run = [&err](Args a) { return Compile(a[1], a[2], err); }},
           {.name = "show",
            .least = 1,
            .most = 2,
            .takes = "MASKFILE and an optional SOURCE",
            .run = [&](Args a) { return Show(a[1], a.size() == 3 ? &a[2] : nullptr, out, err); }}},
  };
  return cli::Dispatch(tool, args, out, err);
}

}  // namespace maskc
