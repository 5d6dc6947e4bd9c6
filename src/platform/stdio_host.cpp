#include "platform/stdio_host.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace quillora::platform {

namespace {

// Fills `buffer` with what the input has; 0 only at its end.
using ReadFn = std::function<std::size_t(char* buffer, std::size_t size)>;
// Writes all of `bytes`; false once the output is gone.
using WriteFn = std::function<bool(std::string_view bytes)>;

// The one writer of the output. Answers are queued, never written by the thread that
// made them, so no command (and never the reading of input) waits for a client that
// is not reading its answers yet.
class AnswerQueue {
 public:
  explicit AnswerQueue(WriteFn write) : write_(std::move(write)), thread_([this] { run(); }) {}
  ~AnswerQueue() { close(); }
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  void push(std::string_view id_json, bool ok, std::string json) {
    std::string line = envelope(id_json, ok, std::move(json));
    line += '\n';
    {
      std::scoped_lock lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

  // Writes out what is queued, then stops the writer.
  void close() {
    {
      std::scoped_lock lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return closed_ || !lines_.empty(); });
      if (lines_.empty()) return;
      std::deque<std::string> batch;
      batch.swap(lines_);
      lock.unlock();
      std::string out;
      for (const std::string& line : batch) out += line;
      if (!gone_) gone_ = !write_(out);  // answers to a closed output are dropped
      lock.lock();
    }
  }

  WriteFn write_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;  // guarded by mutex_
  bool closed_ = false;            // guarded by mutex_
  bool gone_ = false;              // the writer thread's own
  std::thread thread_;
};

// Bounds the requests running at once; the reader waits here, leaving later lines in
// the input.
class RunningGate {
 public:
  explicit RunningGate(std::size_t max) : max_(std::max<std::size_t>(1, max)) {}
  void acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return running_ < max_; });
    ++running_;
  }
  void release() {
    {
      std::scoped_lock lock(mutex_);
      --running_;
    }
    freed_.notify_one();
  }

 private:
  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t running_ = 0;  // guarded by mutex_
};

// One request's place at the gate, given back when it answers (or, failing that, when
// the last holder lets go).
class Slot {
 public:
  explicit Slot(std::shared_ptr<RunningGate> gate) : gate_(std::move(gate)) { gate_->acquire(); }
  ~Slot() { release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  void release() {
    if (!released_.exchange(true)) gate_->release();
  }

 private:
  std::shared_ptr<RunningGate> gate_;
  std::atomic<bool> released_{false};
};

enum class LineRead { kLine, kTooLong, kEnd };

// Lines from a large buffer filled by whole reads. A line longer than `max` is read
// through to its end but not kept, so one endless line cannot take all memory.
class LineReader {
 public:
  LineReader(ReadFn read, std::size_t max) : read_(std::move(read)), max_(max), buffer_(std::size_t{1} << 20) {}

  LineRead next(std::string& line) {
    line.clear();
    bool any = false;
    bool too_long = false;
    for (;;) {
      if (begin_ == end_ && !fill()) break;
      any = true;
      const char* start = buffer_.data() + begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      const std::size_t n = newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
      if (!too_long && line.size() + n > max_) {
        too_long = true;
        std::string().swap(line);
      }
      if (!too_long) line.append(start, n);
      begin_ += n;
      if (newline) {
        ++begin_;
        break;
      }
    }
    if (!any) return LineRead::kEnd;
    return too_long ? LineRead::kTooLong : LineRead::kLine;
  }

 private:
  bool fill() {
    if (at_end_) return false;
    begin_ = 0;
    end_ = read_(buffer_.data(), buffer_.size());
    at_end_ = end_ == 0;
    return !at_end_;
  }

