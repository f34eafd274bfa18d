// Named locks between workstations: the service chosen by the machine's lock setting,
// and the headless twin's look at every request.
#include "platform/locks.h"

#include <memory>
#include <string>

#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/internal/lock_service.h"
#include "platform/internal/machine.h"

namespace {

struct LockState {
  std::unique_ptr<lock_service::Service> service = lock_service::SingleWorkstation();
  int mode = 0;
  headless::LockObserver observer;
  int generation = 0;     // counts the services set up
  std::string boundPath;  // the DOS path whose database was bound last
};

LockState& State() {
  static LockState state;
  return state;
}

void Observe(bool take, std::string_view name, bool result) {
  if (const auto& observer = State().observer) observer({take, std::string(name), result});
}

}  // namespace

namespace lock_service {

void Reset(const std::string& setting, int tickMilliseconds) {
  LockState& state = State();
  const int generation = state.generation + 1;
  // The old service goes first: its file closes, and with it the locks it held.
  state.service.reset();
  state = LockState{};
  state.service = FromSetting(setting, tickMilliseconds);
  state.generation = generation;
}

Service& Current(int& generation) {
  generation = State().generation;
  return *State().service;
}

}  // namespace lock_service

namespace headless {

void SetLockObserver(LockObserver observer) {
  State().observer = std::move(observer);
}

}  // namespace headless

namespace locks {

void SetLockMode(int mode) {
  State().mode = mode;
  State().service->Open();
}

bool NamesNeeded() {
  const LockState& state = State();
  return !state.service->GrantsEverything() || state.observer != nullptr;
}

bool LogLogicalRecord(std::string_view name, int timeoutTicks) {
  const bool granted = State().service->Log(name, timeoutTicks);
  Observe(true, name, granted);
  return granted;
}

bool ClearLogicalRecord(std::string_view name) {
  const bool cleared = State().service->Clear(name);
  Observe(false, name, cleared);
  return cleared;
}

bool ReadChangeCount(std::uint64_t& count) {
  return State().service->ReadCount(count);
}

void AdvanceChangeCount(std::uint64_t& count) {
  State().service->AdvanceCount(count);
}

void UseLockFileBeside(std::string_view databasePath) {
  LockState& state = State();
  // The loaders open the same database for every line: its path is not looked up again
  // before each open. The open looks it up anyway, and UseLockFileOf then binds the file
  // it found when the drives or the folders changed in between.
  if (!state.boundPath.empty() && databasePath == state.boundPath) return;
  const std::string host = dos::HostPath(databasePath);
  const bool bound = !host.empty() && state.service->Bind(host);
  state.boundPath = bound ? std::string(databasePath) : std::string();
}

void UseLockFileOf(std::string_view databasePath, const dos::File& database) {
  LockState& state = State();
  const std::string& host = database.HostPath();
  if (host.empty()) return;
  const bool bound = state.service->Bind(host);
  state.boundPath = bound ? std::string(databasePath) : std::string();
}

}  // namespace locks
