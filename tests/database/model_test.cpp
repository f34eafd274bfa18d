// Long random sequences of inserts, finds, scans, deletes and rewrites against an
// in-memory model, with the structural checker after every step. VOK_DB_MODEL_STEPS
// sets a longer run (checked every thousand steps and at the end).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "database/check.h"
#include "fixture.h"

namespace db_test {
namespace {

struct Record {
  std::string key1;
  std::string key2;  // only for types with a second key
  std::vector<std::uint8_t> bytes;
  db::Address address;
  std::uint64_t serial = 0;  // insertion order: the newest duplicate comes first
};

struct Type {
  db::RecordTypeDesc desc;
  bool secondKey = false;
  std::vector<Record> records;
};

class ModelTest : public DatabaseTest {
 public:
  std::string RandomKey() {
    const int kind = longKeys_ && rng_() % 4 != 0 ? 9 : int(rng_() % 10);
    std::size_t length = kind < 6   ? 1 + rng_() % 3
                         : kind < 9 ? 4 + rng_() % 36
                                    : 100 + rng_() % 156;
    std::string key;
    for (std::size_t i = 0; i < length; ++i) {
      const int pick = int(rng_() % 8);
      key += pick == 0 ? char(0x80 + rng_() % 0x80) : char('a' + rng_() % (kind < 6 ? 3 : 26));
    }
    return key;
  }
  std::vector<std::uint8_t> RandomBytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = std::uint8_t(rng_());
    return bytes;
  }

  // The model's records under a key of tree k, in the order the tree gives them.
  std::vector<const Record*> Expected(const Type& t, std::uint16_t k) {
    std::vector<const Record*> all;
    for (const Record& r : t.records) all.push_back(&r);
    std::sort(all.begin(), all.end(), [k](const Record* a, const Record* b) {
      const std::string& ka = k == 1 ? a->key1 : a->key2;
      const std::string& kb = k == 1 ? b->key1 : b->key2;
      const int c = db::CompareKeys(ka, kb);
      return c != 0 ? c < 0 : a->serial > b->serial;
    });
    return all;
  }

  void Insert(Type& t) {
    Record r;
    // Often a key that exists already: duplicates.
    r.key1 = !t.records.empty() && rng_() % 3 == 0 ? t.records[rng_() % t.records.size()].key1
                                                   : RandomKey();
    r.key2 = t.secondKey ? RandomKey() : "";
    r.bytes = RandomBytes(t.desc.recordLength);
    r.serial = ++serial_;
    ASSERT_TRUE(db::DbAllocate(file_, t.desc));
    r.address = t.desc.positions[0];
    ASSERT_TRUE(db::DbInsertKey(file_, t.desc, 1, r.key1, r.address));
    if (t.secondKey) {
      ASSERT_TRUE(db::DbInsertKey(file_, t.desc, 2, r.key2, r.address));
    }
    ASSERT_TRUE(db::DbWrite(file_, t.desc, r.bytes));
    t.records.push_back(r);
  }

  // Positions the descriptor on a record and reads it.
  void ReadAt(Type& t, const Record& r) {
    t.desc.positions[0] = r.address;
    std::vector<std::uint8_t> bytes(t.desc.recordLength);
    ASSERT_TRUE(db::DbRead(file_, t.desc, bytes));
    ASSERT_EQ(bytes, r.bytes);
  }

  void Delete(Type& t) {
    if (t.records.empty()) return;
    const std::size_t i = rng_() % t.records.size();
    const Record r = t.records[i];
    ReadAt(t, r);
    ASSERT_TRUE(db::DbDeleteKey(file_, t.desc, 1, r.key1));
    if (t.secondKey) {
      ASSERT_TRUE(db::DbDeleteKey(file_, t.desc, 2, r.key2));
    }
    ASSERT_TRUE(db::DbDelete(file_, t.desc));
    t.records.erase(t.records.begin() + std::ptrdiff_t(i));
  }

  void Rewrite(Type& t) {
    if (t.records.empty()) return;
    Record& r = t.records[rng_() % t.records.size()];
    ReadAt(t, r);
    r.bytes = RandomBytes(t.desc.recordLength);
    ASSERT_TRUE(db::DbWrite(file_, t.desc, r.bytes));
  }

  void Find(Type& t, std::uint16_t k) {
    const std::string key = !t.records.empty() && rng_() % 2 == 0
                                ? (k == 1 ? t.records[rng_() % t.records.size()].key1
                                          : t.records[rng_() % t.records.size()].key2)
                                : RandomKey();
    const auto expected = Expected(t, k);
    const auto first = std::find_if(expected.begin(), expected.end(), [&](const Record* r) {
      return (k == 1 ? r->key1 : r->key2) == key;
    });
    const bool found = db::DbFind(file_, t.desc, k, key);
    ASSERT_EQ(found, first != expected.end()) << "key of length " << key.size();
    if (!found) return;
    ASSERT_EQ(t.desc.positions[0], (*first)->address);
    std::vector<std::uint8_t> bytes(t.desc.recordLength);
    ASSERT_TRUE(db::DbRead(file_, t.desc, bytes));
    ASSERT_EQ(bytes, (*first)->bytes);
  }

