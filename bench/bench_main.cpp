// The benchmarks' main: the usual run, and after it every case's ratio beside
// its target (the counters of support/target.h), ending with "all targets met"
// or the cases that missed. A case that failed misses whatever it reported.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/target.h"

namespace {

using benchmark::BenchmarkReporter;

struct Outcome {
  double ratio = 0, target = 0;
  std::string error;  // empty unless the case failed
  bool from_median = false;
  bool met() const { return error.empty() && ratio <= target; }  // false for NaN
};

// Forwards every report to the display reporter the flags chose and keeps
// the outcome of each case that states a target, or that failed.
class TargetReporter : public BenchmarkReporter {
 public:
  explicit TargetReporter(BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void Finalize() override { display_->Finalize(); }

  void ReportRuns(const std::vector<Run>& runs) override {
    display_->ReportRuns(runs);
    for (const Run& run : runs) keep(run);
  }

  // In the order the cases ran.
  const std::vector<std::pair<std::string, Outcome>>& outcomes() const { return outcomes_; }

 private:
  void keep(const Run& run) {
    const bool median = run.run_type == Run::RT_Aggregate;
    if (median && run.aggregate_name != "median") return;
    const auto ratio = run.counters.find(quillora::bench::kRatioCounter);
    const auto target = run.counters.find(quillora::bench::kTargetCounter);
    const bool targeted = ratio != run.counters.end() && target != run.counters.end();
    if (!targeted && !run.error_occurred) return;
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    auto [at, fresh] = index_.try_emplace(name, outcomes_.size());
    if (fresh) outcomes_.push_back({name, Outcome{}});
    Outcome& out = outcomes_[at->second].second;
    // With repetitions the median stands for the case; until it comes, the latest run.
    if (out.from_median && !median) return;
    out.from_median = median;
    out.ratio = targeted ? ratio->second.value : std::nan("");
    out.target = targeted ? target->second.value : 0;
    out.error = run.error_occurred ? (run.error_message.empty() ? "failed" : run.error_message) : "";
  }

  BenchmarkReporter* display_;
  std::map<std::string, size_t> index_;
  std::vector<std::pair<std::string, Outcome>> outcomes_;
};

// One line per case, then the verdict.
void print_targets(const TargetReporter& reporter) {
  if (reporter.outcomes().empty()) return;
  std::printf("\nRatios to their floors (each at most its target):\n");
  std::vector<std::string> missed;
  for (const auto& [name, out] : reporter.outcomes()) {
    if (!out.error.empty()) {
      std::printf("  %-48s failed: %s\n", name.c_str(), out.error.c_str());
    } else {
      std::printf("  %-48s %6.2f  target %5.2f  %s\n", name.c_str(), out.ratio, out.target,
                  out.met() ? "met" : "MISSED");
    }
    if (!out.met()) missed.push_back(name);
  }
  if (missed.empty()) {
    std::printf("all targets met\n");
    return;
  }
  std::string list;
  for (const std::string& name : missed) list += (list.empty() ? "" : ", ") + name;
  std::printf("targets missed (%zu): %s\n", missed.size(), list.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  print_targets(reporter);
  return 0;
}
