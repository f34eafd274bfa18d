// Chart sources to chart data files.
//
// Account line, file "KT." + chart number (57 columns)
//   column  width  field
//        1      1  mark A: "B" balance-sheet account, "E" profit-and-loss account,
//                  "S" statistical or closing account (no position)
//        2      6  account number, right-aligned
//        8      8  short name
//       16      1  mark B: "S" normally debit, "H" normally credit
//       17     25  account name
//       42      1  flag 1: tax kind of the automatic VAT, "M" output, "V" input, blank
//       43      1  flag 2: "J" collective account of customers or suppliers
//       44      1  flag 3: "J" automatic account, booked only by the VAT automatic
//       45      1  flag 4: "J" cash or bank account
//       46      1  flag 5: "J" private account of the owner
//       47      2  flags 6 and 7: code of the tax code (with flag 1 its key)
//       49      4  flags 8 to 11: blank
//       53      2  number A: account class (first digit of a four-digit number)
//       55      3  number B: line number of the account's position in the balance
//                  sheet or the profit-and-loss account, 0 for none
//
// Balance-structure line, file "BI." (48 columns)
//        1      1  report: "S" trial balance, "G" profit and loss, "B" balance sheet
//        2      7  line number, right-aligned
//        9     25  text
//       34      1  character A: line kind, "U" heading, "K" sum of the accounts from
//                  value A to value B, "Z" subtotal, "E" result
//       35      1  character B: side, "S" debit (assets, expenses), "H" credit
//                  (equity and liabilities, revenue), "N" none
//       36      1  number: level of the line (1 = top)
//       37      6  value A: first account of the range (K lines), else 0
//       43      6  value B: last account of the range (K lines), else 0
//
// Booking-code line, file "VB." (87 columns)
//        1      8  code
//        9      3  code text A: document kind ("KA" cash, "BK" bank, "ER" incoming
//                  invoice, "AR" outgoing invoice, "UM" transfer, "LG" payroll)
//       12      6  blank (read by no field)
//       18     20  text
//       38      3  code text B: tax code key ("M19"), blank for none
//       41      3  code text C: "BRU" the amount is gross, "NET" net
//       44      3  code text D: "OP" when an open item is kept (an account of the
//                  booking is a collective account), else blank
//       47      8  value 1: debit account, 0 = asked at booking
//       55      8  value 2: credit account, 0 = asked at booking
//       63     10  value 3: fixed amount, 0 = entered at booking
//       73      9  value 4: VAT rate in per cent of the tax code
//       82      6  value 5: tax account of the tax code
//
// VAT-rate line, file "UP." (14 columns)
//        1      1  rate kind: 1 standard rate, 2 reduced rate, 0 exempt
//        2      1  sequence number of the rate within its kind
//        3      6  value A: the rate in per cent
//        9      6  value B: first month of the rate, (year - 1900) * 100 + month
//
// Tax-code line, file "ST." (35 columns)
//        1      1  kind: "M" output VAT, "V" input VAT
//        2      2  code
//        4     20  text
//       24      6  value A: the rate in per cent
//       30      6  value B: the tax account, 0 for none
#include "distribution/sample/chart_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "platform/cp437.h"
#include "platform/pieces.h"

