// Peak memory of reading a file's bytes sent as a JSON array of numbers when
// one element is bad: a 100 MiB `parse_qif_bytes` request whose last element
// is 665, against the same request with every element a byte, each read and
// decoded in a child process of its own (its peak resident size from wait4),
// the two alternated, five pairs. Target: the ratio median bad / median good
// at most 1.1: refusing the bad element costs no memory beyond what reading
// the good request costs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/decode.h"
#include "platform/ipc.h"
#include "support/target.h"

namespace {

using namespace quillora;

constexpr std::size_t kRequestBytes = std::size_t{100} << 20;
constexpr int kPairs = 5;

// {"fileName":"big.qif","bytes":[65,65,...,last]}, about kRequestBytes long.
std::string request_text(const std::string& last) {
  const std::string head = R"({"fileName":"big.qif","bytes":[)";
  std::string out;
  out.reserve(kRequestBytes + 16);
  out += head;
  while (out.size() + 3 < kRequestBytes) out += "65,";
  out += last;
  out += "]}";
  return out;
}

// Reads and decodes the request in a child; returns the child's peak RSS in
// KiB (the text it builds counts in both cases alike), or -1.
long peak_kib(const std::string& last) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const std::string text = request_text(last);
    std::string error;
    auto payload = platform::parse_payload_json(text, &error);
    if (!payload) ::_exit(2);
    commands::Bytes bytes;
    const auto refused = commands::decode_argument(*payload, "parse_qif_bytes", "bytes", bytes);
    ::_exit(refused.has_value() == (last != "65") ? 0 : 3);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_BytesRequestWithOneBadElement(benchmark::State& state) {
  std::vector<double> good;
  std::vector<double> bad;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      const long g = peak_kib("65");
      const long b = peak_kib("665");
      if (g < 0 || b < 0) {
        state.SkipWithError("child failed");
        return;
      }
      good.push_back(static_cast<double>(g));
      bad.push_back(static_cast<double>(b));
    }
  }
  const double g = median(good) / 1024.0;
  const double b = median(bad) / 1024.0;
  state.counters["good_peak_mib"] = g;
  state.counters["bad_peak_mib"] = b;
  bench::report_ratio(state, bench::ratio_of(b, g), 1.1);
  std::printf("bytes request of 100 MiB: peak %.0f MiB with every element a byte, %.0f MiB with the last one bad, "
              "ratio %.2f (target <= 1.1)\n",
              g, b, g > 0 ? b / g : 0);
}
BENCHMARK(BM_BytesRequestWithOneBadElement)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
