// The file parsers on 100,000 generated transactions: the same rows as a QIF
// file, a CSV file and an OFX 1.x file of four statements, read from their
// text. Each parser is timed beside its floor in the same run, alternately:
// the same bytes split by a plain loop into lines and fields (QIF: one
// string per line, a record per "^"; CSV: one string per cell, quotes
// undone; OFX: a tag and value string per element), the fields kept as
// strings as a parser's result keeps them. Target: each parser at most
// kParseTarget times its floor (the medians). BM_ParseOfxVsOfxdump times
// parse_ofx and the `ofxdump` tool of the Debian package `ofx` (output
// discarded) on the same OFX file in the same run, once: ofxdump needs
// minutes for this file. Target: parse_ofx / ofxdump at most 1.
//
// BM_ParseCsvWide reads some 40 MB of mostly empty cells in 10,000 columns;
// it and BM_ParseCsvMemory (the 100,000-row file) report the parse's peak
// resident memory above where it started ("peak_rss_MiB", Linux's VmHWM after
// clear_refs) against the bound it must stay within, four times the file
// plus 100 MiB ("bound_MiB"): target, peak / bound at most 1. They run
// first, while the process is small.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "services/import/csv_parser/csv_parser.h"
#include "services/import/ofx/parser.h"
#include "services/import/qif_parser/qif_parser.h"
#include "support/bare_query.h"

namespace {

using namespace quillora;

constexpr int kRows = 100000;
constexpr int kStatements = 4;
constexpr double kParseTarget = 3;

struct Row {
  int year, month, day;
  double amount;
  std::string payee, memo;
  int check;
};

Row row_of(int i) {
  return {2020 + i % 5, 1 + i % 12, 1 + i % 28, (i % 3 == 0 ? 1250.0 : -12.34) - i % 100 * 0.01,
          fmt::format("Payee {} Store #{}", i % 997, i % 31), fmt::format("memo {}", i), 1000 + i};
}

std::string make_qif() {
  std::string out = "!Type:Bank\n";
  for (int i = 0; i < kRows; ++i) {
    Row r = row_of(i);
    out += fmt::format("D{}/{}/{}\nT{:.2f}\nP{}\nM{}\nN{}\nLFood:Groceries\n^\n", r.month, r.day, r.year, r.amount,
                       r.payee, r.memo, r.check);
  }
  return out;
}

std::string make_csv() {
  std::string out = "Date,Amount,Payee,Memo,Check Number,Category\n";
  for (int i = 0; i < kRows; ++i) {
    Row r = row_of(i);
    out += fmt::format("{:04}-{:02}-{:02},{:.2f},\"{}\",{},{},Food:Groceries\n", r.year, r.month, r.day, r.amount,
                       r.payee, r.memo, r.check);
  }
  return out;
}

std::string make_ofx() {
  std::string out =
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
      "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n<OFX>\r\n<SIGNONMSGSRSV1><SONRS>\r\n"
      "<STATUS><CODE>0<SEVERITY>INFO</STATUS>\r\n<DTSERVER>20250101120000<LANGUAGE>ENG\r\n</SONRS></SIGNONMSGSRSV1>\r\n"
      "<BANKMSGSRSV1>\r\n";
  const int per_statement = kRows / kStatements;
  for (int s = 0; s < kStatements; ++s) {
    out += fmt::format(
        "<STMTTRNRS><TRNUID>{}\r\n<STATUS><CODE>0<SEVERITY>INFO</STATUS>\r\n<STMTRS><CURDEF>USD\r\n"
        "<BANKACCTFROM><BANKID>121000248<ACCTID>10000{}<ACCTTYPE>CHECKING</BANKACCTFROM>\r\n"
        "<BANKTRANLIST><DTSTART>20200101<DTEND>20250101\r\n",
        s + 1, s);
    for (int i = s * per_statement; i < (s + 1) * per_statement; ++i) {
      Row r = row_of(i);
      out += fmt::format(
          "<STMTTRN>\r\n<TRNTYPE>{}\r\n<DTPOSTED>{:04}{:02}{:02}120000.000[-5:EST]\r\n<TRNAMT>{:.2f}\r\n"
          "<FITID>{}\r\n<CHECKNUM>{}\r\n<NAME>{}\r\n<MEMO>{}\r\n</STMTTRN>\r\n",
          r.amount < 0 ? "DEBIT" : "CREDIT", r.year, r.month, r.day, r.amount, 900000000 + i, r.check, r.payee, r.memo);
    }
    out += "</BANKTRANLIST>\r\n<LEDGERBAL><BALAMT>1234.56<DTASOF>20250101</LEDGERBAL>\r\n</STMTRS></STMTTRNRS>\r\n";
  }
  out += "</BANKMSGSRSV1>\r\n</OFX>\r\n";
  return out;
}

// 10,000 columns, three of them mapped, the others empty in every row.
std::string make_wide_csv() {
  constexpr int kColumns = 10000;
  constexpr std::size_t kTarget = 40u << 20;
  std::string out = "Date,Amount,Payee";
  for (int c = 3; c < kColumns; ++c) out += fmt::format(",Extra {}", c);
  out += "\n";
  const std::string empty_cells(kColumns - 3, ',');
  for (int i = 0; out.size() < kTarget; ++i) {
    Row r = row_of(i);
    out += fmt::format("{:04}-{:02}-{:02},{:.2f},{}", r.year, r.month, r.day, r.amount, r.payee);
    out += empty_cells;
    out += "\n";
  }
  return out;
}

// Linux's record of the process's peak resident memory, restarted from now.
void restart_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A "Vm...:" line of /proc/self/status, in KiB (0 when not readable).
long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return 0;
}