namespace sample {
namespace {

constexpr std::size_t kAccountLine = 57, kBalanceLine = 48, kBookingLine = 87, kVatLine = 14,
                      kTaxLine = 35;

struct Columns {
  std::string line;
  explicit Columns(std::size_t width) : line(width, ' ') {}
  void Put(std::size_t column, std::string_view text) {
    line.replace(column - 1, text.size(), text);
  }
};

std::string Right(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = line.find('|', start);
    fields.push_back(Trim(line.substr(start, bar - start)));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// Reading one entry: every failure adds one message naming the line.
struct Reader {
  std::string where;
  std::vector<std::string>& errors;
  bool ok = true;

  void Fail(const std::string& what) {
    errors.push_back(where + ": " + what);
    ok = false;
  }
  // Code page 437 text of at most `width` characters.
  std::string Text(const std::string& utf8, std::size_t width, const char* field) {
    const std::string text = cp437::FromUtf8(utf8);
    if (std::count(text.begin(), text.end(), '?') != std::count(utf8.begin(), utf8.end(), '?')) {
      Fail(std::string(field) + " \"" + utf8 + "\" has a character outside code page 437");
    } else if (text.size() > width) {
      Fail(std::string(field) + " \"" + utf8 + "\" is longer than " + std::to_string(width) +
           " characters");
    }
    return text;
  }
  long Number(const std::string& s, long low, long high, const char* field) {
    long value = 0;
    std::size_t used = 0;
    try {
      value = std::stol(s, &used);
    } catch (...) {
      used = 0;
    }
    if (used == 0 || used != s.size() || value < low || value > high) {
      Fail(std::string(field) + " \"" + s + "\" is not a whole number from " + std::to_string(low) +
           " to " + std::to_string(high));
      return 0;
    }
    return value;
  }
  double Rate(const std::string& s, const char* field) {
    std::string t = s;
    std::replace(t.begin(), t.end(), ',', '.');
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || value < 0 || value > 100) {
      Fail(std::string(field) + " \"" + s + "\" is not a rate from 0 to 100");
      return 0;
    }
    return value;
  }
  char Letter(const std::string& s, std::string_view allowed, const char* field) {
    if (s.size() != 1 || allowed.find(s[0]) == std::string_view::npos) {
      Fail(std::string(field) + " \"" + s + "\" is not one of " + std::string(allowed));
      return allowed[0];
    }
    return s[0];
  }
};

void ParseAccount(Reader& r, const std::vector<std::string>& f, ChartSource& chart) {
  Account a;
  a.where = r.where;
  a.number = r.Number(f[0], 0, 999999, "account number");
  a.shortName = r.Text(f[1], 8, "short name");
  a.name = r.Text(f[2], 25, "account name");
  a.kind = f[3];
  a.tax = f[4];
  a.marks = f[5];
  const bool kindOk =
      a.kind.empty() || (a.kind.size() == 1 && (a.kind == "S" || a.kind == "H")) ||
      (a.kind.size() == 2 && std::string_view("BES").find(a.kind[0]) != std::string_view::npos &&
       (a.kind[1] == 'S' || a.kind[1] == 'H'));
  if (!kindOk) r.Fail("kind \"" + a.kind + "\" is not S, H or one of B, E, S followed by S or H");
  if (!a.tax.empty() && (a.tax.size() != 3 || (a.tax[0] != 'M' && a.tax[0] != 'V'))) {
    r.Fail("tax code \"" + a.tax + "\" is not M or V and two characters");
  }
  if (a.marks.find_first_not_of("SAGP") != std::string::npos) {
    r.Fail("marks \"" + a.marks + "\" are not letters of S, A, G, P");
  }
  if (r.ok) chart.accounts.push_back(a);
}

void ParseBalanceLine(Reader& r, const std::vector<std::string>& f, ChartSource& chart) {
  BalanceLine b;
  b.where = r.where;
  b.report = r.Letter(f[0], "SGB", "report");
  // Accounts name their balance-sheet and profit-and-loss positions in three digits.
  b.number = r.Number(f[1], 1, b.report == 'S' ? 9999999 : 999, "line number");
  b.text = r.Text(f[2], 25, "text");
  b.lineKind = r.Letter(f[3], "UKZE", "line kind");
  b.side = r.Letter(f[4], "SHN", "side");
  b.level = static_cast<int>(r.Number(f[5], 0, 9, "level"));
  if (b.lineKind == 'K') {
    b.from = r.Number(f[6], 0, 999999, "first account");
    b.to = r.Number(f[7], b.from, 999999, "last account");
  } else if (!f[6].empty() || !f[7].empty()) {
    r.Fail("only a K line has an account range");
  }
  if (r.ok) chart.balanceLines.push_back(b);
}

void ParseBookingCode(Reader& r, const std::vector<std::string>& f, ChartSource& chart) {
  BookingCode c;
  c.where = r.where;
  c.code = r.Text(f[0], 8, "code");
  c.documentKind = r.Text(f[1], 3, "document kind");
  c.text = r.Text(f[2], 20, "text");
  c.tax = f[3];
  c.amount = f[4];
  if (c.amount != "BRU" && c.amount != "NET")
    r.Fail("amount \"" + c.amount + "\" is not BRU or NET");
  c.debit = r.Number(f[5], 0, 999999, "debit account");
  c.credit = r.Number(f[6], 0, 999999, "credit account");
  if (c.code.empty()) r.Fail("the code is empty");
  if (r.ok) chart.bookingCodes.push_back(c);
}

void ParseTaxCode(Reader& r, const std::vector<std::string>& f, ChartSource& chart) {
  TaxCode t;
  t.where = r.where;
  t.kind = r.Letter(f[0], "MV", "kind");
  t.code = r.Text(f[1], 2, "code");
  if (t.code.size() != 2) r.Fail("the code \"" + f[1] + "\" has not two characters");
  t.text = r.Text(f[2], 20, "text");
  t.rate = r.Rate(f[3], "rate");
  t.account = r.Number(f[4], 0, 999999, "account");
  if (r.ok) chart.taxCodes.push_back(t);
}

void ParseVatRate(Reader& r, const std::vector<std::string>& f, ChartSource& chart) {
  VatRate v;
  v.where = r.where;
  v.rateKind = static_cast<int>(r.Number(f[0], 0, 9, "rate kind"));
  v.sequence = static_cast<int>(r.Number(f[1], 0, 9, "sequence"));
  v.rate = r.Rate(f[2], "rate");
  const std::string& from = f[3];
  if (from.size() != 7 || from[2] != '.') {
    r.Fail("from \"" + from + "\" is not MM.YYYY");
  } else {
    const long month = r.Number(from.substr(0, 2), 1, 12, "month");
    const long year = r.Number(from.substr(3), 1900, 2899, "year");
    v.fromMonth = (year - 1900) * 100 + month;
  }
  if (r.ok) chart.vatRates.push_back(v);
}

struct Section {
  std::string_view name;
  std::size_t fields;
  void (*parse)(Reader&, const std::vector<std::string>&, ChartSource&);
};

constexpr Section kSections[] = {
    {"Konten", 6, ParseAccount},
    {"Bilanzstruktur", 8, ParseBalanceLine},
    {"Buchungscodes", 7, ParseBookingCode},
    {"Steuercodes", 5, ParseTaxCode},
    {"Umsatzsteuer", 4, ParseVatRate},
};

}  // namespace

void ParseChartSource(std::string_view name, std::string_view text, ChartSource& chart,
                      std::vector<std::string>& errors) {
  const Section* section = nullptr;
  const std::vector<std::string_view> lines = pieces::EndedBy(text, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    Reader r{std::string(name) + " line " + std::to_string(i + 1), errors};
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::string_view wanted = std::string_view(line).substr(1, line.size() - 2);
      section = nullptr;
      for (const Section& s : kSections) {
        if (s.name == wanted) section = &s;
      }
      if (section == nullptr) r.Fail("unknown section [" + std::string(wanted) + "]");
      continue;
    }
    if (section == nullptr) {
      r.Fail("an entry outside a section");
      continue;
    }
    const std::vector<std::string> fields = Split(line);
    if (fields.size() != section->fields) {
      r.Fail("[" + std::string(section->name) + "] wants " + std::to_string(section->fields) +
             " fields, not " + std::to_string(fields.size()));
      continue;
    }
    section->parse(r, fields, chart);
  }
}

