/*
 * Writes small uncompressed archives through ZipWriter and reads them back with libzip, unzip and
 * a look at the raw header bytes. The writer needs its calls in order: begin_entry announces name
 * and length, write takes the bytes in pieces, end_entry holds their count against the
 * announcement, and finish completes the archive before the descriptor is closed. The CRC and DOS
 * time helpers are checked alone against fixed values.
 */
#include "services/app/backup/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillora::services::backup {
namespace {

// Neighbouring bytes differ (7, 38, 69 and so on) and the sequence repeats only after 256 bytes,
// so a lost, doubled or shifted 5000-byte chunk shows up in the comparison.
std::vector<unsigned char> pattern(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 31 + 7) & 0xFF);
  return v;
}

struct Written {
  std::string name;
  std::vector<unsigned char> data;
};

// The return type has to stay void, because gtest's ASSERT macros return from the enclosing
// function without a value.
void write_archive(const std::filesystem::path& path, const std::vector<Written>& entries, bool zip64,
                   DosTime when) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ZipWriter w(fd);
  for (const Written& e : entries) {
    ASSERT_TRUE(w.begin_entry(e.name, e.data.size(), {when, zip64}).ok());
    // Uneven chunks cross the writer's buffer boundary.
    size_t off = 0;
    while (off < e.data.size()) {
      // 20000 bytes go out as four writes of 5000; 193 bytes go out as one short write.
      const size_t n = std::min<size_t>(5000, e.data.size() - off);
      ASSERT_TRUE(w.write(std::span<const unsigned char>(e.data.data() + off, n)).ok());
      off += n;
    }
    ASSERT_TRUE(w.end_entry().ok());
  }
  ASSERT_TRUE(w.finish().ok());
  ::close(fd);
}

TEST(ZipWriterTest, Crc32MatchesTheKnownCheckValue) {
  const std::string s = "123456789";
  // The call starts from 0 and the result is compared as it is, so the CRC-32 inversions before
  // and after must happen inside crc32_update.
  EXPECT_EQ(0xCBF43926u, crc32_update(0, std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size())));
}

TEST(ZipWriterTest, DosTimeFromLocalTimeAndOutOfRangeYears) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 59;
  const DosTime t = to_dos_time(tm);
  // DOS time counts seconds in pairs, so 59 is stored as 29.
  EXPECT_EQ((23 << 11) | (59 << 5) | 29, t.time);
  // tm_mon counts from 0 and the DOS month from 1, which turns 11 into 12.
  EXPECT_EQ(((2025 - 1980) << 9) | (12 << 5) | 31, t.date);
  // The DOS year has seven bits counted from 1980, so it ends at 2107. 1979 and 2108 are the
  // nearest years outside and both fall back to 1 January 1980.
  tm.tm_year = 1979 - 1900;
  EXPECT_EQ(0, to_dos_time(tm).time);
  EXPECT_EQ((1 << 5) | 1, to_dos_time(tm).date);
  tm.tm_year = 2108 - 1900;
  EXPECT_EQ((1 << 5) | 1, to_dos_time(tm).date);
}

class ZipWriterRoundTrip : public ::testing::TestWithParam<bool> {};

// Both the plain and the ZIP64 form read back through libzip and pass unzip's test.
TEST_P(ZipWriterRoundTrip, EntriesReadBackExactly) {
  testing::TempDir dir;
  const auto path = dir / "a.zip";
  const std::vector<Written> entries = {{"big.db", pattern(20000)}, {"big.db.keyenv", pattern(193)}};
  // This is 10:20:30 on 7 June 2025: 15 pairs of seconds, and 45 years after 1980.
  const DosTime when{static_cast<uint16_t>((10 << 11) | (20 << 5) | 15),
                     static_cast<uint16_t>((45 << 9) | (6 << 5) | 7)};
  write_archive(path, entries, GetParam(), when);

  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(nullptr, z) << err;
  ASSERT_EQ(2, zip_get_num_entries(z, 0));
  for (zip_uint64_t i = 0; i < 2; ++i) {
    zip_stat_t st;
    ASSERT_EQ(0, zip_stat_index(z, i, 0, &st));
    EXPECT_EQ(entries[i].name, st.name);
    EXPECT_EQ(ZIP_CM_STORE, st.comp_method);
    EXPECT_EQ(entries[i].data.size(), st.size);
    EXPECT_EQ(entries[i].data.size(), st.comp_size);
    std::vector<unsigned char> got(st.size);
    zip_file_t* f = zip_fopen_index(z, i, 0);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(static_cast<zip_int64_t>(st.size), zip_fread(f, got.data(), st.size));
    zip_fclose(f);
    EXPECT_EQ(entries[i].data, got);
  }
  zip_close(z);

  // The local headers carry the announced time and, in the large form, the ZIP64 extra.
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  auto u16 = [&](size_t at) { return static_cast<unsigned>(bytes[at] | (bytes[at + 1] << 8)); };
  EXPECT_EQ(when.time, u16(10));
  EXPECT_EQ(when.date, u16(12));
  // The extra field length sits at offset 28 of the first local header. 20 is a 4-byte field
  // header plus two 8-byte sizes.
  EXPECT_EQ(GetParam() ? 20u : 0u, u16(28));
  // An exit status of 0 is required, so the machine running this needs unzip on its path.
  EXPECT_EQ(0, std::system(("unzip -tq '" + path.native() + "' >/dev/null 2>&1").c_str()));
}

INSTANTIATE_TEST_SUITE_P(PlainAndZip64, ZipWriterRoundTrip, ::testing::Bool());

TEST(ZipWriterTest, RefusesAnEntryOfOtherLengthThanAnnounced) {
  testing::TempDir dir;
  const int fd = ::open((dir / "b.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ZipWriter w(fd);
  ASSERT_TRUE(w.begin_entry("x", 3, {}).ok());
  const unsigned char two[2] = {1, 2};
  ASSERT_TRUE(w.write(two).ok());
  // Three bytes were announced and two written; the gap can only be noticed here, once no more
  // data will come.
  auto short_end = w.end_entry();
  ASSERT_FALSE(short_end.ok());
  EXPECT_EQ("Internal error: backup archive: entry shorter than announced", short_end.error().display());
  ::close(fd);
}

}  // namespace
}  // namespace quillora::services::backup
