// Numbered messages on line 25, their texts from the message database VOKFM.
//
// Message record, record type "TSFM", 57 bytes, found by key number 1
//   offset  width  field
//        0      5  key: length byte, the message number right-aligned in 4 characters
//        5      1  kind: 'J' a note (not an error), any other value an error
//        6     51  text: length byte, up to 50 characters
#include "screen/messages.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>

#include "database/engine.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "text/text.h"

namespace messages {
namespace {

constexpr std::string_view kDatabaseName = "VOKFM";
constexpr std::string_view kRecordType = "TSFM";
constexpr std::uint16_t kKeyNumber = 1;
constexpr std::size_t kKeyOffset = 0;
constexpr std::size_t kKindOffset = 5;
constexpr std::size_t kTextOffset = 6;
// Numbers from here on that the database does not hold are notes, not errors.
constexpr std::uint16_t kFirstNoteNumber = 8000;
constexpr std::size_t kMessageRowOffset = 0x0F00;
constexpr int kMessageRow = 25;

struct MessagesState {
  dos::File file;
  std::unique_ptr<db::RecordTypeDesc> desc;
  MessageRecordBytes record{};
  std::uint16_t openCount = 0;
  std::uint8_t status = 1;  // 0 = the last operation succeeded
  std::string created;      // the DOS path of a database created for want of one
};

MessagesState m;

void OpenMessageDatabase() {
  m.status = 1;
  const bool found = db::DbOpen(m.file, kDatabaseName);
  if (found || db::DbCreate(m.file, kDatabaseName)) {
    m.openCount = 1;
    m.status = 0;
  }
  if (!found && m.status == 0 && m.created.empty()) {
    std::string here = dos::GetDir();
    dos::IoResult();
    if (!here.ends_with('\\')) here += '\\';
    m.created = here + std::string(kDatabaseName);
  }
  m.desc = std::make_unique<db::RecordTypeDesc>();
  db::DbOpenType(m.file, *m.desc, kRecordType, kMessageRecordLength);
}

bool FindMessage(std::uint16_t n) {
  m.status = 1;
  if (m.openCount == 0) return false;
  db::DbSkipNextLock();
  if (db::DbFind(m.file, *m.desc, kKeyNumber, MessageKey(n)) &&
      db::DbRead(m.file, *m.desc, m.record)) {
    m.status = 0;
  }
  return m.status == 0;
}

std::string RecordText() {
  return text::TrimBlanks(DecodeMessageRecord(m.record).text);
}

void SaveMessageLine() {
  auto& s = screen::state;
  if (!s.lineBufferAllocated) {
    s.lineBuffer.assign(screen::kRowBytes, 0);
    s.lineBufferAllocated = true;
  }
  if (s.snowAvoiding) {
    std::copy_n(s.shadow.begin() + kMessageRowOffset, screen::kRowBytes, s.lineBuffer.begin());
  } else {
    video::Read(static_cast<std::uint16_t>(s.ScreenBase + kMessageRowOffset), s.lineBuffer);
  }
}

// A stored string field: its length byte, then up to `width` characters.
void PutField(MessageRecordBytes& record, std::size_t offset, std::size_t width,
              const std::string& value) {
  const std::size_t length = std::min(value.size(), width);
  record[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(value.begin(), length, record.begin() + static_cast<long>(offset) + 1);
}

std::string GetField(std::span<const std::uint8_t> record, std::size_t offset, std::size_t width) {
  const std::size_t length = std::min<std::size_t>(record[offset], width);
  const auto first = record.begin() + static_cast<long>(offset) + 1;
  return std::string(first, first + static_cast<long>(length));
}

}  // namespace

std::string MessageKey(std::uint16_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < kMessageKeyLength) digits.insert(0, kMessageKeyLength - digits.size(), ' ');
  return digits;
}

MessageRecordBytes EncodeMessageRecord(const MessageRecord& message) {
  MessageRecordBytes record{};
  PutField(record, kKeyOffset, kMessageKeyLength, message.key);
  record[kKindOffset] = message.kind;
  PutField(record, kTextOffset, kMessageTextMaxLength, message.text);
  return record;
}

MessageRecord DecodeMessageRecord(std::span<const std::uint8_t> record) {
  MessageRecord message;
  message.key = GetField(record, kKeyOffset, kMessageKeyLength);
  message.kind = record[kKindOffset];
  message.text = GetField(record, kTextOffset, kMessageTextMaxLength);
  message.keyLength = record[kKeyOffset];
  message.textLength = record[kTextOffset];
  return message;
}

void ShowError(std::uint16_t n) {
  if (m.openCount == 0) OpenMessageDatabase();
  std::string message;
  if (FindMessage(n)) {
    message = RecordText();
    if (DecodeMessageRecord(m.record).kind != 'J') fields::state.InputError = true;
  } else {
    message = "FEHLER : " + MessageKey(n);
    if (n < kFirstNoteNumber) fields::state.InputError = true;
  }
  SaveMessageLine();
  const std::uint8_t attr = screen::state.MessageAttr;
  screen::PutText("*** ", 21, kMessageRow, attr);
  screen::PutText(message + " ***", 25, kMessageRow, attr);
  screen::Beep();
  fields::state.MessageShown = true;
  fields::state.SkipInput = false;
}

void ClearMessageLine() {
  auto& s = screen::state;
  if (!s.lineBufferAllocated) return;
  const std::span<const std::uint8_t> line(s.lineBuffer);
  if (!s.snowAvoiding) {
    video::Write(static_cast<std::uint16_t>(screen::kMonoBase + kMessageRowOffset), line);
    video::Write(static_cast<std::uint16_t>(screen::kColourBase + kMessageRowOffset), line);
    return;
  }
  constexpr std::size_t kChunk = 10;
  for (std::size_t at = 0; at < screen::kRowBytes; at += kChunk) {
    const auto chunk = line.subspan(at, kChunk);
    screen::WaitForRetrace();
    video::Write(static_cast<std::uint16_t>(screen::kMonoBase + kMessageRowOffset + at), chunk);
    screen::WaitForRetrace();
    video::Write(static_cast<std::uint16_t>(screen::kColourBase + kMessageRowOffset + at), chunk);
  }
  std::copy(line.begin(), line.end(), s.shadow.begin() + kMessageRowOffset);
}

void CloseMessageDatabase() {
  if (m.desc) db::DbCloseType(*m.desc);
  m.desc.reset();
  if (m.openCount == 0) return;
  if (--m.openCount == 0 && !db::DbClose(m.file)) m.status = 1;
}

std::string CreatedDatabase() {
  return m.created;
}

void ForgetMessageDatabase() {
  // The engine's buffers may already be gone; the file is closed here only so that
  // its handle is not lost when ShowError opens the database again.
  if (m.openCount > 0 && m.file.IsOpen()) {
    m.file.Close();
    dos::IoResult();
  }
  m.desc.reset();
  m.openCount = 0;
}

}  // namespace messages