namespace {

// Checks across the sections, and the lookups that the layouts need.
struct Chart {
  const ChartSource& source;
  std::vector<std::string>& errors;
  std::map<long, const Account*> accounts;
  std::map<std::string, const TaxCode*> taxCodes;

  void Fail(const std::string& where, const std::string& what) {
    errors.push_back(where + ": " + what);
  }

  void Index() {
    // Short names are the accounts' second key; the sample gives each its own, so
    // that a lookup by short name finds one account.
    std::map<std::string, long> shortNames;
    for (const Account& a : source.accounts) {
      if (!accounts.emplace(a.number, &a).second) {
        Fail(a.where, "account " + std::to_string(a.number) + " is listed twice");
      }
      const auto [other, fresh] = shortNames.emplace(a.shortName, a.number);
      if (!fresh) {
        Fail(a.where, "short name " + a.shortName + " is account " + std::to_string(other->second) +
                          "'s already");
      }
    }
    for (const TaxCode& t : source.taxCodes) {
      if (!taxCodes.emplace(t.kind + t.code, &t).second) {
        Fail(t.where, std::string("tax code ") + t.kind + t.code + " is listed twice");
      }
    }
    std::set<std::pair<char, long>> lines;
    for (const BalanceLine& b : source.balanceLines) {
      if (!lines.emplace(b.report, b.number).second) {
        Fail(b.where,
             std::string("line ") + b.report + " " + std::to_string(b.number) + " is listed twice");
      }
    }
    std::set<std::pair<int, int>> rates;
    for (const VatRate& v : source.vatRates) {
      if (!rates.emplace(v.rateKind, v.sequence).second) {
        Fail(v.where, "rate " + std::to_string(v.rateKind) + std::to_string(v.sequence) +
                          " is listed twice");
      }
    }
  }

