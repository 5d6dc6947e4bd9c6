// Reading speed of the --stdio host on one 100 MB request line. Target: reading it takes
// well under a second. "Read" is the line alone (an ordinary command, refused as too large
// once read); "ReadAndParse" adds the JSON reader over a file's bytes sent as text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/stdio_host.h"

namespace {

using namespace quillora;

constexpr std::size_t kLineBytes = std::size_t{100} * 1000 * 1000;

std::filesystem::path input_file(const std::string& command) {
  {
    auto p = std::filesystem::temp_directory_path() / ("quillora-bench-stdio-" + command + ".txt");
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    const std::string head = R"({"id":1,"cmd":")" + command + R"(","args":{"fileName":"big.qif","bytes":")";
    const std::string tail = "\"}}\n";
    out << head;
    const std::string chunk(1 << 20, 'q');
    std::size_t left = kLineBytes - head.size() - tail.size() + 1;
    while (left > 0) {
      const std::size_t n = std::min(left, chunk.size());
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    out << tail;
    return p;
  }
}

void read_one_line(benchmark::State& state, const std::string& command) {
  const auto path = input_file(command);
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  platform::DispatchFn dispatch = [](platform::Call&& call) {
    call.resolver.resolve("null");
    return true;
  };
  for (auto _ : state) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    platform::TaskRuntime runtime;
    platform::run_stdio_host(in, sink, dispatch, runtime);
    ::close(in);
  }
  ::close(sink);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineBytes));
  std::filesystem::remove(path);
}

void BM_StdioReadOneLargeLine(benchmark::State& state) { read_one_line(state, "get_app_status"); }
void BM_StdioReadAndParseOneLargeLine(benchmark::State& state) { read_one_line(state, "parse_qif_bytes"); }
BENCHMARK(BM_StdioReadOneLargeLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StdioReadAndParseOneLargeLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
