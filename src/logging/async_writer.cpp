/*
 * Callers append to a bounded queue under a mutex; one thread moves the whole queue into a batch
 * and runs the sink with the mutex released, so a slow sink does not block push().
 */
#include "logging/async_writer.h"

#include <pthread.h>

namespace quillora::logging {

AsyncWriter::AsyncWriter(size_t capacity, Sink sink) : capacity_(capacity), sink_(std::move(sink)) {
  // Started in the body, when the members that run() uses are already built.
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "quillora-log");
}

AsyncWriter::~AsyncWriter() {
  {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool AsyncWriter::push(QueuedLine line) {
  {
    std::scoped_lock lock(mutex_);
    if (queue_.size() >= capacity_) {
      dropped_.fetch_add(1);
      return false;
    }
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
  return true;
}

void AsyncWriter::run() {
  std::vector<QueuedLine> batch;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything written
      batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
    }
    sink_(batch);
    batch.clear();
  }
}

}  // namespace quillora::logging