  // The K lines of the given reports whose range holds the account.
  std::vector<const BalanceLine*> Positions(long number, std::string_view reports) const {
    std::vector<const BalanceLine*> found;
    for (const BalanceLine& b : source.balanceLines) {
      if (b.lineKind == 'K' && reports.find(b.report) != std::string_view::npos &&
          b.from <= number && number <= b.to) {
        found.push_back(&b);
      }
    }
    return found;
  }

  const TaxCode* Tax(const std::string& key, const std::string& where) {
    const auto it = taxCodes.find(key);
    if (it != taxCodes.end()) return it->second;
    Fail(where, "tax code " + key + " is not in [Steuercodes]");
    return nullptr;
  }
  const Account* AccountOf(long number, const std::string& where) {
    const auto it = accounts.find(number);
    if (it != accounts.end()) return it->second;
    Fail(where, "account " + std::to_string(number) + " is not in [Konten]");
    return nullptr;
  }
};

std::string AccountLine(Chart& chart, const Account& a) {
  const auto positions = chart.Positions(a.number, "GB");
  if (positions.size() > 1) {
    chart.Fail(a.where, "account " + std::to_string(a.number) + " lies in more than one position");
  }
  if (chart.Positions(a.number, "S").size() != 1) {
    chart.Fail(a.where, "account " + std::to_string(a.number) +
                            " does not lie in exactly one line of the trial balance");
  }
  char markA = 'S', markB = 'S';
  long position = 0;
  if (positions.size() == 1) {
    markA = positions[0]->report == 'B' ? 'B' : 'E';
    markB = positions[0]->side == 'H' ? 'H' : 'S';
    position = positions[0]->number;
  } else if (a.kind.size() != 2) {
    chart.Fail(a.where, "account " + std::to_string(a.number) +
                            " has no position; give its kind as two letters");
  }
  if (a.kind.size() == 2) markA = a.kind[0];
  if (!a.kind.empty()) markB = a.kind.back();
  if (!a.tax.empty()) chart.Tax(a.tax, a.where);

  const auto flag = [&a](char mark) { return a.marks.find(mark) != std::string::npos ? "J" : "N"; };
  Columns c(kAccountLine);
  c.Put(1, std::string(1, markA));
  c.Put(2, Right(std::to_string(a.number), 6));
  c.Put(8, a.shortName);
  c.Put(16, std::string(1, markB));
  c.Put(17, a.name);
  c.Put(42, a.tax.empty() ? " " : a.tax.substr(0, 1));
  c.Put(43, flag('S'));
  c.Put(44, flag('A'));
  c.Put(45, flag('G'));
  c.Put(46, flag('P'));
  c.Put(47, a.tax.empty() ? "  " : a.tax.substr(1));
  c.Put(53, Right(std::to_string(std::min(a.number / 1000, 99L)), 2));
  c.Put(55, Right(std::to_string(position), 3));
  return c.line;
}

std::string BalanceLineText(const BalanceLine& b) {
  Columns c(kBalanceLine);
  c.Put(1, std::string(1, b.report));
  c.Put(2, Right(std::to_string(b.number), 7));
  c.Put(9, b.text);
  c.Put(34, std::string(1, b.lineKind));
  c.Put(35, std::string(1, b.side));
  c.Put(36, std::to_string(b.level));
  c.Put(37, Right(std::to_string(b.from), 6));
  c.Put(43, Right(std::to_string(b.to), 6));
  return c.line;
}

std::string BookingCodeLine(Chart& chart, const BookingCode& code) {
  const TaxCode* tax = code.tax.empty() ? nullptr : chart.Tax(code.tax, code.where);
  bool openItem = false;
  for (const long number : {code.debit, code.credit}) {
    if (number == 0) continue;
    const Account* a = chart.AccountOf(number, code.where);
    openItem = openItem || (a != nullptr && a->marks.find('S') != std::string::npos);
  }
  Columns c(kBookingLine);
  c.Put(1, code.code);
  c.Put(9, code.documentKind);
  c.Put(18, code.text);
  c.Put(38, code.tax);
  c.Put(41, code.amount);
  c.Put(44, openItem ? "OP" : "");
  c.Put(47, Right(std::to_string(code.debit), 8));
  c.Put(55, Right(std::to_string(code.credit), 8));
  c.Put(63, Right("0,00", 10));
  c.Put(73, Right(Decimal(tax != nullptr ? tax->rate : 0), 9));
  c.Put(82, Right(std::to_string(tax != nullptr ? tax->account : 0), 6));
  return c.line;
}

std::string VatRateLine(const VatRate& v) {
  Columns c(kVatLine);
  c.Put(1, std::to_string(v.rateKind));
  c.Put(2, std::to_string(v.sequence));
  c.Put(3, Right(Decimal(v.rate), 6));
  c.Put(9, Right(std::to_string(v.fromMonth), 6));
  return c.line;
}

std::string TaxCodeLine(Chart& chart, const TaxCode& t) {
  if (t.account != 0) {
    const Account* a = chart.AccountOf(t.account, t.where);
    if (a != nullptr && a->marks.find('A') == std::string::npos) {
      chart.Fail(t.where, "tax account " + std::to_string(t.account) + " is no automatic account");
    }
  }
  Columns c(kTaxLine);
  c.Put(1, std::string(1, t.kind));
  c.Put(2, t.code);
  c.Put(4, t.text);
  c.Put(24, Right(Decimal(t.rate), 6));
  c.Put(30, Right(std::to_string(t.account), 6));
  return c.line;
}

template <typename Entries, typename Layout>
std::string FileOf(const Entries& entries, Layout layout) {
  std::string bytes;
  for (const auto& e : entries) {
    std::string line = layout(e);
    line.erase(line.find_last_not_of(' ') + 1);
    bytes += line + "\r\n";
  }
  return bytes;
}

}  // namespace

