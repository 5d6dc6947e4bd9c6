// The non-blocking writer: raising threads queue finished lines, one
// background thread hands them to the sink in order. The queue is bounded;
// when it is full a new line is dropped at once rather than waited for, so
// logging never holds up a command behind the disk.
//
// Thread safety: push may be called from any thread; the sink runs only on
// the writer thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillora::logging {

// One event, rendered for each output that admitted it (an empty text: not
// for that output).
struct QueuedLine {
  std::string file_line;
  std::string console_line;
  std::chrono::system_clock::time_point at;
};

class AsyncWriter {
 public:
  using Sink = std::function<void(std::vector<QueuedLine>& batch)>;

  // Starts the writer thread. `sink` receives the queued lines in order, in
  // batches, never with an empty batch.
  AsyncWriter(size_t capacity, Sink sink);
  // Hands every queued line to the sink, then stops the thread.
  ~AsyncWriter();
  AsyncWriter(const AsyncWriter&) = delete;
  AsyncWriter& operator=(const AsyncWriter&) = delete;

  // Queues `line`; false (and the line dropped) when `capacity` lines wait.
  bool push(QueuedLine line);

  size_t dropped() const { return dropped_.load(); }

 private:
  void run();

  const size_t capacity_;
  Sink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QueuedLine> queue_;  // guarded by mutex_
  bool stopping_ = false;         // guarded by mutex_
  std::atomic<size_t> dropped_{0};
  std::thread thread_;
};

}  // namespace quillora::logging
