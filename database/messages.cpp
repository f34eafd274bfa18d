// The engine's own messages on the screen, its waits for Enter, and the protocol file
// for the one condition it survives silently.
#include <string>

#include "database/internal.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace db {
namespace {

constexpr int kMessageRow = 25;

std::string WholeText(Address a) {
  return std::to_string(BlockOf(a));
}

void WaitForEnter() {
  console::ReadLn();
}

}  // namespace

void FatalReadError(dos::File& f, Address n) {
  console::GotoXY(1, kMessageRow);
  console::Write("Leseversuch Satznr : " + AddressText(n));
  Engine().dbError = true;
  const bool closed = f.Close();
  if (IoStatus() != 0 || !closed) IoStop(dos::kFileNotOpen, "closing the database");
  // The program cannot go on, and a caller testing its status must not read success.
  runtime::Halt(runtime::kRunError, "the database file ends before block " + AddressText(n));
}

void WriteRangeError(Address n) {
  console::GotoXY(1, kMessageRow);
  console::Write("Schreibversuch auf Satz " + AddressText(n));
  Engine().dbError = true;
}

void TypeMismatchMessage(Address piece, int position, std::uint16_t typeFound) {
  console::GotoXY(20, kMessageRow);
  console::WriteLn(AddressText(piece) + "/" + std::to_string(position) +
                   " gefundene SatzartNr.:" + std::to_string(typeFound));
}

void DiskFullMessage(std::string_view key) {
  console::WriteLn("Plattenueberlauf :" + std::string(key));
  console::WriteLn("... Enter-Taste");
  Engine().dbError = true;
  WaitForEnter();
}

void SplitWriteMessage(Address block) {
  console::WriteLn("Satz " + WholeText(block) + "konnte nicht geschrieben werden!");
  console::WriteLn(
      "... Enter-Taste dr\x81"
      "cken ");
  WaitForEnter();
}

void RewriteMessage(Address block) {
  console::WriteLn(
      "Fehler beim R\x81"
      "ckschreiben von Satznr. " +
      WholeText(block));
  console::WriteLn(
      "... Enter-Taste dr\x81"
      "cken ...");
  WaitForEnter();
}

void RegistrationMessage(std::string_view key) {
  console::WriteLn("Fehler " + std::string(key));
  console::WriteLn(
      "Enter-Taste dr\x81"
      "cken ...");
  Engine().dbError = true;
  WaitForEnter();
}

void LockWaitMessage(std::string_view name) {
  console::GotoXY(1, kMessageRow);
  console::Write("Sperre von anderem Arbeitsplatz :" + std::string(name));
}

void StallWaitMessage(std::string_view text) {
  console::GotoXY(1, kMessageRow);
  console::Write(text);
  console::ClrEol();
}

void ClearLockWaitMessage() {
  console::GotoXY(1, kMessageRow);
  console::ClrEol();
}

// Each line is appended and the file closed again at once, so that every line of a
// run is on the disk however the program ends. The flag says whether the run's first
// line, "****** ", has been written.
void ProtocolDuplicateFreeKey() {
  EngineState& e = Engine();
  dos::TextFile& file = e.protocol;
  if (!file.Append(e.protocolName)) {
    IoStatus();
    if (!file.Rewrite(e.protocolName)) IoStop(dos::IoResult(), e.protocolName);
  }
  bool ok = true;
  if (!e.protocolOpen) {
    e.protocolOpen = true;
    ok = file.WriteLine("****** ");
  }
  ok = ok && file.WriteLine(
                 "######## VERSUCH DOPPELSCHL\x9A"
                 "SSEL IN FREISATZKETTE ZU SCHREIBEN");
  ok = file.Close() && ok;
  if (!ok) IoStop(dos::IoResult(), e.protocolName);
}

void IoStop(int ioResult, std::string_view context) {
  runtime::RunError(ioResult == 0 ? dos::kDiskWriteError : ioResult, context);
}

}  // namespace db
