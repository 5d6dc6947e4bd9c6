// How every benchmark case states its result: the ratio of its measured side
// to the floor measured beside it in the same run, and the most that ratio may
// be. Both go out as counters ("ratio", "target"); the benchmark's main reads
// them back from every run and ends with the cases that missed.
#pragma once

#include <benchmark/benchmark.h>

#include <limits>

namespace quillora::bench {

inline constexpr const char* kRatioCounter = "ratio";
inline constexpr const char* kTargetCounter = "target";

// `ratio` (measured / floor) against `target`, its upper bound.
inline void report_ratio(benchmark::State& state, double ratio, double target) {
  state.counters[kRatioCounter] = ratio;
  state.counters[kTargetCounter] = target;
}

// `measured` over `floor` (any one unit); without a floor time there is no
// ratio, and NaN meets no target.
inline double ratio_of(double measured, double floor) {
  return floor > 0 ? measured / floor : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace quillora::bench
