/*
 * Streams stored entries through one small buffer and finishes with the central directory that
 * readers use to find them. Calls must run begin_entry, write as often as needed, end_entry,
 * repeated per entry, then finish once; the in_entry_ and finished_ flags refuse another order.
 * Headers and data go through put, which advances position_, and the entry and directory offsets
 * are taken from that count. The CRC alone bypasses the buffer, because it is known only after the
 * data and must go back into a header already passed.
 */
#include "services/app/backup/zip_writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace quillora::services::backup {
namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kVersionDefault = 20;  // 2.0
constexpr uint16_t kVersionZip64 = 45;    // 4.5
// The high byte names the host system, 3 being Unix; it makes readers take the upper half of the
// external attributes as a file mode.
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kFlagUtf8Name = 1 << 11;
// A regular file for its owner alone: an unzipped ledger and key file are
// nobody else's to read.
constexpr uint32_t kUnixFileMode = 0100600;
constexpr uint32_t k32Max = 0xFFFFFFFFu;
constexpr uint16_t k16Max = 0xFFFF;
// Signature 4 bytes, then version, flags, method, time and date at 2 bytes each: 4 + 5 * 2 = 14.
constexpr size_t kCrcOffsetInLocalHeader = 14;

const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Bits are processed lowest first, so the polynomial is in its reflected form and the shift
      // goes right.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// Collects a record's fields in little-endian order whatever the machine: u32(0x04034b50) appends
