// The call a host hands to the command dispatcher: a command name, the
// argument payload and a one-shot resolver. Hosts (stdio, loopback HTTP, the
// window) build calls; the dispatcher (commands layer) consumes them.
//
// Payload JSON is parsed by parse_payload_json, which differs from a plain
// nlohmann parse in two ways: an array made only of integers 0..255 is kept
// as a compact binary value (a 10 MB file does not become ten million JSON
// nodes), a long run of such integers stays compact even when other elements
// stand among them (see Payload::sparse_elements), and keys that an object repeats are remembered so that record
// decoding can refuse them. Readers of a payload must treat a binary value as
// an array of unsigned integers, merged with its sparse elements when it has
// any, except one of kRecordTextsSubtype: asked for, a command's arrays made
// only of objects (a file's rows) are kept as the compact JSON texts of their
// elements, each read into a tree of its own only while it is decoded
// (record_texts below).
//
// Thread safety: a Call is owned by one thread at a time; a Resolver may be
// answered from any thread, and only its first answer is delivered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillora::platform {

using Json = nlohmann::json;

// The elements of an array other than its integers 0..255, each with its
// position in the array, by ascending position.
using SparseElements = std::vector<std::pair<std::size_t, Json>>;

struct Payload {
  // The argument value; normally an object keyed by argument name.
  Json value;
  // True when the call carried a raw byte body instead of JSON; such a
  // payload holds no keys at all.
  bool raw_bytes = false;
  // (object, key) pairs whose key the JSON text gave more than once; the
  // object keeps the last value. Objects are identified by their storage.
  std::set<std::pair<const void*, std::string>> repeated_keys;
  // For a binary value that stood for an array with other elements among its
  // bytes: those elements, keyed by the binary's storage. The binary holds
  // only the bytes, in order.
  std::map<const void*, SparseElements> sparse_elements;

  bool key_repeated(const Json& object, const std::string& key) const {
    if (repeated_keys.empty() || !object.is_object()) return false;
    return repeated_keys.count({&object.get_ref<const Json::object_t&>(), key}) > 0;
  }
  // The sparse elements of a binary value; null for a plain byte array.
  SparseElements* sparse_of(const Json& binary) {
    if (sparse_elements.empty() || !binary.is_binary()) return nullptr;
    auto it = sparse_elements.find(&binary.get_binary());
    return it == sparse_elements.end() ? nullptr : &it->second;
  }
};

// Parses JSON text as described above; with `compact_records`, arrays whose
// elements are all objects become record texts. On failure returns nullopt
// and sets `error` to the reader's description.
std::optional<Payload> parse_payload_json(std::string_view text, std::string* error, bool compact_records = false);

// The binary subtype of an array of objects kept as its elements' JSON texts,
// one per line (a compact JSON text holds no raw line break).
inline constexpr std::uint64_t kRecordTextsSubtype = 0x52;

// Whether `v` holds record texts.
bool is_record_texts(const Json& v);

// The element texts of record texts, in order.
std::vector<std::string_view> record_texts(const Json& v);

// One-shot answer channel. resolve() takes compact JSON text of the result;
// reject() takes JSON text of the error value (always a JSON string here).
// A resolver dropped without an answer rejects with an internal error, so a
// caller is never left waiting.
class Resolver {
 public:
  using Sink = std::function<void(bool ok, std::string json)>;

  Resolver() = default;
  explicit Resolver(Sink sink);
  Resolver(Resolver&&) noexcept = default;
  Resolver& operator=(Resolver&&) noexcept = default;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  // Each returns false (and delivers nothing) when the call was answered before.
  bool resolve(std::string json_text);
  bool reject(std::string json_text);
  // reject() with `message` written as one JSON string.
  bool reject_message(std::string_view message);
  bool answered() const;

 private:
  struct Shared {
    Sink sink;
    std::atomic<bool> answered{false};
  };
  bool deliver(bool ok, std::string json);
  std::shared_ptr<Shared> shared_;
};

struct Call {
  std::string name;
  Payload payload;
  Resolver resolver;
};

// Takes a call; returns false only for a name it does not know, in which case
// the call is left unanswered and the host answers "Command {} not found".
using DispatchFn = std::function<bool(Call&&)>;

// The text hosts answer for a name the dispatcher does not handle.
std::string command_not_found_message(std::string_view name);

// Runs tasks on threads of their own, as many at once as are started.
// wait_idle() blocks until every started task has finished.
//
// Thread safety: spawn() and running() may be called from any thread; a task may spawn
// more. One thread at a time may wait.
class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  virtual ~TaskRuntime();  // waits for running tasks

  virtual void spawn(std::function<void()> task);
  void wait_idle();
  // wait_idle() for a thread that serves an event loop which a task may need before it
  // can end (the window's UI thread): calls `pump` (one turn of that loop, which may block
  // until the loop has work) until no task runs. `wake` is called when the last running
  // task ends, on that task's thread, so a blocked pump returns to look again.
  void wait_idle_serving(const std::function<void()>& pump, std::function<void()> wake);
  std::size_t running() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;               // guarded by mutex_
  std::function<void()> wake_when_idle_;  // guarded by mutex_; set while a serving wait runs
};

// JSON-escapes `text` as a quoted string; each byte that does not start a
// well-formed UTF-8 sequence becomes one U+FFFD (sanitize_utf8's rule).
std::string json_quote(std::string_view text);
void append_json_quoted(std::string& out, std::string_view text);

// A found floating-point value as decoding errors name it: the shortest text
// that reads back, with ".0" after a whole number ("3.0", "1e+16", "-0.0").
std::string float_text(double value);

}  // namespace quillora::platform