ChartFiles BuildChartFiles(const ChartSource& source, std::vector<std::string>& errors) {
  Chart chart{source, errors, {}, {}};
  chart.Index();
  for (const BalanceLine& b : source.balanceLines) {
    if (b.lineKind == 'K' && b.report != 'S' && chart.Positions(b.from, "GB").size() > 1) {
      chart.Fail(b.where, "the range overlaps another position");
    }
  }
  ChartFiles files;
  files.accounts = FileOf(source.accounts, [&](const Account& a) { return AccountLine(chart, a); });
  files.balanceStructure = FileOf(source.balanceLines, BalanceLineText);
  files.bookingCodes =
      FileOf(source.bookingCodes, [&](const BookingCode& c) { return BookingCodeLine(chart, c); });
  files.vatRates = FileOf(source.vatRates, VatRateLine);
  files.taxCodes = FileOf(source.taxCodes, [&](const TaxCode& t) { return TaxCodeLine(chart, t); });
  const std::pair<std::size_t, const char*> required[] = {
      {source.accounts.size(), "Konten"},
      {source.balanceLines.size(), "Bilanzstruktur"},
      {source.bookingCodes.size(), "Buchungscodes"},
      {source.taxCodes.size(), "Steuercodes"},
      {source.vatRates.size(), "Umsatzsteuer"}};
  for (const auto& [count, name] : required) {
    if (count == 0) errors.push_back(std::string("the chart has no [") + name + "] entries");
  }
  return files;
}

std::string TextFileBytes(std::string_view utf8, int maxLines, int maxWidth,
                          std::vector<std::string>& errors) {
  std::string bytes;
  const std::vector<std::string_view> lines = pieces::EndedBy(utf8, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line(lines[i]);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Reader r{"line " + std::to_string(i + 1), errors};
    const std::string text =
        r.Text(line, maxWidth > 0 ? static_cast<std::size_t>(maxWidth) : 255, "the line");
    bytes += text + "\r\n";
  }
  if (maxLines > 0 && lines.size() > static_cast<std::size_t>(maxLines)) {
    errors.push_back(std::to_string(lines.size()) + " lines, more than " +
                     std::to_string(maxLines));
  }
  return bytes;
}

std::string VersionRecord(std::string_view text, std::vector<std::string>& errors) {
  std::string record(128, '\0');
  // Offset 64: length byte and characters; the rest of the record stays zero.
  constexpr std::size_t kVersionOffset = 64, kVersionMax = 63;
  if (text.size() < 13 || text.size() > kVersionMax ||
      text.substr(10, 3).find_first_not_of("0123456789") != std::string_view::npos) {
    errors.push_back("the version text \"" + std::string(text) +
                     "\" needs digits as characters 11 to 13 and at most 63 characters");
    return record;
  }
  record[kVersionOffset] = static_cast<char>(text.size());
  record.replace(kVersionOffset + 1, text.size(), text);
  return record;
}

}  // namespace sample
