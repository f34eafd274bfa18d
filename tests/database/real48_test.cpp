// The 6-byte real and record addresses: exact in both directions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "database/engine.h"
#include "database/real48.h"

namespace {

using db::Address;
using db::Real48;

TEST(Real48, KnownValues) {
  struct Case {
    double value;
    Real48 bytes;
  } cases[] = {
      {0.0, {0, 0, 0, 0, 0, 0}},
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {2.0, {0x82, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {0.001, {0x77, 0x8D, 0x97, 0x6E, 0x12, 0x03}},
      {65532.0, {0x90, 0, 0, 0, 0xFC, 0x7F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::EncodeReal48(c.value), c.bytes) << c.value;
    if (c.value == 0.001) continue;  // not a real48 value exactly
    EXPECT_EQ(db::DecodeReal48(c.bytes), c.value) << c.value;
  }
}

// Every 6-byte real is a double exactly, so decode then encode gives the bytes back,
// and encoding a double rounds to the nearest (ties to even).
TEST(Real48, RoundTripsAndRounds) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    Real48 r{};
    r[0] = static_cast<std::uint8_t>(1 + rng() % 255);
    for (int j = 1; j < 6; ++j) r[j] = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(db::EncodeReal48(db::DecodeReal48(r)), r);
  }
  const double one = 1.0;
  const double ulp = std::ldexp(1.0, -39);
  EXPECT_EQ(db::DecodeReal48(db::EncodeReal48(one + ulp / 2)), one);  // tie to even
  EXPECT_EQ(db::DecodeReal48(db::EncodeReal48(one + ulp * 1.5)), one + 2 * ulp);
  EXPECT_EQ(db::DecodeReal48(db::EncodeReal48(one + ulp * 0.51)), one + ulp);
}

TEST(Real48, Addresses) {
  struct Case {
    Address address;
    const char* text;
  } cases[] = {
      {db::AddressOf(17, 3), "17.003"},
      {db::AddressOf(0, 1), "0.001"},
      {db::AddressOf(9999999, 999), "9999999.999"},
      {db::AddressOf(5), "5.000"},
      {Address{-17003}, "-17.003"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::AddressText(c.address), c.text);
    const Real48 r = db::AddressToReal48(c.address);
    EXPECT_EQ(db::AddressFromReal48(r), c.address) << c.text;
    // Correctly rounded: no nearer real48 to block + slot / 1000 exists.
    const double exact = double(c.address.thousandths) / 1000.0;
    EXPECT_LE(std::fabs(db::DecodeReal48(r) - exact), std::fabs(exact) * std::ldexp(1.0, -40))
        << c.text;
  }
  EXPECT_EQ(db::AddressToReal48(db::AddressOf(0, 1)), db::EncodeReal48(0.001));
  // A stored value a little below the slot still names it.
  EXPECT_EQ(db::AddressFromReal48(db::EncodeReal48(17.0029999)), db::AddressOf(17, 3));
  // Values beyond every block number stay beyond them.
  EXPECT_GT(db::AddressFromReal48(db::EncodeReal48(1e30)).thousandths, 9'999'999'999LL);
  EXPECT_LT(db::AddressFromReal48(db::EncodeReal48(-1e30)).thousandths, 0);
}

// Messages and lock names print addresses with three decimals.
TEST(Real48, AddressText) {
  const struct {
    std::int64_t thousandths;
    const char* text;
  } cases[] = {
      {0, "0.000"},
      {5, "0.005"},
      {1000, "1.000"},
      {17003, "17.003"},
      {-17003, "-17.003"},
      {9'999'999'999, "9999999.999"},
      {INT64_MIN, "-9223372036854775.808"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::AddressText(Address{c.thousandths}), c.text);
}

}  // namespace
