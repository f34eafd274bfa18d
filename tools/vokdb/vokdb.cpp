/*
 * Dispatches the words of the command line to one of five commands on a database file and gives
 * back the exit status. Run describes the commands in a table; check, info, dump and export go
 * through OnFile, which has OpenFile start a headless machine and open the file read-only before
 * the command sees it. The repair command bypasses that path, since Repair starts a machine with
 * drives and lock settings of its own. Names, keys and findings are held in code page 437 and pass
 * through Printable on their way to the terminal, while file paths and a TYPE argument are
 * converted from UTF-8 on the way in.
 */
#include "tools/vokdb/vokdb.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "charts/describe.h"
#include "charts/record_keys.h"
#include "database/check.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tools/common/cli.h"
#include "tools/vokdb/export.h"
#include "tools/vokdb/repair.h"

namespace vokdb {
namespace {

// Adjacent literals join into one string, so the piece ending in "in key order: " and the "the"
// after it print as one line. Nothing ties this text to the command table in Run: a changed
// command or option has to be changed in both.
constexpr const char* kUsage =
    "usage: vokdb check FILE        check structure, keys and journal; one line per fault\n"
    "       vokdb info FILE         record types, key trees, blocks by type, free space\n"
    "       vokdb dump FILE [TYPE]  every record of TYPE (default: all types) in key order: "
    "the\n"
    "                               named fields of the package's record types and of TSFM,\n"
    "                               then the bytes as hex\n"
    "       vokdb repair FILE [--dry-run] [--no-backup]\n"
    "                               mend what check finds, after a backup in FILE.BAK;\n"
    "                               --dry-run only lists what it would do\n"
    "       vokdb export FILE --sqlite OUT.db | --csv DIR | --json [--jsonl]\n"
    "                               every record type as a table of its fields, address and\n"
    "                               bytes, and every key entry in the table \"keys\": into a\n"
    "                               new SQLite file, CSV files in DIR, or JSON on standard\n"
    "                               output (one object a line with --jsonl)\n"
    "       vokdb --help | --version\n"
    "exit status: 0 done (check: consistent; repair: consistent afterwards), 1 faults found\n"
    "(repair: refused, nothing changed), 2 bad arguments, unreadable file or unwritable\n"
    "output\n";

// Shows a code page 437 text for a terminal, bytes that are no printable character as
// \xNN.
std::string Printable(const std::string& text) {
  std::string shown;
  // The unsigned type matters: byte 0x81 is 129 here and gets converted, where a signed char would
  // make it negative and send it to the escape branch.
  for (unsigned char c : text) {
    if (c >= 32 && c != 127) {
      shown += cp437::ToUtf8(std::string(1, char(c)));
    } else {
      // An escape such as \x1B takes four characters and the terminating zero, so eight bytes are
      // enough for any byte value.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

// The file as drive C of a machine of its own, opened read-only; `dosPath` names it
// there.
bool OpenFile(const std::string& path, dos::File& f, std::string& dosPath, std::ostream& err) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path host = fs::absolute(path, ec);
  // The query can set ec itself, and the second test of ec then keeps that reason. Only when the
  // query worked and found something other than a regular file is a reason made up here.
  if (!ec && !fs::is_regular_file(host, ec) && !ec) {
    ec = std::make_error_code(fs::exists(host) ? std::errc::is_a_directory
                                               : std::errc::no_such_file_or_directory);
  }
  if (ec) {
    err << "vokdb: cannot read " << path << ": " << cli::Reason(ec.value()) << "\n";
    return false;
  }
  // The machine has to run before the first dos call. Its drive C is the file's directory, so the
  // last part of the path is enough as a DOS name: /data/VOK.DAT gives drive C as /data and
  // dosPath as C:VOK.DAT.
  headless::Settings settings;
  settings.drives = {{'C', {host.parent_path().string()}}};
  headless::Start(settings);
  dosPath = "C:" + cp437::FromUtf8(host.filename().string());
  if (!f.Reset(dosPath, 512, true)) {
    err << "vokdb: " << path << ": cannot open (" << dos::IoErrorText(dos::IoResult()) << ")\n";
    return false;
  }
  return true;
}

// The file's structure and keys, and its journal: a change left unfinished is a
// finding, since the file holds it in part until the next program's open undoes it.
int Check(dos::File& f, const std::string& dosPath, std::ostream& out) {
  const db::CheckReport report = charts::CheckPackageDatabase(f);
  const std::vector<std::string> journal = db::CheckJournal(dosPath);
  for (const std::string& line : journal) out << Printable(line) << "\n";
  for (const std::string& line : report.findings) out << Printable(line) << "\n";
  // Either source of findings is enough for exit status 1: a sound structure with a journal
  // finding prints no ok line.
  const bool consistent = report.Consistent() && journal.empty();
  if (consistent) out << "ok: " << report.blocks << " blocks\n";
  return consistent ? kExitOk : kExitFindings;
}

// Prints the figures that the check gathers on its way through the file. Faults are only counted
// at the end and leave the status at kExitOk, and the journal is not examined; both are the
// business of Check.
int Info(dos::File& f, std::ostream& out) {
  const db::CheckReport report = charts::CheckPackageDatabase(f);
  out << "blocks: " << report.blocks << " (" << report.blocks * 512 << " bytes)\n";
  for (const auto& [type, count] : report.blocksByType)
    out << "  " << type << ": " << count << "\n";
  out << "record types:\n";
  for (const db::CheckedType& t : report.types) {
    out << "  " << Printable(t.name) << "  number " << t.number << ", " << t.records << " records";
    // A negative length is not printed; the line then ends after the record count.
    if (t.recordLength >= 0) out << " of " << t.recordLength << " bytes";
    out << "\n";
  }
  out << "key trees:\n";
  for (const db::CheckedTree& t : report.trees) {
    out << "  type " << t.typeNumber << " key " << t.keyNumber << ": root " << db::BlockOf(t.root)
        << ", " << t.entries << " entries, " << t.nodes << " nodes, depth " << t.depth << "\n";
  }
  out << "free space: " << report.listedBlocks << " data blocks with " << report.listedFreeBytes
      << " free bytes listed, " << report.releasedSlots << " released slots of "
      << report.releasedSlotBytes << " bytes, " << report.stackedBlocks
      << " released blocks on the stack\n";
  if (!report.Consistent()) out << report.findings.size() << " faults (see vokdb check)\n";
  return kExitOk;
}

// Writes rows of 16 bytes: offset, hex, text. For 20 bytes the rows are 0000 and 0010, the second
// with 4 bytes and 12 blanks of three columns each, so that its text lines up with the row above.
// An empty record gives no row.
void HexDump(const std::vector<std::uint8_t>& bytes, std::ostream& out) {
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    // A row needs 7 characters for the offset and 48 for the bytes; even a 16-digit offset brings
    // it only to 67 and the terminating zero.
    char line[100];
    int n = std::snprintf(line, sizeof line, "  %04zx ", row);
    std::string chars;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < bytes.size()) {
        n += std::snprintf(line + n, sizeof line - std::size_t(n), " %02x", bytes[i]);
        // Only ASCII is shown as text, unlike in Printable, so that each byte takes exactly one
        // column.
        chars += bytes[i] >= 32 && bytes[i] < 127 ? char(bytes[i]) : '.';
      } else {
        n += std::snprintf(line + n, sizeof line - std::size_t(n), "   ");
      }
    }
    out << line << "  " << chars << "\n";
  }
}

// The record's fields by name, one a line, values aligned; nothing for a type whose
// layout is not known.
void FieldDump(const std::string& typeName, const std::vector<std::uint8_t>& bytes,
               std::ostream& out) {
  const std::vector<charts::NamedField> fields = charts::DescribeRecord(typeName, bytes);
  std::size_t width = 0;
  for (const charts::NamedField& field : fields) width = std::max(width, field.name.size());
  for (const charts::NamedField& field : fields) {
    // width is the longest name, so the subtraction cannot wrap below zero. With names of 4 and 9
    // characters the first gets 7 spaces and the second 2.
    out << "  " << field.name << std::string(width - field.name.size() + 2, ' ')
        << Printable(field.value) << "\n";
  }
}

int Dump(dos::File& f, const std::string& typeName, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  if (!typeName.empty()) {
    // A type given on the command line arrives as UTF-8, while the names from the check below are
    // used as they come.
    names.push_back(cp437::FromUtf8(typeName));
  } else {
    for (const db::CheckedType& t : db::CheckDatabase(f).types) names.push_back(t.name);
  }
  // One type that fails sets the status for the whole dump, but the types after it are still
  // dumped.
  int status = kExitOk;
  for (const std::string& name : names) {
    std::vector<std::string> findings;
    const auto show = [&](const db::DumpedRecord& r) {
      out << Printable(name) << " key \"" << Printable(r.key) << "\" at "
          << db::AddressText(r.address) << ", " << r.bytes.size() << " bytes\n";
      FieldDump(name, r.bytes, out);
      HexDump(r.bytes, out);
    };
    // One record at a time: the dump of a large type holds one record, not all.
    if (!db::VisitRecords(f, name, show, findings)) status = kExitFindings;
    // Findings go to the error stream, after the records of their type, so standard output holds
    // records alone.
    for (const std::string& line : findings) err << "vokdb: " << Printable(line) << "\n";
  }
  return status;
}

}  // namespace

