/*
 * Decides by a non-blocking flock which process is primary for a data directory. The winner
 * replaces the socket file and polls it on a thread; a loser connects to that socket once and
 * returns a non-primary instance. Holding the lock is what permits touching the socket file, so it
 * is taken first and released last.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"

namespace quillora::platform {
namespace {

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string p = path.string();
  // Equal length is refused too, leaving a zero byte from the memset as terminator: a 108-byte
  // sun_path takes at most 107 bytes.
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size());
  return true;
}

void signal_primary(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const char msg[] = "focus\n";
    [[maybe_unused]] auto n = write(fd, msg, sizeof msg - 1);
  }
  close(fd);
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& data_dir,
                                                        std::function<void()> on_second_start) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  std::error_code ec;
  ec = create_owner_only_folders(data_dir);
  self->socket_path_ = data_dir / kInstanceSocketFile;
  // A flock lives as long as any copy of the descriptor, so O_CLOEXEC keeps an exec'd child from
  // holding it on.
  self->lock_fd_ = open((data_dir / kInstanceLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ >= 0 && flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    close(self->lock_fd_);
    self->lock_fd_ = -1;
    signal_primary(self->socket_path_);
    return self;
  }
  // Without a lock file (read-only folder) this start runs on its own.
  self->primary_ = true;

  sockaddr_un addr;
  // From here a failure costs only the listener; this start stays primary.
  if (!socket_address(self->socket_path_, addr)) return self;
  unlink(self->socket_path_.c_str());  // a stale socket of a crashed start; we hold the lock
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return self;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return self;
  }
  self->listen_fd_ = fd;
  SingleInstance* raw = self.get();
  self->listener_ = std::thread([raw, cb = std::move(on_second_start)] {
    while (!raw->stopping_) {
      pollfd p{raw->listen_fd_, POLLIN, 0};
      // The 200 ms timeout bounds how long an idle listener takes to notice stopping_.
      if (poll(&p, 1, 200) <= 0) continue;
      int c = accept4(raw->listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char buf[16];
      [[maybe_unused]] auto n = read(c, buf, sizeof buf);
      close(c);
      if (cb && !raw->stopping_) cb();
    }
  });
  return self;
}

SingleInstance::~SingleInstance() {
  // Join before closing the descriptor the thread polls, and unlink while still holding the lock,
  // or a successor's new socket could be removed.
  stopping_ = true;
  if (listener_.joinable()) listener_.join();
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace quillora::platform
