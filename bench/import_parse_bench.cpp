// The file parsers on 100,000 generated transactions: the same rows as a QIF
// file, a CSV file and an OFX 1.x file of four statements, read from their
// text (MB/s in bytes_per_second). BM_ParseOfxVsOfxdump times parse_ofx and
// the `ofxdump` tool of the Debian package `ofx` (output discarded) on the
// same OFX file in the same run, once: ofxdump needs minutes for this file.
// Targets: "ofxdump_over_parse_ofx" at least 1 (parse_ofx at least as fast as
// ofxdump), and BM_ParseQif at least 50 MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "services/csv_parser/csv_parser.h"
#include "services/ofx/parser.h"
#include "services/qif_parser/qif_parser.h"

namespace {

using namespace quillora;

constexpr int kRows = 100000;
constexpr int kStatements = 4;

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
  for (auto _ : state) {
    auto r = services::qif_parser::parse_qif(text);
    if (!r.ok() || r->accounts.empty() || r->accounts[0].transactions.size() != kRows) {
      state.SkipWithError("parse_qif did not read every row");
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_ParseCsv(benchmark::State& state) {
  const std::string& text = csv_text();
  for (auto _ : state) {
    auto r = services::csv_parser::parse_csv(text);
    if (!r.ok() || r->transactions.size() != kRows) state.SkipWithError("parse_csv did not read every row");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_ParseOfx(benchmark::State& state) {
  const std::string& text = ofx_text();
  for (auto _ : state) {
    auto r = services::ofx::parse_ofx(text);
    if (!r.ok() || r->transactions.size() != kRows) state.SkipWithError("parse_ofx did not read every row");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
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
  state.counters["ofxdump_over_parse_ofx"] = parse_s > 0 ? ofxdump_s / parse_s : 0;
}

BENCHMARK(BM_ParseQif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOfx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOfxVsOfxdump)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
