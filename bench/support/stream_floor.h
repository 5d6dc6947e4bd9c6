// What the benchmarks of the long writers (the exports, the import, the
// register's whole answer) share: the floor's bare writer, which copies each
// row's column values as plain text into a file through one buffer, and the
// peak resident memory of one call beside its bound.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "target.h"

namespace quillora::bench {

// A file written through one 1 MiB buffer, as a plain writer would.
class BareFile {
 public:
  explicit BareFile(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    buffer_.reserve(kChunk + 4096);
  }
  ~BareFile() { close(); }
  BareFile(const BareFile&) = delete;
  BareFile& operator=(const BareFile&) = delete;

  std::string& buffer() { return buffer_; }
  // Hands the buffer to the file once it holds a chunk.
  void maybe_flush() {
    if (buffer_.size() >= kChunk) flush();
  }
  void write(std::string_view bytes) {
    buffer_ += bytes;
    maybe_flush();
  }
  void close() {
    if (!file_) return;
    flush();
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void flush() {
    if (file_ && !buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }

  std::FILE* file_;
  std::string buffer_;
};

// Appends every column of the row `st` stands on as text, comma-separated:
// integers and doubles in their shortest decimal form, texts as they are.
inline void append_bare_row(sqlite3_stmt* st, std::string& out) {
  char buf[32];
  const int cols = sqlite3_column_count(st);
  for (int c = 0; c < cols; ++c) {
    if (c) out += ',';
    switch (sqlite3_column_type(st, c)) {
      case SQLITE_INTEGER: out.append(buf, std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, c)).ptr); break;
      case SQLITE_FLOAT: out.append(buf, std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, c)).ptr); break;
      case SQLITE_TEXT:
        out.append(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                   static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        break;
      default: out += "null"; break;
    }
  }
  out += '\n';
}

// Appends the row `st` stands on as a JSON object keyed by the column names,
// values as append_bare_row writes them (texts quoted, never escaped).
inline void append_bare_json_row(sqlite3_stmt* st, std::string& out) {
  char buf[32];
  const int cols = sqlite3_column_count(st);
  out += '{';
  for (int c = 0; c < cols; ++c) {
    if (c) out += ',';
    out += '"';
    out += sqlite3_column_name(st, c);
    out += "\":";
    switch (sqlite3_column_type(st, c)) {
      case SQLITE_INTEGER: out.append(buf, std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, c)).ptr); break;
      case SQLITE_FLOAT: out.append(buf, std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, c)).ptr); break;
      case SQLITE_TEXT:
        out += '"';
        out.append(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                   static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        out += '"';
        break;
      default: out += "null"; break;
    }
  }
  out += '}';
}

enum class BareForm { kText, kJson };

// Every row of `sql` on `db` read and written bare into `file`, as comma-
// separated text or as JSON objects (one a line); the row count.
inline std::size_t bare_write_rows(sqlite3* db, const std::string& sql, BareFile& file,
                                   BareForm form = BareForm::kText) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bare prepare: %s\n", sqlite3_errmsg(db));
    return 0;
  }
  std::size_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (form == BareForm::kJson) {
      append_bare_json_row(st, file.buffer());
      file.buffer() += '\n';
    } else {
      append_bare_row(st, file.buffer());
    }
    file.maybe_flush();
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

// A "Vm...:" line of /proc/self/status, in KiB (0 when not readable).
inline long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return 0;
}

// How far the process's resident memory rose above where it stood while
// `call` ran, in MiB: freed heap is given back first, then Linux's peak
// (VmHWM) restarted from the resident size (clear_refs).
inline double peak_rss_growth_mib(const std::function<void()>& call) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long start_kib = status_kib("VmRSS:");
  call();
  return static_cast<double>(status_kib("VmHWM:") - start_kib) / 1024.0;
}

// The bound every long writer keeps: the ledger file's size plus 150 MiB.
inline double memory_bound_mib(const std::filesystem::path& ledger) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(ledger, ec);
  return (ec ? 0.0 : static_cast<double>(bytes)) / (1024.0 * 1024.0) + 150.0;
}

// "peak_rss_MiB" and "bound_MiB", and the ratio peak / bound against its
// target, 1.
inline void report_peak(benchmark::State& state, double peak_mib, double bound_mib) {
  state.counters["peak_rss_MiB"] = peak_mib;
  state.counters["bound_MiB"] = bound_mib;
  report_ratio(state, ratio_of(peak_mib, bound_mib), 1);
}

// The median of `v` (0 when empty).
inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pairs of (layer, floor) seconds, one pair per iteration, the two sides of
// a pair run back to back: "layer_median_ms", "floor_median_ms", and the
// median of the pairs' own ratios (a pair shares its moment of a busy
// machine, where two medians taken apart may not) against `target`.
// Answers the ratio.
inline double report_pairs(benchmark::State& state, const std::vector<double>& layer_s,
                           const std::vector<double>& floor_s, double target) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < layer_s.size() && i < floor_s.size(); ++i) {
    ratios.push_back(ratio_of(layer_s[i], floor_s[i]));
  }
  const double ratio = ratios.empty() ? ratio_of(0, 0) : median_of(ratios);
  state.counters["layer_median_ms"] = 1000 * median_of(layer_s);
  state.counters["floor_median_ms"] = 1000 * median_of(floor_s);
  report_ratio(state, ratio, target);
  return ratio;
}

// A file export against its floor: both sides warmed once, then one pair per
// iteration (floor, then layer, each writing its own file), reported by
// report_pairs with the layer's document size as "doc_MB"; both files go.
inline void report_file_export(benchmark::State& state, const std::function<std::size_t()>& layer,
                               const std::function<std::size_t()>& floor,
                               const std::vector<std::filesystem::path>& outputs, double target) {
  std::size_t bytes = layer();  // warm both sides
  floor();
  std::vector<double> floor_s, layer_s;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(floor());
    floor_s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    auto t1 = std::chrono::steady_clock::now();
    bytes = layer();
    layer_s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
  }
  report_pairs(state, layer_s, floor_s, target);
  state.counters["doc_MB"] = static_cast<double>(bytes) / 1e6;
  for (const auto& out : outputs) std::filesystem::remove(out);
}

}  // namespace quillora::bench
