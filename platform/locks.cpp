// Named locks between workstations. The service behind the interface is chosen at
// start; until a shared one exists, the single-workstation service grants every lock.
#include "platform/locks.h"

#include <memory>
#include <set>
#include <string>

#include "platform/internal/machine.h"

namespace {

// What a lock service offers; one implementation per kind of network.
class LockService {
 public:
  virtual ~LockService() = default;
  virtual void SetLockMode(int mode) = 0;
  virtual bool Log(const std::string& name, int timeoutTicks) = 0;
  virtual bool Clear(const std::string& name) = 0;
};

// A PC without a network: no other workstation can hold a name.
class SingleWorkstation final : public LockService {
 public:
  void SetLockMode(int /*mode*/) override {}
  bool Log(const std::string& name, int /*timeoutTicks*/) override {
    held_.insert(name);
    return true;
  }
  bool Clear(const std::string& name) override { return held_.erase(name) > 0; }

 private:
  std::set<std::string> held_;
};

std::unique_ptr<LockService>& Service() {
  static std::unique_ptr<LockService> service = std::make_unique<SingleWorkstation>();
  return service;
}

}  // namespace

namespace lock_service {

void Reset() {
  Service() = std::make_unique<SingleWorkstation>();
}

}  // namespace lock_service

namespace locks {

void SetLockMode(int mode) {
  Service()->SetLockMode(mode);
}

bool LogLogicalRecord(std::string_view name, int timeoutTicks) {
  return Service()->Log(std::string(name), timeoutTicks);
}

bool ClearLogicalRecord(std::string_view name) {
  return Service()->Clear(std::string(name));
}

}  // namespace locks
