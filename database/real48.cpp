// 6-byte reals
//   byte  meaning
//      0  biased exponent e; e = 0 is the value 0
//    1-5  mantissa m, 39 bits, byte 1 least significant; top bit of byte 5 = sign s
//   value = (-1)^s * (1 + m / 2^39) * 2^(e - 129)
#include "database/real48.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace db {
namespace {

constexpr std::uint64_t kHidden = std::uint64_t{1} << 39;
// Thousandths beyond block 9999999.999 by far; any stored magnitude above this is
// clamped to it so that the range checks still see it as out of range.
constexpr std::int64_t kOutOfRange = 10'000'000'000'000LL;

Real48 Pack(bool negative, int exponent, std::uint64_t mantissa) {
  Real48 r{};
  if (exponent <= 0) return r;
  if (exponent > 255) {
    exponent = 255;
    mantissa = kHidden - 1;
  }
  r[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 0; i < 5; ++i) r[1 + i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  if (negative) r[5] |= 0x80;
  return r;
}

}  // namespace

Real48 EncodeReal48(double v) {
  if (v == 0 || std::isnan(v)) return Real48{};
  const bool negative = v < 0;
  int exp2 = 0;
  const double fraction = std::frexp(std::fabs(v), &exp2);  // [0.5, 1)
  // 40 significant bits including the hidden one; the scaled value is exact in a
  // double, so nearbyint rounds once, ties to even.
  auto q = static_cast<std::uint64_t>(std::nearbyint(std::ldexp(fraction, 40)));
  if (q == (kHidden << 1)) {
    q = kHidden;
    ++exp2;
  }
  return Pack(negative, exp2 - 1 + 129, q - kHidden);
}

double DecodeReal48(std::span<const std::uint8_t, 6> b) {
  if (b[0] == 0) return 0;
  std::uint64_t m = 0;
  for (int i = 0; i < 5; ++i) m |= std::uint64_t{b[1 + i]} << (8 * i);
  const bool negative = (m & (std::uint64_t{1} << 39)) != 0;
  m &= kHidden - 1;
  const double v = std::ldexp(static_cast<double>(m | kHidden), b[0] - 129 - 39);
  return negative ? -v : v;
}

Real48 AddressToReal48(Address a) {
  if (a.thousandths == 0) return Real48{};
  const bool negative = a.thousandths < 0;
  std::uint64_t t = negative ? std::uint64_t(-a.thousandths) : std::uint64_t(a.thousandths);
  t = std::min<std::uint64_t>(t, kOutOfRange);
  // value = t / 1000 = q * 2^(k - 39) with q in [2^39, 2^40): find k with
  // 2^k <= t / 1000 < 2^(k+1), then q = round(t * 2^(39 - k) / 1000) exactly in
  // integers. t is below 2^44, so 39 - k stays at least 5 and t * 2^(39 - k) is
  // about 1000 * 2^39, well inside 64 bits.
  int e = -11;  // t >= 1 means t / 1000 >= 2^-10
  while (e < 44) {
    const bool atLeast =
        e >= 0 ? (std::uint64_t{1000} << e) <= t : std::uint64_t{1000} <= (t << (-e));
    if (!atLeast) break;
    ++e;
  }
  const int kk = e - 1;  // largest k with 1000 * 2^k <= t
  const std::uint64_t n = t << (39 - kk);
  std::uint64_t q = n / 1000;
  const std::uint64_t r = n % 1000;
  if (r > 500 || (r == 500 && (q & 1) != 0)) ++q;
  int exponent = kk + 129;
  if (q == (kHidden << 1)) {
    q = kHidden;
    ++exponent;
  }
  return Pack(negative, exponent, q - kHidden);
}

Address AddressFromReal48(std::span<const std::uint8_t, 6> bytes) {
  const double v = DecodeReal48(bytes);
  const double magnitude = std::fabs(v);
  std::int64_t t = kOutOfRange;
  if (magnitude < 1e10) {
    const double block = std::floor(magnitude);
    const auto slot = static_cast<std::int64_t>((magnitude - block) * 1000 + 0.1);
    t = static_cast<std::int64_t>(block) * 1000 + slot;
  }
  return Address{v < 0 ? -t : t};
}

Address GetAddress(std::span<const std::uint8_t> buf, std::size_t offset) {
  return AddressFromReal48(buf.subspan(offset).first<6>());
}

void PutAddress(std::span<std::uint8_t> buf, std::size_t offset, Address a) {
  const Real48 r = AddressToReal48(a);
  std::copy(r.begin(), r.end(), buf.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutReal(std::span<std::uint8_t> buf, std::size_t offset, double v) {
  const Real48 r = EncodeReal48(v);
  std::copy(r.begin(), r.end(), buf.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string AddressText(Address a) {
  const std::int64_t t = a.thousandths;
  std::uint64_t m = t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  // Digits from the right: three decimals, the point, then the whole part.
  char text[24];
  char* p = text + sizeof text;
  for (int i = 0; i < 4 || m > 0; ++i) {
    if (i == 3) *--p = '.';
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  if (t < 0) *--p = '-';
  return std::string(p, text + sizeof text);
}

}  // namespace db