// One parse of `text` with its peak memory above the start, in MiB, against the bound.
void report_csv_memory(benchmark::State& state, const std::string& text) {
  restart_peak_rss();
  const long start_kib = status_kib("VmRSS:");
  {
    auto r = services::csv_parser::parse_csv(text);
    benchmark::DoNotOptimize(r);
  }
  const double peak_mib = static_cast<double>(status_kib("VmHWM:") - start_kib) / 1024.0;
  const double bound_mib = 4.0 * static_cast<double>(text.size()) / (1 << 20) + 100.0;
  state.counters["peak_rss_MiB"] = peak_mib;
  state.counters["bound_MiB"] = bound_mib;
  bench::report_ratio(state, peak_mib / bound_mib, 1);
}

// The floors: each the same bytes split into lines and fields, nothing read
// into a number or a date.

std::string_view next_line(std::string_view text, size_t& at) {
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(at, end - at);
  at = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// One string per line (its code letter and value), a record per "^".
size_t split_qif(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  for (size_t at = 0; at < text.size();) {
    const std::string_view line = next_line(text, at);
    if (line.empty()) continue;
    if (line[0] == '^') {
      records.push_back(std::move(fields));
      fields.clear();
    } else {
      fields.emplace_back(line);
    }
  }
  benchmark::DoNotOptimize(records.data());
  return records.size();
}

// One string per cell, a row per line; a quoted cell loses its quotes and
// keeps its doubled ones once.
size_t split_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> cells;
  size_t i = 0;
  while (i < text.size()) {
    std::string cell;
    if (text[i] == '"') {
      for (++i; i < text.size();) {
        const size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) {
          cell.append(text.substr(i));
          i = text.size();
          break;
        }
        cell.append(text.substr(i, quote - i));
        i = quote + 1;
        if (i < text.size() && text[i] == '"') {
          cell += '"';
          ++i;
        } else {
          break;
        }
      }
    } else {
      const size_t end = text.find_first_of(",\n", i);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      cell.assign(text.substr(i, stop - i));
      i = stop;
    }
    if (!cell.empty() && cell.back() == '\r') cell.pop_back();
    cells.push_back(std::move(cell));
    if (i >= text.size() || text[i] == '\n') {
      rows.push_back(std::move(cells));
      cells.clear();
    }
    ++i;  // past the comma or the line's end
  }
  benchmark::DoNotOptimize(rows.data());
  return rows.size();
}

// A tag and its value (trimmed) per element, closing tags included.
size_t split_ofx(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> elements;
  constexpr std::string_view kBlank = " \t\r\n";
  for (size_t at = text.find('<'); at != std::string_view::npos;) {
    const size_t close = text.find('>', at);
    if (close == std::string_view::npos) break;
    const size_t next = text.find('<', close);
    std::string_view value = text.substr(close + 1, (next == std::string_view::npos ? text.size() : next) - close - 1);
    const size_t first = value.find_first_not_of(kBlank);
    value = first == std::string_view::npos ? std::string_view() : value.substr(first, value.find_last_not_of(kBlank) - first + 1);
    elements.emplace_back(std::string(text.substr(at + 1, close - at - 1)), std::string(value));
    at = next;
  }
  benchmark::DoNotOptimize(elements.data());
  return elements.size();
}