  // Reads tree k in key order from a random key (or from the start) for some steps.
  void Scan(Type& t, std::uint16_t k) {
    const auto expected = Expected(t, k);
    std::string key = rng_() % 3 == 0 ? std::string() : RandomKey();
    auto next = std::find_if(expected.begin(), expected.end(), [&](const Record* r) {
      return db::CompareKeys(k == 1 ? r->key1 : r->key2, key) >= 0;
    });
    db::ResetCursor(*db::GetCursor(file_, t.desc, k));
    const int steps = rng_() % 4 == 0 ? 1 << 30 : 1 + int(rng_() % 20);
    for (int step = 0; step < steps; ++step) {
      const bool found = db::DbFindNext(file_, t.desc, k, key);
      ASSERT_EQ(found, next != expected.end()) << "step " << step;
      if (!found) {
        ASSERT_EQ(key, "");
        return;
      }
      ASSERT_EQ(key, k == 1 ? (*next)->key1 : (*next)->key2) << "step " << step;
      ASSERT_EQ(t.desc.positions[0], (*next)->address) << "step " << step;
      ++next;
    }
  }

  void Check(const std::string& when) {
    const db::CheckReport report = db::CheckDatabase(file_);
    std::string lines;
    for (const std::string& f : report.findings) lines += f + "\n";
    ASSERT_TRUE(report.Consistent()) << when << "\n" << lines;
    ASSERT_EQ(db::Engine().engineLockCount, 0) << when;
  }

  void Reopen() {
    for (Type& t : types_) db::DbCloseType(t.desc);
    ASSERT_TRUE(db::DbClose(file_));
    db::DbShutdown();
    db::DbInit();
    ASSERT_TRUE(db::DbOpen(file_, "VOKFB"));
    for (std::size_t i = 0; i < types_.size(); ++i) {
      db::DbOpenType(file_, types_[i].desc, Numbered("T", int(i)), lengths_[i]);
      db::DbFind(file_, types_[i].desc, 1, "");  // the type number comes with a key search
    }
  }

  void Seed(std::uint64_t seed) { rng_.seed(seed); }

  void Run(int steps, int checkEvery) {
    for (std::size_t i = 0; i < lengths_.size(); ++i) {
      types_.emplace_back();
      types_.back().secondKey = i % 2 == 1;
      db::DbOpenType(file_, types_.back().desc, Numbered("T", int(i)), lengths_[i]);
    }
    for (int step = 1; step <= steps; ++step) {
      Type& t = types_[rng_() % types_.size()];
      const std::uint16_t k = t.secondKey && rng_() % 2 == 0 ? 2 : 1;
      const int op = int(rng_() % 100);
      // Inserts outweigh deletes early so trees grow several levels deep.
      const int insertShare = step < steps / 2 ? 55 : 30;
      if (op < insertShare) {
        Insert(t);
      } else if (op < insertShare + 20) {
        Delete(t);
      } else if (op < insertShare + 30) {
        Rewrite(t);
      } else if (op < insertShare + 40) {
        Scan(t, k);
      } else {
        Find(t, k);
      }
      if (HasFatalFailure()) {
        ADD_FAILURE() << "at step " << step;
        return;
      }
      if (step % 997 == 0) Reopen();
      if (step % checkEvery == 0 || step == steps) Check("after step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
    Reopen();
    for (Type& t : types_) {
      for (std::uint16_t k = 1; k <= (t.secondKey ? 2 : 1); ++k) {
        db::ResetCursor(*db::GetCursor(file_, t.desc, k));
        const auto expected = Expected(t, k);
        std::string key;
        for (const Record* r : expected) {
          ASSERT_TRUE(db::DbFindNext(file_, t.desc, k, key));
          ASSERT_EQ(t.desc.positions[0], r->address);
          std::vector<std::uint8_t> bytes(t.desc.recordLength);
          ASSERT_TRUE(db::DbRead(file_, t.desc, bytes));
          ASSERT_EQ(bytes, r->bytes);
        }
        ASSERT_FALSE(db::DbFindNext(file_, t.desc, k, key));
      }
    }
    Check("at the end");
  }

  std::mt19937_64 rng_{20260101};
  bool longKeys_ = false;  // most keys 100 to 255 characters
  std::uint64_t serial_ = 0;
  std::vector<std::uint16_t> lengths_ = {7, 40, 268, 499, 500, 1200, 4095};
  std::vector<Type> types_;
};

// Short by default, with a check after every step; VOK_DB_MODEL_STEPS=N runs N steps
// (seeded with N), checked every thousand.
void RunSteps(ModelTest& test, int shortRun) {
  const char* steps = std::getenv("VOK_DB_MODEL_STEPS");
  if (steps != nullptr) {
    test.Seed(std::strtoull(steps, nullptr, 10));
    test.Run(std::atoi(steps), 1000);
  } else {
    test.Run(shortRun, 1);
  }
}

TEST_F(ModelTest, RandomOperationsMatchTheModel) {
  RunSteps(*this, 1500);
}

// Mostly very long keys: nodes of one to three entries, splits by bytes, empty nodes.
TEST_F(ModelTest, LongKeys) {
  longKeys_ = true;
  lengths_ = {40, 300};
  RunSteps(*this, 800);
}

// Many short keys in one type: trees several levels deep, merges and rotations all
// the way up.
TEST_F(ModelTest, DeepTreesShrinkBack) {
  lengths_ = {12};
  types_.emplace_back();
  db::DbOpenType(file_, types_.back().desc, "T0", 12);
  Type& t = types_.back();
  for (int i = 0; i < 3000; ++i) Insert(t);
  Check("after the inserts");
  while (!t.records.empty()) {
    Delete(t);
    if (t.records.size() % 250 == 0) Check(std::to_string(t.records.size()) + " left");
    if (HasFatalFailure()) return;
  }
  Check("when empty");
}

}  // namespace
}  // namespace db_test
