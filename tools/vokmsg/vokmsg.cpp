/*
 * Builds a message database from a text source and lists one as text, using the database engine on
 * an emulated DOS machine. Both commands work in a scratch directory that serves as drive C, so
 * the engine does not open the user's own file. A build parses the source completely, stores the
 * messages there and copies the finished database to the target. A listing copies the database in,
 * checks its structure, and decodes the records only if that check found nothing.
 */
#include "tools/vokmsg/vokmsg.h"

#include <filesystem>
#include <random>

#include "database/check.h"
#include "database/engine.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tools/common/cli.h"
#include "tools/vokmsg/messages_text.h"

namespace vokmsg {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: vokmsg build SOURCE DATABASE  write the messages of SOURCE into a new message\n"
    "                                     database DATABASE (the installer's VOKFM)\n"
    "       vokmsg list DATABASE [SOURCE] the messages of DATABASE as text (to standard\n"
    "                                     output without SOURCE)\n"
    "       vokmsg --help | --version\n"
    "SOURCE lines: NUMBER KIND \"TEXT\", number 0..9999, kind J (a note) or F (an error),\n"
    "at most 50 characters of text.\n"
    "exit status: 0 done, 1 source refused or database with findings, 2 bad arguments or\n"
    "an unreadable or unwritable file\n";

// The same file seen from two sides: the engine opens C:VOKFM, and the host finds it as VOKFM in
// the scratch directory. The two names must be changed together.
constexpr const char* kDosName = "C:VOKFM";
constexpr const char* kHostName = "VOKFM";
constexpr const char* kRecordType = "TSFM";
constexpr std::uint16_t kKeyNumber = 1;

// A directory of its own for one run of the engine, removed again.
struct ScratchDirectory {
  fs::path path;
  ScratchDirectory() {
    std::random_device random;
    // The random number keeps runs at the same time out of each other's directory.
    path = fs::temp_directory_path() / ("vokmsg_" + std::to_string(random()));
    fs::create_directories(path);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// The engine runs on a machine whose drive C is the scratch directory.
void StartMachine(const fs::path& directory) {
  headless::Settings settings;
  settings.drives = {{'C', {directory.string()}}};
  // The machine has to be running with its drive C before the engine is set up on it.
  headless::Start(settings);
  db::DbInit();
}

bool StoreMessages(const std::vector<Message>& messages, std::ostream& err) {
  dos::File f;
  if (!db::DbCreate(f, kDosName)) {
    err << "vokmsg: the database engine could not create the database\n";
    return false;
  }
  db::RecordTypeDesc desc;
  db::DbOpenType(f, desc, kRecordType, kRecordLength);
  bool ok = true;
  for (const Message& m : messages) {
    const MessageRecord record = EncodeRecord(m);
    // The order counts: the key is inserted with desc.positions[0] as it stands after DbAllocate,
    // and DbWrite comes last. The chain stops at the first step that is refused.
    ok = db::DbAllocate(f, desc) &&
         db::DbInsertKey(f, desc, kKeyNumber, MessageKey(m.number), desc.positions[0]) &&
         db::DbWrite(f, desc, record);
    if (!ok) {
      err << "vokmsg: the database engine refused message " << m.number << "\n";
      // Leaves the loop but not the function, so that the record type and the file are still
      // closed below.
      break;
    }
  }
  db::DbCloseType(desc);
  // DbClose stands first so that it runs even after a failed message. The engine's error state is
  // asked for after closing, so a fault that shows up only then fails the build as well.
  ok = db::DbClose(f) && ok && !db::DbError();
  db::DbShutdown();
  return ok;
}

// Copies beside the target first, so that a failed copy leaves the old file.
bool Install(const fs::path& built, const std::string& target, std::ostream& err) {
  std::string bytes;
  // The target is written only after the built file has been read completely into memory.
  return cli::ReadInput("vokmsg", built.string(), bytes, err) &&
         cli::WriteOutput("vokmsg", target, bytes, err);
}

int Build(const std::string& source, const std::string& target, std::ostream& err) {
  std::string text;
  if (!cli::ReadInput("vokmsg", source, text, err)) return kExitUsage;
  std::vector<Message> messages;
  std::vector<std::string> errors;
  // One faulty line refuses the whole source, before the engine starts, so a target from an
  // earlier build stays as it is.
  if (!ParseMessages(text, messages, errors)) {
    for (const std::string& e : errors) err << "vokmsg: " << source << ", " << e << "\n";
    return kExitFindings;
  }
  // Must outlive the call of Install, which reads the database from this directory; the destructor
  // removes it on every return below.
  const ScratchDirectory scratch;
  StartMachine(scratch.path);
  if (!StoreMessages(messages, err)) return kExitUsage;
  return Install(scratch.path / kHostName, target, err) ? kExitOk : kExitUsage;
}

// The records of a copy of the database, read without the engine's writing paths.
bool ReadMessages(const std::string& path, std::vector<Message>& messages,
                  std::vector<std::string>& findings, std::ostream& err) {
  const ScratchDirectory scratch;
  std::string bytes;
  // Works on a copy, so that the database named by the user is only read.
  if (!cli::ReadInput("vokmsg", path, bytes, err) ||
      !cli::WriteOutput("vokmsg", (scratch.path / kHostName).string(), bytes, err)) {
    return false;
  }
  StartMachine(scratch.path);
  dos::File f;
  if (!f.Reset(kDosName, db::kBlockSize, true)) {
    err << "vokmsg: " << path << ": cannot open (" << dos::IoErrorText(dos::IoResult()) << ")\n";
    return false;
  }
  findings = db::CheckDatabase(f).findings;
  std::vector<db::DumpedRecord> records;
  // Records are dumped only from a database whose structure gave no findings. DumpRecords can add
  // findings of its own to the same list.
  if (findings.empty()) db::DumpRecords(f, kRecordType, records, findings);
  for (const db::DumpedRecord& r : records) {
    Message m;
    std::string finding;
    // A finding on the kind or the text length still lists the message, because DecodeRecord has
    // filled it by then. One on the key leaves no number to list it under. The two are told apart
    // by how the finding begins, so the wording in DecodeRecord must keep starting with "key"
    // there.
    if (DecodeRecord(r.bytes, m, finding) || !finding.starts_with("key")) messages.push_back(m);
    if (!finding.empty()) findings.push_back(finding);
  }
  f.Close();
  return true;
}

int List(const std::string& path, const std::string* target, std::ostream& out, std::ostream& err) {
  std::vector<Message> messages;
  std::vector<std::string> findings;
  if (!ReadMessages(path, messages, findings, err)) return kExitUsage;
  for (const std::string& f : findings) err << "vokmsg: " << path << ": " << f << "\n";
  // The listing is written in spite of findings, which go to the error stream and turn the exit
  // status to 1. If the listing cannot be written, status 2 takes precedence.
  if (!cli::ShowText("vokmsg", target, WriteMessages(messages), out, err)) return kExitUsage;
  return findings.empty() ? kExitOk : kExitFindings;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  using Args = const std::vector<std::string>&;
  // The limits least and most leave out the command word, which is a[0]. For list, a size of 3
  // therefore means that SOURCE was given; otherwise the null pointer sends the text to standard
  // output.
  const cli::Tool tool{
      .name = "vokmsg",
      .usage = kUsage,
      .commands =
          {{.name = "build",
            .least = 2,
            .most = 2,
            .takes = "SOURCE and DATABASE",
            .run = [&err](Args a) { return Build(a[1], a[2], err); }},
           {.name = "list",
            .least = 1,
            .most = 2,
            .takes = "DATABASE and an optional SOURCE",
            .run = [&](Args a) { return List(a[1], a.size() == 3 ? &a[2] : nullptr, out, err); }}},
  };
  return cli::Dispatch(tool, args, out, err);
}

}  // namespace vokmsg