namespace {

// A command on one open database file: FILE is the word after the command's name.
int OnFile(const std::vector<std::string>& args, std::ostream& err,
           const std::function<int(dos::File& f, const std::string& dosPath)>& run) {
  // args[1] has to exist, which the commands using this function ask for with least = 1. The file
  // and its DOS path live only until run returns, so a command must not keep references to them.
  dos::File f;
  std::string dosPath;
  if (!OpenFile(args[1], f, dosPath, err)) return kExitUsage;
  return run(f, dosPath);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool errIsTerminal) {
  using Args = const std::vector<std::string>&;
  // Designated initializers must follow the order in which the fields are declared. The lambdas
  // hold out and err by reference, which is enough because the table does not outlive this call.
  const cli::Tool tool{
      .name = "vokdb",
      .usage = kUsage,
      .commands =
          {{.name = "check",
            .least = 1,
            .most = 1,
            .takes = "FILE",
            .run =
                [&](Args a) {
                  return OnFile(
                      a, err, [&](dos::File& f, const std::string& p) { return Check(f, p, out); });
                }},
           {.name = "info",
            .least = 1,
            .most = 1,
            .takes = "FILE",
            .run =
                [&](Args a) {
                  return OnFile(a, err,
                                [&](dos::File& f, const std::string&) { return Info(f, out); });
                }},
           {.name = "dump",
            .least = 1,
            .most = 2,
            .takes = "FILE and an optional TYPE",
            .run =
                [&](Args a) {
                  return OnFile(a, err, [&](dos::File& f, const std::string&) {
                    // Three words are dump, FILE and TYPE; with two, the empty name makes Dump go
                    // through all types.
                    return Dump(f, a.size() == 3 ? a[2] : std::string(), out, err);
                  });
                }},
           {.name = "repair", .options = true, .run = [&](Args a) { return Repair(a, out, err); }},
           {.name = "export",
            .least = 1,
            .takes = "FILE and --sqlite OUT.db, --csv DIR or --json",
            .options = true,
            .run =
                [&](Args a) {
                  // Without this test, "export --json" would take --json for the file. A file
                  // whose name begins with a dash can still be given as ./-name.
                  if (a[1].starts_with("-")) {
                    return cli::UsageError(
                        err, "vokdb", "export takes FILE and --sqlite OUT.db, --csv DIR or --json");
                  }
                  return OnFile(a, err, [&](dos::File& f, const std::string& p) {
                    // The words after FILE go to Export as they are; the list is empty when FILE
                    // is the last word.
                    return Export(f, p, {a.begin() + 2, a.end()}, out, err, errIsTerminal);
                  });
                }}},
      .helpWithWords = true,
  };
  return cli::Dispatch(tool, args, out, err);
}

}  // namespace vokdb
