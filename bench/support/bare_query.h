// Bare sqlite3 statements and the side-by-side timing the layer benchmarks
// share: a service call measured beside the same statements run on a plain
// connection, alternately, in the same run.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/database.h"
#include "target.h"

namespace quillora::bench {

// A plain sqlite3 connection to `path` with the layer's flags and pragmas for
// `role`; the caller closes it.
inline sqlite3* open_bare(const std::string& path, db::ConnectionRole role) {
  const bool writer = role == db::ConnectionRole::kWriter;
  sqlite3* out = nullptr;
  sqlite3_open_v2(path.c_str(), &out, writer ? db::kWriterOpenFlags : db::kReaderOpenFlags, nullptr);
  sqlite3_exec(out, std::string(writer ? db::kWriterPragmas : db::kReaderPragmas).c_str(), nullptr, nullptr, nullptr);
  return out;
}

// `sql` prepared on `db`; a failure is printed and leaves no statement.
inline sqlite3_stmt* prepare_bare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, std::string(sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
  }
  return st;
}

inline void bind_bare_text(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

using BareParam = std::variant<int64_t, std::string>;

// Runs `sql` bare: prepare once, bind, step every row reading every column.
class BareQuery {
 public:
  BareQuery(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "bare prepare: %s\n", sqlite3_errmsg(db));
    }
  }
  ~BareQuery() { sqlite3_finalize(st_); }
  BareQuery(const BareQuery&) = delete;
  BareQuery& operator=(const BareQuery&) = delete;

  // The number of rows; with `first_ints`, each row's first column as an
  // integer is appended there (the ids a caller goes on to read by).
  size_t run(const std::vector<BareParam>& params, std::vector<int64_t>* first_ints = nullptr) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (auto* n = std::get_if<int64_t>(&params[i])) {
        sqlite3_bind_int64(st_, static_cast<int>(i + 1), *n);
      } else {
        const auto& s = std::get<std::string>(params[i]);
        sqlite3_bind_text(st_, static_cast<int>(i + 1), s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
    size_t rows = 0;
    const int cols = sqlite3_column_count(st_);
    int rc;
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
      for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st_, c)) {
          case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st_, c)); break;
          case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st_, c)); break;
          case SQLITE_TEXT:
            benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st_, c))));
            break;
          default: break;
        }
      }
      if (first_ints) first_ints->push_back(sqlite3_column_int64(st_, 0));
      ++rows;
    }
    if (rc != SQLITE_DONE) std::fprintf(stderr, "bare step: %s\n", sqlite3_errmsg(sqlite3_db_handle(st_)));
    sqlite3_reset(st_);
    return rows;
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// How compare() sums up the iterations: the median of each side, which a
// loaded machine's stray slow run moves less, or the mean.
enum class Summary { kMean, kMedian };

// The two sides' summed-up seconds.
struct Sides {
  double bare_s = 0, layer_s = 0;
};

// Times `bare` and `layer` alternately, each iteration both, after warm runs
// (caches and statement caches alike): one of `bare`, and one of `layer` per
// reader of the pool, which it takes in turn, each with a page cache and
// statements of its own (a cold one would charge the layer the file's first
// reads again). `reset`, when given, runs
// untimed before every call of either side, for work that writes. Reports
// both times in ms ("bare_ms"/"layer_ms", or "bare_median_ms"/
// "layer_median_ms") and the ratio layer / bare against `target`.
inline Sides compare(benchmark::State& state, double target, const std::function<void()>& bare,
                    const std::function<void()>& layer, Summary summary = Summary::kMedian,
                    const std::function<void()>& reset = {}) {
  using Clock = std::chrono::steady_clock;
  if (reset) reset();
  bare();
  for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
    if (reset) reset();
    layer();
  }
  const auto fresh = [&] {
    if (!reset) return;
    state.PauseTiming();
    reset();
    state.ResumeTiming();
  };
  std::vector<double> bare_s, layer_s;
  for (auto _ : state) {
    fresh();
    auto t0 = Clock::now();
    bare();
    auto t1 = Clock::now();
    fresh();
    auto t2 = Clock::now();
    layer();
    auto t3 = Clock::now();
    bare_s.push_back(std::chrono::duration<double>(t1 - t0).count());
    layer_s.push_back(std::chrono::duration<double>(t3 - t2).count());
  }
  if (bare_s.empty()) return {};
  const auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  const bool by_median = summary == Summary::kMedian;
  const double b = by_median ? median(bare_s) : mean(bare_s);
  const double l = by_median ? median(layer_s) : mean(layer_s);
  state.counters[by_median ? "bare_median_ms" : "bare_ms"] = 1000 * b;
  state.counters[by_median ? "layer_median_ms" : "layer_ms"] = 1000 * l;
  report_ratio(state, ratio_of(l, b), target);
  return {b, l};
}

// For a benchmark that times both sides itself, where compare() does not fit.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reports the summed seconds of each side as the mean of an iteration, in ms
// ("layer_ms"/"bare_ms") or, with kMicrosecond, in µs ("layer_us"/
// "bare_us"), and the ratio layer / bare against `target`.
inline void report_sums(benchmark::State& state, double layer_s, double bare_s, double target,
                        benchmark::TimeUnit unit = benchmark::kMillisecond) {
  const bool micros = unit == benchmark::kMicrosecond;
  const double scale = micros ? 1e6 : 1e3;
  state.counters[micros ? "layer_us" : "layer_ms"] = benchmark::Counter(layer_s * scale / state.iterations());
  state.counters[micros ? "bare_us" : "bare_ms"] = benchmark::Counter(bare_s * scale / state.iterations());
  report_ratio(state, ratio_of(layer_s, bare_s), target);
}

// Marks the benchmark failed when the layer's call failed.
template <class R>
void keep(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
  benchmark::DoNotOptimize(r);
}

}  // namespace quillora::bench