// 50 4b 03 04.
class Bytes {
 public:
  void u16(uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void text(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
  std::vector<unsigned char> out;
};

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

AppError archive_error(std::string_view what) { return AppError::internal(fmt::format("backup archive: {}", what)); }

AppError errno_error() { return AppError::io(std::error_code(errno, std::generic_category())); }

}  // namespace

uint32_t crc32_update(uint32_t crc, std::span<const unsigned char> data) {
  const auto& t = crc_table();
  // The inversion here undoes the one on return, so feeding data in pieces gives the same CRC as
  // feeding it at once.
  uint32_t c = ~crc;
  for (unsigned char b : data) c = t[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

DosTime to_dos_time(const std::tm& local) {
  const int year = local.tm_year + 1900;
  // The year has seven bits counted from 1980, hence 2107 as the last. Month and day count from 1,
  // so the fallback date is 33, not 0.
  if (year < 1980 || year > 2107) return {0, static_cast<uint16_t>((1 << 5) | 1)};
  DosTime t;
  // Seconds are halved to fit five bits: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079.
  t.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  t.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return t;
}

Result<void> ZipWriter::begin_entry(std::string_view name, uint64_t size, const ZipEntryOptions& options) {
  if (finished_ || in_entry_) return archive_error("entry started out of order");
  if (name.empty() || name.size() > k16Max) return archive_error("invalid entry name");
  // The value 0xFFFFFFFF itself is refused too, since in a size field it means "look in the ZIP64
  // extra".
  if (!options.zip64 && size >= k32Max) return archive_error("large entry without ZIP64");

  Entry e;
  e.name = std::string(name);
  // position_ includes bytes still in the buffer, so this is the header's final place in the file
  // even before a flush.
  e.offset = position_;
  e.size = size;
  e.modified = options.modified;
  e.zip64 = options.zip64;

  Bytes h;
  h.u32(kLocalHeaderSig);
  h.u16(e.zip64 ? kVersionZip64 : kVersionDefault);
  h.u16(is_ascii(name) ? 0 : kFlagUtf8Name);
  h.u16(0);  // stored
  h.u16(e.modified.time);
  h.u16(e.modified.date);
  h.u32(0);  // CRC, patched by end_entry
  h.u32(e.zip64 ? k32Max : static_cast<uint32_t>(size));
  h.u32(e.zip64 ? k32Max : static_cast<uint32_t>(size));
  h.u16(static_cast<uint16_t>(name.size()));
  // The extra field is a 2-byte id, a 2-byte length and two 8-byte sizes: 20 bytes.
  h.u16(e.zip64 ? 20 : 0);
  h.text(name);
  if (e.zip64) {
    h.u16(kZip64ExtraId);
    h.u16(16);
    h.u64(size);  // uncompressed
    h.u64(size);  // compressed
  }
  QTRY(put(h.out));
  entries_.push_back(std::move(e));
  in_entry_ = true;
  written_in_entry_ = 0;
  return {};
}

Result<void> ZipWriter::write(std::span<const unsigned char> data) {
  if (!in_entry_) return archive_error("data written outside an entry");
  Entry& e = entries_.back();
  // written_in_entry_ never exceeds e.size, so this subtraction cannot wrap, whereas adding
  // data.size() to the count could.
  if (data.size() > e.size - written_in_entry_) return archive_error("entry longer than announced");
  e.crc = crc32_update(e.crc, data);
  written_in_entry_ += data.size();
  return put(data);
}

Result<void> ZipWriter::end_entry() {
  if (!in_entry_) return archive_error("no entry to end");
  Entry& e = entries_.back();
  if (written_in_entry_ != e.size) return archive_error("entry shorter than announced");
  in_entry_ = false;
  // The local header may still be in the buffer; flushing first keeps a later flush from writing
  // its zero CRC over the patched one. pwrite leaves the descriptor's position alone, so the next
  // entry continues at the end.
  QTRY(flush());
  Bytes crc;
  crc.u32(e.crc);
  return pwrite_all(crc.out.data(), crc.out.size(), e.offset + kCrcOffsetInLocalHeader);
}

Result<void> ZipWriter::finish() {
  if (finished_ || in_entry_) return archive_error("archive finished out of order");
  const uint64_t cd_offset = position_;
  bool need_zip64_end = false;
  for (const Entry& e : entries_) {
    if (!e.zip64 && e.offset >= k32Max) return archive_error("entry offset too large without ZIP64");
    need_zip64_end = need_zip64_end || e.zip64;
    Bytes c;
    c.u32(kCentralHeaderSig);
    c.u16(kMadeByUnix | (e.zip64 ? kVersionZip64 : kVersionDefault));
    c.u16(e.zip64 ? kVersionZip64 : kVersionDefault);
    c.u16(is_ascii(e.name) ? 0 : kFlagUtf8Name);
    c.u16(0);
    c.u16(e.modified.time);
    c.u16(e.modified.date);
    c.u32(e.crc);
    c.u32(e.zip64 ? k32Max : static_cast<uint32_t>(e.size));
    c.u32(e.zip64 ? k32Max : static_cast<uint32_t>(e.size));
    c.u16(static_cast<uint16_t>(e.name.size()));
    // Here the extra field also carries the offset: 4 + 3 * 8 = 28 bytes.
    c.u16(e.zip64 ? 28 : 0);
    c.u16(0);  // comment
    c.u16(0);  // disk
    c.u16(0);  // internal attributes
    c.u32(kUnixFileMode << 16);
    c.u32(e.zip64 ? k32Max : static_cast<uint32_t>(e.offset));
    c.text(e.name);
    if (e.zip64) {
      c.u16(kZip64ExtraId);
      c.u16(24);
      c.u64(e.size);
      c.u64(e.size);
      c.u64(e.offset);
    }
    QTRY(put(c.out));
  }
  const uint64_t cd_size = position_ - cd_offset;
  const uint64_t count = entries_.size();
  // Any value that reaches its field's maximum needs the ZIP64 records, as the maximum is the
  // marker for them; 65535 entries already count.
  need_zip64_end = need_zip64_end || cd_offset >= k32Max || cd_size >= k32Max || count >= k16Max;

  Bytes end;
  if (need_zip64_end) {
    const uint64_t end64_offset = position_;
    end.u32(kEnd64Sig);
    // The record's size leaves out the signature and this field: 4 * 2-byte-pair fields aside, 2 +
    // 2 + 4 + 4 + 4 * 8 = 44.
    end.u64(44);
    end.u16(kMadeByUnix | kVersionZip64);
    end.u16(kVersionZip64);
    end.u32(0);
    end.u32(0);
    end.u64(count);
    end.u64(count);
    end.u64(cd_size);
    end.u64(cd_offset);
    end.u32(kEnd64LocatorSig);
    end.u32(0);
    end.u64(end64_offset);
    end.u32(1);
  }
  const auto n16 = static_cast<uint16_t>(count >= k16Max ? k16Max : count);
  end.u32(kEndSig);
  end.u16(0);
  end.u16(0);
  end.u16(n16);
  end.u16(n16);
  end.u32(cd_size >= k32Max ? k32Max : static_cast<uint32_t>(cd_size));
  end.u32(cd_offset >= k32Max ? k32Max : static_cast<uint32_t>(cd_offset));
  end.u16(0);  // no comment
  QTRY(put(end.out));
  finished_ = true;
  return flush();
}

Result<void> ZipWriter::put(std::span<const unsigned char> data) {
  while (!data.empty()) {
    const size_t room = kBufferSize - buffer_.size();
    const size_t n = data.size() < room ? data.size() : room;
    buffer_.insert(buffer_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    data = data.subspan(n);
    position_ += n;
    // Emptying a full buffer at once leaves room for the next pass, so the loop keeps advancing.
    if (buffer_.size() == kBufferSize) QTRY(flush());
  }
  return {};
}

Result<void> ZipWriter::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    // write may accept fewer bytes than asked; the loop resumes after those taken.
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return {};
}

Result<void> ZipWriter::pwrite_all(const unsigned char* data, size_t n, uint64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(at + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    done += static_cast<size_t>(w);
  }
  return {};
}

}  // namespace quillora::services::backup
