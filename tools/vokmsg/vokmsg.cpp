#include "tools/vokmsg/vokmsg.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "database/check.h"
#include "database/engine.h"
#include "platform/dos.h"
#include "platform/headless.h"
#include "tools/vokmsg/messages_text.h"

namespace vokmsg {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: vokmsg build SOURCE DATABASE  write the messages of SOURCE into a new message\n"
    "                                     database DATABASE (the installer's VOKFM)\n"
    "       vokmsg list DATABASE [SOURCE] the messages of DATABASE as text (to standard\n"
    "                                     output without SOURCE)\n"
    "       vokmsg --help\n"
    "SOURCE lines: NUMBER KIND \"TEXT\", number 0..9999, kind J (note) or F (error),\n"
    "at most 50 characters of text.\n"
    "exit status: 0 done, 1 source refused or database with findings, 2 bad arguments or\n"
    "an unreadable or unwritable file\n";

constexpr const char* kDosName = "C:VOKFM";
constexpr const char* kHostName = "VOKFM";
constexpr const char* kRecordType = "TSFM";
constexpr std::uint16_t kKeyNumber = 1;

// A directory of its own for one run of the engine, removed again.
struct ScratchDirectory {
  fs::path path;
  ScratchDirectory() {
    std::random_device random;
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
  headless::Start(settings);
  db::DbInit();
}

bool ReadHostFile(const std::string& path, std::string& bytes, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "vokmsg: " << path << ": cannot read\n";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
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
    ok = db::DbAllocate(f, desc) &&
         db::DbInsertKey(f, desc, kKeyNumber, MessageKey(m.number), desc.positions[0]) &&
         db::DbWrite(f, desc, record);
    if (!ok) {
      err << "vokmsg: the database engine refused message " << m.number << "\n";
      break;
    }
  }
  db::DbCloseType(desc);
  ok = db::DbClose(f) && ok && !db::DbError();
  db::DbShutdown();
  return ok;
}

// Copies beside the target first, so that a failed copy leaves the old file.
bool Install(const fs::path& built, const std::string& target, std::ostream& err) {
  const std::string temporary = target + ".new";
  std::error_code ec;
  fs::copy_file(built, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, target, ec);
  if (ec) {
    err << "vokmsg: " << target << ": cannot write (" << ec.message() << ")\n";
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

int Build(const std::string& source, const std::string& target, std::ostream& err) {
  std::string text;
  if (!ReadHostFile(source, text, err)) return kExitUsage;
  std::vector<Message> messages;
  std::vector<std::string> errors;
  if (!ParseMessages(text, messages, errors)) {
    for (const std::string& e : errors) err << "vokmsg: " << source << ", " << e << "\n";
    return kExitFindings;
  }
  const ScratchDirectory scratch;
  StartMachine(scratch.path);
  if (!StoreMessages(messages, err)) return kExitUsage;
  return Install(scratch.path / kHostName, target, err) ? kExitOk : kExitUsage;
}

// The records of a copy of the database, read without the engine's writing paths.
bool ReadMessages(const std::string& path, std::vector<Message>& messages,
                  std::vector<std::string>& findings, std::ostream& err) {
  const ScratchDirectory scratch;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || !fs::copy_file(path, scratch.path / kHostName, ec)) {
    err << "vokmsg: " << path << ": cannot read\n";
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
  if (findings.empty()) db::DumpRecords(f, kRecordType, records, findings);
  for (const db::DumpedRecord& r : records) {
    Message m;
    std::string finding;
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
  const std::string text = WriteMessages(messages);
  if (target == nullptr) {
    out << text;
  } else {
    std::ofstream file(*target, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
      err << "vokmsg: " << *target << ": cannot write\n";
      return kExitUsage;
    }
  }
  return findings.empty() ? kExitOk : kExitFindings;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return kExitOk;
  }
  if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2], err);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "list") {
    return List(args[1], args.size() == 3 ? &args[2] : nullptr, out, err);
  }
  err << kUsage;
  return kExitUsage;
}

}  // namespace vokmsg
