// A minimal ZIP writer for backup archives: stored (uncompressed) entries,
// DOS modification times and, on request, ZIP64 extended information, written
// to a file descriptor the caller owns (so the caller controls the ".tmp",
// fsync and rename sequence). Entry sizes are given up front; each entry's
// CRC is patched into its local header once its data is written.
//
// Thread safety: one writer per thread; it owns no global state.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::services::backup {

// CRC-32 (the ZIP polynomial), continued from `crc` (0 to start).
uint32_t crc32_update(uint32_t crc, std::span<const unsigned char> data);

struct DosTime {
  uint16_t time = 0;
  uint16_t date = 0;
};

// Local broken-down time as a DOS date and time (two-second resolution);
// years outside 1980..2107 become 1980-01-01 00:00:00.
DosTime to_dos_time(const std::tm& local);

struct ZipEntryOptions {
  DosTime modified;
  bool zip64 = false;  // write ZIP64 extended information for this entry
};

class ZipWriter {
 public:
  static constexpr size_t kBufferSize = 8192;

  // Writes to `fd` from its current position (expected 0); does not close it.
  explicit ZipWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

  // Starts an entry of exactly `size` bytes. "backup archive: ..." errors
  // (Internal) for misuse; Io for write failures.
  Result<void> begin_entry(std::string_view name, uint64_t size, const ZipEntryOptions& options);
  Result<void> write(std::span<const unsigned char> data);
  // Ends the entry: checks the byte count and patches the CRC into its local header.
  Result<void> end_entry();
  // Writes the central directory and the end records and flushes the buffer.
  Result<void> finish();

 private:
  struct Entry {
    std::string name;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    DosTime modified;
    bool zip64 = false;
  };

  Result<void> put(std::span<const unsigned char> data);
  Result<void> flush();
  Result<void> pwrite_all(const unsigned char* data, size_t n, uint64_t at);

  int fd_;
  std::vector<unsigned char> buffer_;
  uint64_t position_ = 0;  // bytes handed to put() so far
  std::vector<Entry> entries_;
  bool in_entry_ = false;
  uint64_t written_in_entry_ = 0;
  bool finished_ = false;
};

}  // namespace quillora::services::backup