  ReadFn read_;
  const std::size_t max_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

// The request's top-level "cmd" and "id", read without keeping anything else, to judge
// a long line by its command's bound before its arguments are parsed.
class HeadScanner {
 public:
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t v) { return id_value(std::to_string(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return id_value(std::to_string(v)); }
  bool number_float(Json::number_float_t, const std::string&) { return value(); }
  bool string(std::string& v) {
    if (depth_ == 1 && expect_ == Expect::kCmd && !cmd) cmd = v;
    if (depth_ == 1 && expect_ == Expect::kId) id_json = json_quote(v);
    return value();
  }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(); }
  bool key(std::string& k) {
    if (depth_ == 1) expect_ = k == "cmd" ? Expect::kCmd : k == "id" ? Expect::kId : Expect::kNone;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<std::string> cmd;
  std::string id_json = "null";

 private:
  enum class Expect { kNone, kCmd, kId };
  bool id_value(std::string text) {
    if (depth_ == 1 && expect_ == Expect::kId) id_json = std::move(text);
    return value();
  }
  // Stops once both are known: the arguments need not be walked.
  bool value() {
    if (depth_ == 1) expect_ = Expect::kNone;
    return !(cmd && id_json != "null");
  }
  bool open() {
    if (depth_ == 1) expect_ = Expect::kNone;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  Expect expect_ = Expect::kNone;
};

void deliver_line(const std::string& line, const DispatchFn& dispatch, const std::shared_ptr<AnswerQueue>& answers,
                  const std::shared_ptr<Slot>& slot) {
  auto refuse = [&](const std::string& why) { answers->push("null", false, json_quote(why)); };
  std::string error;
  auto parsed = parse_payload_json(line, &error, /*compact_records=*/true);
  if (!parsed) return refuse("Request is not valid JSON: " + error);
  Json& req = parsed->value;
  if (!req.is_object()) return refuse("Request must be a JSON object with \"id\", \"cmd\" and \"args\"");
  auto id = req.find("id");
  if (id == req.end() || !(id->is_number_integer() || id->is_number_unsigned() || id->is_string()))
    return refuse("Request needs an \"id\" (integer or string)");
  std::string id_json = id->dump();
  // With a usable id the refusal carries it, so a caller waiting on that id hears back.
  auto cmd = req.find("cmd");
  if (cmd == req.end() || !cmd->is_string()) {
    return answers->push(id_json, false, json_quote("Request needs a \"cmd\" string"));
  }

  Call call;
  call.name = cmd->get<std::string>();
  auto args = req.find("args");
  if (args != req.end()) call.payload.value = std::move(*args);  // moves keep object identity
  call.payload.repeated_keys = std::move(parsed->repeated_keys);
  call.payload.sparse_elements = std::move(parsed->sparse_elements);
  call.resolver = Resolver([answers, slot, id_json](bool ok, std::string json) {
    answers->push(id_json, ok, std::move(json));
    slot->release();
  });
  if (!dispatch(std::move(call))) call.resolver.reject_message(command_not_found_message(call.name));
}

int serve_lines(LineReader& reader, WriteFn write, const DispatchFn& dispatch, TaskRuntime& runtime,
                const StdioLimits& limits) {
  auto answers = std::make_shared<AnswerQueue>(std::move(write));
  auto gate = std::make_shared<RunningGate>(limits.max_running);
  const std::string too_large = json_quote(kRequestTooLarge);
  std::string line;
  for (LineRead read; (read = reader.next(line)) != LineRead::kEnd;) {
    if (read == LineRead::kTooLong) {
      answers->push("null", false, too_large);
      continue;
    }
    if (is_ascii_blank(line, " \t\r\n")) continue;
    if (line.size() > limits.max_request_bytes) {
      HeadScanner head;
      (void)Json::sax_parse(line.begin(), line.end(), &head);
      const bool file_bytes = head.cmd && carries_file_bytes(*head.cmd);
      if (!file_bytes || line.size() > limits.max_file_request_bytes) {
        answers->push(head.id_json, false, too_large);
        continue;
      }
    }
    auto slot = std::make_shared<Slot>(gate);  // waits while the most requests run
    auto owned = std::make_shared<std::string>(std::move(line));
    runtime.spawn([owned, slot, &dispatch, answers] {
      try {
        deliver_line(*owned, dispatch, answers, slot);
      } catch (const std::exception& e) {
        answers->push("null", false, json_quote(std::string("Internal error: ") + e.what()));
      }
    });
  }
  runtime.wait_idle();
  answers->close();
  return 0;
}

}  // namespace

int run_stdio_host(int in_fd, int out_fd, const DispatchFn& dispatch, TaskRuntime& runtime,
                   const StdioLimits& limits) {
  LineReader reader(
      [in_fd](char* buffer, std::size_t size) -> std::size_t {
        for (;;) {
          const ssize_t n = ::read(in_fd, buffer, size);
          if (n >= 0) return static_cast<std::size_t>(n);
          if (errno != EINTR) return 0;  // an unreadable input ends like a closed one
        }
      },
      std::max(limits.max_request_bytes, limits.max_file_request_bytes));
  WriteFn write = [out_fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(out_fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  return serve_lines(reader, std::move(write), dispatch, runtime, limits);
}

int run_stdio_host(std::istream& in, std::ostream& out, const DispatchFn& dispatch, TaskRuntime& runtime,
                   const StdioLimits& limits) {
  LineReader reader(
      [&in](char* buffer, std::size_t size) -> std::size_t {
        const std::streamsize got = in.readsome(buffer, static_cast<std::streamsize>(size));
        if (got > 0) return static_cast<std::size_t>(got);
        const int c = in.get();  // waits for more, or finds the end
        if (c == std::char_traits<char>::eof()) return 0;
        buffer[0] = static_cast<char>(c);
        return 1 + static_cast<std::size_t>(std::max<std::streamsize>(
                       0, in.readsome(buffer + 1, static_cast<std::streamsize>(size - 1))));
      },
      std::max(limits.max_request_bytes, limits.max_file_request_bytes));
  WriteFn write = [&out](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return !out.fail();
  };
  return serve_lines(reader, std::move(write), dispatch, runtime, limits);
}

}  // namespace quillora::platform
