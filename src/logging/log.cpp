/*
 * Passes each event through two filters, renders it on the raising thread for each output that
 * admits it, and queues the result for a background writer. A global pointer under a shared mutex
 * tells emitters where the outputs are: init_logging sets it once the writer runs, and destroying
 * the guard clears it before the queue is drained. Open spans are kept per thread, so a line
 * carries only those of the thread that raised it.
 */
#include "logging/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "logging/async_writer.h"
#include "logging/log_file.h"
#include "logging/log_filter.h"
#include "logging/log_line.h"

namespace quillora::logging {

// The installed outputs. Both filters, the clock and the console settings are
// fixed once installed; only the writer's queue changes.
struct Facility {
  LogFilter file_filter;
  LogFilter console_filter;
  ConsoleStream console;
  std::function<void(std::string_view)> console_sink;
  bool colour;
  std::function<std::chrono::system_clock::time_point()> clock;
  std::unique_ptr<DailyLogFile> file;  // used only by the writer thread
  std::optional<AsyncWriter> writer;   // last member built, first destroyed
};

struct LoggingGuard::Impl {
  std::unique_ptr<Facility> facility;
  ~Impl();
};

namespace {

// Guards the installed facility: emitters hold the shared side while they
// queue, so uninstalling waits for them.
std::shared_mutex g_mutex;
Facility* g_facility = nullptr;  // guarded by g_mutex

// Points at the name_ of each open Span on this thread, outermost first. The addresses hold
// because a Span can be neither copied nor moved.
thread_local std::vector<const std::string*> t_spans;

// Runs on the writer thread without g_mutex, which works because the settings it reads are
// complete before that thread starts.
void write_batch(Facility& f, std::vector<QueuedLine>& batch) {
  bool console_written = false;
  for (QueuedLine& line : batch) {
    if (!line.file_line.empty()) f.file->write(line.file_line, line.at);
    if (!line.console_line.empty()) {
      if (f.console_sink) {
        f.console_sink(line.console_line);
      } else {
        std::FILE* out = f.console == ConsoleStream::kStderr ? stderr : stdout;
        line.console_line += '\n';
        std::fwrite(line.console_line.data(), 1, line.console_line.size(), out);
        console_written = true;
      }
    }
  }
  // Flushed once per batch, so a burst of lines shares one flush.
  f.file->flush();
  if (console_written) std::fflush(f.console == ConsoleStream::kStderr ? stderr : stdout);
}

// A console_sink switches the console copy on even when the stream is kNone.
bool console_on(const Facility& f) { return f.console_sink || f.console != ConsoleStream::kNone; }

// The steady clock keeps span times right when the wall clock is changed.
long long steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool enabled(Level level, std::string_view target) {
  std::shared_lock lock(g_mutex);
  if (!g_facility) return false;
  return g_facility->file_filter.admits(level, target) ||
         (console_on(*g_facility) && g_facility->console_filter.admits(level, target));
}

void emit(Level level, std::string_view target, std::string message) {
  std::shared_lock lock(g_mutex);
  Facility* f = g_facility;
  // enabled() gave up the lock before this call, so the outputs may be gone by now; the pointer
  // and both filters are checked again.
  if (!f) return;
  const bool to_file = f->file_filter.admits(level, target);
  const bool to_console = console_on(*f) && f->console_filter.admits(level, target);
  if (!to_file && !to_console) return;
  QueuedLine line;
  line.at = f->clock();
  const std::string stamp = format_timestamp(line.at);
  if (to_file) line.file_line = format_log_line(stamp, level, target, t_spans, message, false);
  if (to_console) line.console_line = format_log_line(stamp, level, target, t_spans, message, f->colour);
  // The result is ignored: with a full queue the line is lost and only the writer's drop counter
  // shows it.
  f->writer->push(std::move(line));
}

Span::Span(std::string name, std::string_view target)
    : name_(std::move(name)), target_(target), started_ns_(steady_ns()) {
  t_spans.push_back(&name_);
}

Span::~Span() {
  const long long busy = steady_ns() - started_ns_;
  // A thread-bound span is entered for its whole life, so it is never idle.
  if (enabled(Level::kInfo, target_))
    emit(Level::kInfo, target_, fmt::format("close time.busy={} time.idle={}", format_span_time(busy),
                                          format_span_time(0)));
  // Popped after the emit, so the close line still carries this span's own name.
  if (!t_spans.empty() && t_spans.back() == &name_) t_spans.pop_back();
}

LoggingGuard::LoggingGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoggingGuard::LoggingGuard(LoggingGuard&&) noexcept = default;
// Assigning over a live guard destroys its old Impl, which uninstalls and drains those outputs.
LoggingGuard& LoggingGuard::operator=(LoggingGuard&&) noexcept = default;
LoggingGuard::~LoggingGuard() = default;

size_t LoggingGuard::dropped_lines() const {
  return impl_ && impl_->facility && impl_->facility->writer ? impl_->facility->writer->dropped() : 0;
}

// The exclusive lock waits for emitters that are still queueing, and later ones find a null
// pointer. The drain then runs without the lock, so emitters on other threads return at once
// instead of waiting for the disk.
LoggingGuard::Impl::~Impl() {
  if (!facility) return;
  {
    std::unique_lock lock(g_mutex);
    if (g_facility == facility.get()) g_facility = nullptr;
  }
  facility->writer.reset();  // writes out the queue, joins the thread
}

Result<LoggingGuard> init_logging(const std::filesystem::path& log_dir, LoggingOptions options) {
  std::error_code ec;
  // A log folder made here is the owner's alone, as the files in it are.
  if (std::filesystem::create_directories(log_dir, ec)) {
    std::filesystem::permissions(log_dir, std::filesystem::perms::owner_all, ec);
  }
  // create_directories returns false for an existing folder as well as for a failure, so only ec
  // tells them apart. A failed permission change also ends here.
  if (ec) return AppError::io(ec);

  auto facility = std::make_unique<Facility>();
  facility->clock = options.clock ? std::move(options.clock) : [] { return std::chrono::system_clock::now(); };
  facility->file = std::make_unique<DailyLogFile>(log_dir, kMaxLogFiles);
  // Opened before the writer thread exists, so a failure goes back to the caller as an error.
  if (Result<void> opened = facility->file->open(facility->clock()); !opened) return std::move(opened).error();

  const char* env = std::getenv(kFilterEnvVar);
  std::optional<LogFilter> from_env = env ? LogFilter::parse(env) : std::nullopt;
  // A variable that is unset or does not parse falls back to the default without a message.
  facility->file_filter = from_env ? *from_env : *LogFilter::parse(kDefaultFileFilter);
  facility->console_filter = *LogFilter::parse(kConsoleFilter);
  facility->console = options.console;
  facility->console_sink = std::move(options.console_sink);
  facility->colour = console_colour_allowed();

  // Stays valid after the unique_ptr moves into the Impl below, since the Facility itself does not
  // move.
  Facility* raw = facility.get();
  // A capacity of 0 would make push() refuse every line, so it is raised to 1.
  facility->writer.emplace(options.queue_capacity == 0 ? 1 : options.queue_capacity,
                           [raw](std::vector<QueuedLine>& batch) { write_batch(*raw, batch); });

  {
    std::unique_lock lock(g_mutex);
    // On this return the new facility is destroyed with its own writer, and the installed one
    // keeps running.
    if (g_facility) return AppError::internal("Logging is already initialized");
    g_facility = raw;
  }
  auto impl = std::make_unique<LoggingGuard::Impl>();
  impl->facility = std::move(facility);
  LoggingGuard guard(std::move(impl));
  // Must come after the exclusive lock is released, because info() takes the same mutex.
  info("quillora_lib::logging", "Quillora logging initialized log_dir={} version={}", log_dir,
       version(kAppVersion));
  return guard;
}

}  // namespace quillora::logging