// `parse` beside `floor` on `text`, their medians' ratio against the target;
// "parse_MBps" is the parser's rate.
void against_floor(benchmark::State& state, const std::string& text, const std::function<void()>& floor,
                   const std::function<void()>& parse) {
  const bench::Sides s = bench::compare(state, kParseTarget, floor, parse, bench::Summary::kMedian);
  state.counters["parse_MBps"] = s.layer_s > 0 ? static_cast<double>(text.size()) / 1e6 / s.layer_s : 0;
}

const std::string& qif_text() {
  static const std::string text = make_qif();
  return text;
}
const std::string& csv_text() {
  static const std::string text = make_csv();
  return text;
}
const std::string& ofx_text() {
  static const std::string text = make_ofx();
  return text;
}

void BM_ParseQif(benchmark::State& state) {
  const std::string& text = qif_text();
  against_floor(
      state, text, [&] { benchmark::DoNotOptimize(split_qif(text)); },
      [&] {
        auto r = services::qif_parser::parse_qif(text);
        if (!r.ok() || r->accounts.empty() || r->accounts[0].transactions.size() != kRows) {
          state.SkipWithError("parse_qif did not read every row");
        }
        benchmark::DoNotOptimize(r);
      });
}

void BM_ParseCsv(benchmark::State& state) {
  const std::string& text = csv_text();
  against_floor(
      state, text, [&] { benchmark::DoNotOptimize(split_csv(text)); },
      [&] {
        auto r = services::csv_parser::parse_csv(text);
        if (!r.ok() || r->transactions.size() != kRows) state.SkipWithError("parse_csv did not read every row");
        benchmark::DoNotOptimize(r);
      });
}

void BM_ParseCsvMemory(benchmark::State& state) {
  for (auto _ : state) report_csv_memory(state, csv_text());
}

void BM_ParseCsvWide(benchmark::State& state) {
  const std::string text = make_wide_csv();
  const std::size_t rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  report_csv_memory(state, text);
  for (auto _ : state) {
    auto r = services::csv_parser::parse_csv(text);
    if (!r.ok() || r->transactions.size() != rows) state.SkipWithError("parse_csv did not read every row");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_ParseOfx(benchmark::State& state) {
  const std::string& text = ofx_text();
  against_floor(
      state, text, [&] { benchmark::DoNotOptimize(split_ofx(text)); },
      [&] {
        auto r = services::ofx::parse_ofx(text);
        if (!r.ok() || r->transactions.size() != kRows) state.SkipWithError("parse_ofx did not read every row");
        benchmark::DoNotOptimize(r);
      });
}

// The OFX file on disk for ofxdump, written once per process.
const std::filesystem::path& ofx_file() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "quillora-bench-statements.ofx";
    std::ofstream(p, std::ios::binary) << ofx_text();
    return p;
  }();
  return path;
}

bool run_ofxdump() {
  const std::string command = fmt::format("ofxdump '{}' >/dev/null 2>&1", ofx_file().string());
  return std::system(command.c_str()) == 0;
}

// Both readers in one iteration. ofxdump's time includes starting its process
// and writing its dump (to /dev/null); parse_ofx's is the parse alone.
void BM_ParseOfxVsOfxdump(benchmark::State& state) {
  if (std::system("command -v ofxdump >/dev/null 2>&1") != 0) {
    state.SkipWithError("ofxdump not installed (Debian package ofx; scripts/install-deps)");
    return;
  }
  const std::string& text = ofx_text();
  double parse_s = 0, ofxdump_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = services::ofx::parse_ofx(text);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    if (!run_ofxdump()) state.SkipWithError("ofxdump failed");
    auto t2 = std::chrono::steady_clock::now();
    parse_s += std::chrono::duration<double>(t1 - t0).count();
    ofxdump_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mb = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["parse_ofx_MBps"] = parse_s > 0 ? mb / parse_s : 0;
  state.counters["ofxdump_MBps"] = ofxdump_s > 0 ? mb / ofxdump_s : 0;
  bench::report_ratio(state, bench::ratio_of(parse_s, ofxdump_s), 1);
}

BENCHMARK(BM_ParseCsvWide)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseCsvMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParseQif)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ParseCsv)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ParseOfx)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ParseOfxVsOfxdump)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
