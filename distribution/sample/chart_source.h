// The readable sources of the sample distribution's charts of accounts and how they
// become the five chart data files of a chart.
//
// A chart source is UTF-8 text in sections; each line of a section is one entry
// whose fields are separated by "|" (blanks around a field are ignored). A "#" at
// the start of a line begins a comment; blank lines are skipped.
//
//   [Konten]          number | short name | name | kind | tax code | marks
//   [Bilanzstruktur]  report | line | text | line kind | side | level | from | to
//   [Buchungscodes]   code | document kind | text | tax code | amount | debit | credit
//   [Steuercodes]     kind | code | text | rate | account
//   [Umsatzsteuer]    rate kind | sequence | rate | from (MM.YYYY)
//
// What the fields mean and where they go in the chart data files is told at the top
// of chart_source.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sample {

struct Account {
  long number = 0;
  std::string shortName, name;  // code page 437
  std::string kind;             // "", mark B, or mark A and mark B
  std::string tax;              // "" or kind letter and code: "M19"
  std::string marks;            // letters of S, A, G, P
  std::string where;            // "file line n", for messages
};

struct BalanceLine {
  char report = 'B';  // S, G or B
  long number = 0;
  std::string text;
  char lineKind = 'U';  // U heading, K accounts, Z subtotal, E result
  char side = 'N';      // S debit, H credit, N none
  int level = 1;
  long from = 0, to = 0;  // the account range of a K line
  std::string where;
};

struct BookingCode {
  std::string code, documentKind, text, tax, amount;
  long debit = 0, credit = 0;  // 0: the account is asked at booking
  std::string where;
};

struct TaxCode {
  char kind = 'M';
  std::string code, text;
  double rate = 0;
  long account = 0;
  std::string where;
};

struct VatRate {
  int rateKind = 0, sequence = 0;
  double rate = 0;
  long fromMonth = 0;  // (year - 1900) * 100 + month
  std::string where;
};

struct ChartSource {
  std::vector<Account> accounts;
  std::vector<BalanceLine> balanceLines;
  std::vector<BookingCode> bookingCodes;
  std::vector<TaxCode> taxCodes;
  std::vector<VatRate> vatRates;
};

// Adds the entries of one source file to `chart`; each malformed line adds a message
// "NAME line N: ..." to `errors`.
void ParseChartSource(std::string_view name, std::string_view text, ChartSource& chart,
                      std::vector<std::string>& errors);

// The five chart data files, code page 437 with CR LF line ends.
struct ChartFiles {
  std::string accounts, balanceStructure, bookingCodes, vatRates, taxCodes;
};

// Lays every entry out in the columns of its file. Entries that do not fit their
// columns or name what is not there (an account, a tax code, a balance-sheet
// position) add a message each; the files are then incomplete.
ChartFiles BuildChartFiles(const ChartSource& chart, std::vector<std::string>& errors);

// A UTF-8 text as code page 437 lines ended by CR LF. With maxLines / maxWidth above
// 0, more lines or longer lines are errors.
std::string TextFileBytes(std::string_view utf8, int maxLines, int maxWidth,
                          std::vector<std::string>& errors);

// The version file's 128-byte record: `text` (code page 437) as a string at offset
// 64. Its characters 11 to 13 must be digits.
std::string VersionRecord(std::string_view text, std::vector<std::string>& errors);

}  // namespace sample
