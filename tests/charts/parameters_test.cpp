// The parameter record: Find lands on the first record at or after the blank key,
// Remove takes it out, and a replacement keeps what the caller does not set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/parameters.h"
#include "database/real48.h"
#include "installer/installer.h"
#include "tests/charts/fixture.h"

namespace chartstest {
namespace {

using ParametersTest = ChartsTest;

// Replaces the first parameter record in key order as an installation does.
// Returns the Status of the Find.
int Replace(std::uint8_t year) {
  settings::state.CurrentYear = year;
  const int found = installer::WriteParameterRecord();
  db::DbShutdown();
  return found;
}

// A parameter record under `key` with number B and the company name set.
void AddOld(const std::string& key, double numberB, const std::string& company) {
  parameters::ParametersState& p = parameters::state;
  charts::Open(p);
  parameters::Clear(p);
  auto& r = p.record;
  r[0] = static_cast<std::uint8_t>(key.size());
  r[1] = static_cast<std::uint8_t>(key[0]);
  db::PutReal(r, 55, numberB);
  r[14] = static_cast<std::uint8_t>(company.size());
  std::copy(company.begin(), company.end(), r.begin() + 15);
  charts::Add(p);
  charts::Write(p);
  ASSERT_EQ(p.Status, 0);
  charts::Close(p);
  db::DbShutdown();
}

TEST_F(ParametersTest, EmptyDatabaseGetsOneRecordWithTheDefaults) {
  EXPECT_EQ(Replace(92), 1);
  const std::vector<db::DumpedRecord> stored = Dump("SS");
  ASSERT_EQ(stored.size(), 1u);
  const std::vector<std::uint8_t>& r = stored[0].bytes;
  ASSERT_EQ(r.size(), 62u);
  EXPECT_EQ(Str(r, 0), " ");
  EXPECT_EQ(Str(r, 2), "14");
  EXPECT_EQ(Str(r, 5), "7 ");
  EXPECT_EQ(Real(r, 8), 9001.0);
  EXPECT_EQ(Str(r, 14), std::string(40, ' '));
  EXPECT_EQ(Real(r, 55), 0.0);
  EXPECT_EQ(r[61], 92);
  EXPECT_TRUE(CheckFindings().empty());
}

TEST_F(ParametersTest, RecordUnderAnotherKeyIsReplacedKeepingUnsetFields) {
  for (const std::string key : {"X", "!", " "}) {
    SCOPED_TRACE(key);
    dos::Erase("VOKFB");
    dos::IoResult();
    AddOld(key, 42, "Firma");
    EXPECT_EQ(Replace(93), 0);
    const std::vector<db::DumpedRecord> stored = Dump("SS");
    ASSERT_EQ(stored.size(), 1u);
    const std::vector<std::uint8_t>& r = stored[0].bytes;
    EXPECT_EQ(Str(r, 0), " ");
    EXPECT_EQ(Str(r, 2), "15");
    EXPECT_EQ(r[61], 93);
    EXPECT_EQ(Real(r, 55), 42.0) << "number B is not set by the installer";
    EXPECT_EQ(Str(r, 14), "Firma");
    EXPECT_TRUE(CheckFindings().empty());
  }
}

TEST_F(ParametersTest, SecondReplacementStillLeavesOne) {
  Replace(92);
  Replace(93);
  const std::vector<db::DumpedRecord> stored = Dump("SS");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].bytes[61], 93);
}

}  // namespace
}  // namespace chartstest
