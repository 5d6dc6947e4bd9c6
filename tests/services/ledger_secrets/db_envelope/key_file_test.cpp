/*
 * Creates, opens, changes and moves aside the key file that holds a ledger's file key, and checks
 * the bytes on disk as well as the answers. The file is 193 bytes: a format byte, a 16-byte
 * binding and two 88-byte slots, at 17 for the password and at 105 for the recovery key. Both
 * slots seal the same file key, so either secret opens the ledger and one slot can be replaced
 * without the other. Where the format matters, slots are built or opened here with Argon2 and
 * OpenSSL directly, so an error shared by the sealing and opening code can't hide.
 */
#include "services/ledger_secrets/db_envelope/key_file.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "db/database.h"
#include "services/ledger_secrets/db_envelope/recovery_key.h"
#include "support/db_fixture.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace quillora::services::db_envelope {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector, just like an empty file, so tests that care
// about the difference check for existence separately.
std::vector<unsigned char> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first: 32768, which is 0x8000, becomes 00 80 00 00.
void put_u32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Opens a slot with libargon2 and OpenSSL directly, without our wrappers.
std::optional<std::array<unsigned char, 32>> open_slot_independently(const std::vector<unsigned char>& file,
                                                                     size_t slot_offset, const std::string& secret) {
  // Offsets within a slot: salt at 0, memory, time and thread costs at 16, 20 and 24, nonce at 28,
  // sealed key at 40 and tag at 72, which ends the slot at 88.
  const unsigned char* slot = file.data() + slot_offset;
  auto u32 = [&](size_t at) {
    return uint32_t{slot[at]} | uint32_t{slot[at + 1]} << 8 | uint32_t{slot[at + 2]} << 16 |
           uint32_t{slot[at + 3]} << 24;
  };
  unsigned char key[32];
  // Argon2 takes the time cost before the memory cost, while the slot stores memory first, hence
  // 20 before 16.
  if (argon2id_hash_raw(u32(20), u32(16), u32(24), secret.data(), secret.size(), slot, 16, key, 32) != ARGON2_OK)
    return std::nullopt;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::array<unsigned char, 32> out{};
  int len = 0, tail = 0;
  // The tag has to be set before the final step, because that step compares it. A wrong secret
  // therefore still decrypts to 32 bytes of noise and is found out only at the end.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, slot + 28) == 1 &&
            EVP_DecryptUpdate(ctx, out.data(), &len, slot + 40, 32) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(slot + 72)) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // By now `out` has been filled whether or not the tag matched, so it may be handed out only
  // after this check.
  if (!ok) return std::nullopt;
  return out;
}

// A new password slot put in the way a master-password change does it:
// sealed with no lock held, then installed under the key-file lock.
Result<void> install_new_password(const fs::path& key_file, const db::FileKey& file_key, std::string_view password) {
  const KeySlot slot =
      QTRY(wrap_key_slot({reinterpret_cast<const unsigned char*>(password.data()), password.size()}, file_key));
  // Held to the end of the function, so the install runs entirely under it. The slow key
  // derivation is already done by then and doesn't keep others waiting.
  KeyFileLock held;
  QTRY(install_password_slot(held, key_file, slot));
  return {};
}

class KeyFileTest : public ::testing::Test {
 protected:
  fs::path key_file() const { return tmp_ / "ledger.db.keyenv"; }

  // One real key file, made once per test that asks for it.
  const CreatedKeyFile& created() {
    // Making the file derives two slot keys, so tests that don't need a real file skip the cost.
    // Later calls return the same object, and the reference stays good for the whole test.
    if (!created_) {
      auto c = create_key_file(key_file(), password_);
      EXPECT_TRUE(c.ok()) << c.error().display();
      created_.emplace(std::move(c).value());
    }
    return *created_;
  }

  testing::TempDir tmp_;
  std::string password_ = "correct horse";
  std::optional<CreatedKeyFile> created_;
};

TEST_F(KeyFileTest, NamesAreAppendedToTheWholePath) {
  // The suffix goes after the existing extension instead of replacing it, so "quillora.db" and
  // "quillora" in one folder get different key files.
  EXPECT_EQ(key_file_path("/a/quillora.db"), fs::path("/a/quillora.db.keyenv"));
  EXPECT_EQ(key_file_path("/a/ledger"), fs::path("/a/ledger.keyenv"));
  EXPECT_EQ(moved_aside_path(tmp_ / "x.keyenv", "20260101-101010"), tmp_ / "x.keyenv.replaced-20260101-101010");
}

TEST_F(KeyFileTest, CreatedFileRoundTripsThroughAnIndependentDecryption) {
  const CreatedKeyFile& c = created();
  const auto bytes = read_all(key_file());
  ASSERT_EQ(bytes.size(), 193u);
  EXPECT_EQ(bytes[0], 1);
  // A new file isn't bound to a ledger yet, so its binding bytes are zero until one is written.
  EXPECT_TRUE(std::all_of(bytes.begin() + 1, bytes.begin() + 17, [](unsigned char b) { return b == 0; }));
  for (size_t slot : {17u, 105u}) {
    const std::vector<unsigned char> costs(bytes.begin() + slot + 16, bytes.begin() + slot + 28);
    // Three little-endian numbers: 0x4C00 = 19456 KiB of memory, 2 passes and 1 thread, the same
    // in both slots.
    EXPECT_EQ(costs, (std::vector<unsigned char>{0x00, 0x4C, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0})) << slot;
  }
  EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));

  auto by_password = open_slot_independently(bytes, 17, password_);
  ASSERT_TRUE(by_password.has_value());
  EXPECT_EQ(*by_password, c.file_key.bytes());
  // The recovery slot is sealed with the normalized key. The form shown to the user, with its
  // dashes, doesn't open it, so the key must be normalized before any derivation.
  auto by_recovery = open_slot_independently(bytes, 105, normalize_recovery_key(c.recovery_key).value());
  ASSERT_TRUE(by_recovery.has_value());
  EXPECT_EQ(*by_recovery, c.file_key.bytes());
  EXPECT_FALSE(open_slot_independently(bytes, 105, c.recovery_key).has_value()) << "the grouped text is not the secret";

  // The key the slots hold opens a database keyed with the returned file key.
  const fs::path ledger = tmp_ / "ledger.db";
  {
    // The inner scope closes the writer before the reader opens, so the row is read back from the
    // file through a new connection.
    auto conn = db::open_connection(ledger, db::ConnectionRole::kWriter, &c.file_key).value();
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept');").ok());
  }
  // Built from the bytes decrypted independently, not from the returned key, which ties the slot's
  // contents to the key the database really uses.
  db::FileKey independent(*by_password);
  auto conn = db::open_connection(ledger, db::ConnectionRole::kReader, &independent).value();
  auto v = conn.query_row("SELECT v FROM t", {}, [](const db::Row& r) { return r.get<std::string>(0); });
  ASSERT_TRUE(v.ok()) << v.error().display();
  EXPECT_EQ(*v, "kept");

  EXPECT_EQ(unwrap_with_password(key_file(), password_).value(), c.file_key);
  EXPECT_EQ(unwrap_with_recovery_key(key_file(), c.recovery_key).value(), c.file_key);
}

TEST_F(KeyFileTest, HandBuiltFileWithHigherCostsUnwraps) {
  // Built here byte by byte: password slot with m=32768 KiB, t=3, p=1.
  std::vector<unsigned char> file(193, 0);
  // Only the password slot is filled in. The recovery slot stays zero, and opening with the
  // password succeeds all the same, so it doesn't depend on the other slot.
  file[0] = 1;
  std::array<unsigned char, 32> file_key{};
  for (size_t i = 0; i < 32; ++i) file_key[i] = static_cast<unsigned char>(0xA0 + i);
  const size_t s = 17;
  for (size_t i = 0; i < 16; ++i) file[s + i] = static_cast<unsigned char>(i + 1);   // salt
  put_u32(file, s + 16, 32768);
  put_u32(file, s + 20, 3);
  put_u32(file, s + 24, 1);
  for (size_t i = 0; i < 12; ++i) file[s + 28 + i] = static_cast<unsigned char>(0x50 + i);  // nonce
  unsigned char slot_key[32];
  // Costs different from those of a newly created file: opening works only if they are read from
  // the slot and not assumed.
  ASSERT_EQ(argon2id_hash_raw(3, 32768, 1, "hunter22", 8, &file[s], 16, slot_key, 32), ARGON2_OK);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, tail = 0;
  ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, slot_key, &file[s + 28]), 1);
  ASSERT_EQ(EVP_EncryptUpdate(ctx, &file[s + 40], &len, file_key.data(), 32), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(ctx, &file[s + 40 + len], &tail), 1);
  // The tag exists only after the final encryption step, so it is fetched last.
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, &file[s + 72]), 1);
  EVP_CIPHER_CTX_free(ctx);
  write_all(key_file(), file);

  auto key = unwrap_with_password(key_file(), "hunter22");
  ASSERT_TRUE(key.ok()) << key.error().display();
  EXPECT_EQ(key->bytes(), file_key);
  EXPECT_EQ(unwrap_with_password(key_file(), "hunter23").error(), AppError::invalid_password());
}

TEST_F(KeyFileTest, RefusesBadFilesWithTheirSentences) {
  const std::string path = db::path_to_string(key_file());
  // The comma matters: created() has to write the file before it is read.
  const auto good = (created(), read_all(key_file()));
  // `at` counts from the start of the password slot, so 16 lands on the memory cost at byte 33 of
  // the file.
  auto with = [&](size_t at, uint32_t v) {
    auto b = good;
    put_u32(b, 17 + at, v);
    return b;
  };
  // Cuts the good file or pads it with zeros to `n` bytes, then sets the format byte, so length
  // and format can be wrong separately or together.
  auto resized = [&](size_t n, unsigned char first) {
    std::vector<unsigned char> b(n, 0);
    std::copy_n(good.begin(), std::min(n, good.size()), b.begin());
    if (n > 0) b[0] = first;
    return b;
  };
  const std::string damaged = "The key file " + path + " is damaged (";
  const std::string newer = "The key file " + path + " was written by a newer version of Quillora (format ";
  const std::string rejected = "Encryption error: Argon2 parameters rejected: ";
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    // Length is checked before format, so 194 bytes with format 2 is damaged, not newer. Argon2
    // needs at least 8 KiB per thread: 17 threads need 136 KiB, which the stored 19456 covers, so
    // the thread limit answers. 2^24 threads need far more, so the memory check answers first. A
    // memory cost of 2u << 20 KiB would be 2 GiB.
    std::string expected;
  } cases[] = {
      {"192 bytes", resized(192, 1), damaged + "192 bytes, expected 193)."},
      {"194 bytes", resized(194, 1), damaged + "194 bytes, expected 193)."},
      {"194 bytes, version 2", resized(194, 2), damaged + "194 bytes, expected 193)."},
      {"empty", {}, damaged + "0 bytes, expected 193)."},
      {"version 2", resized(193, 2), newer + "2). Update Quillora to open this ledger."},
      {"version 0", resized(193, 0), newer + "0). Update Quillora to open this ledger."},
      {"m_cost 7", with(16, 7), rejected + "memory cost is too small"},
      {"m_cost too large", with(16, 2u << 20), rejected + "memory cost is too large"},
      {"t_cost 0", with(20, 0), rejected + "time cost is too small"},
      {"t_cost 17", with(20, 17), rejected + "time cost is too large"},
      {"p_cost 0", with(24, 0), rejected + "not enough threads"},
      {"p_cost 17", with(24, 17), rejected + "too many threads"},
      {"p_cost 2^24", with(24, 1u << 24), rejected + "memory cost is too small"},
      {"wrong password", good, "Invalid password or database is corrupted"},
  };
  for (const auto& c : cases) {
    write_all(key_file(), c.bytes);
    // All the other cases use the right password, so their refusals come from the file's bytes.
    // The last one uses the good file, so its refusal comes from the password.
    auto r = unwrap_with_password(key_file(), std::string(c.name) == "wrong password" ? "not it" : password_);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display(), c.expected) << c.name;
  }
}

TEST_F(KeyFileTest, RecoveryKeyAnswers) {
  const CreatedKeyFile& c = created();
  // Lower case and no dashes: a key typed this way must open the ledger as well as the one shown.
  std::string lower = c.recovery_key;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::erase(lower, '-');
  EXPECT_EQ(unwrap_with_recovery_key(key_file(), lower).value(), c.file_key);

  // A fresh key has the right form but belongs to no slot, so it gets past the form check and
  // fails at decryption, with a different message from a malformed key.
  auto wrong = unwrap_with_recovery_key(key_file(), new_recovery_key());
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), wrong_recovery_key_error());
  EXPECT_EQ(wrong.error().display(),
            "That recovery key doesn't open this ledger. Check you typed it correctly, and that it belongs to this "
            "database file.");

  // The password does not open the recovery slot, nor the key the password slot.
  EXPECT_EQ(unwrap_with_password(key_file(), normalize_recovery_key(c.recovery_key).value()).error(),
            AppError::invalid_password());

  // A malformed key is refused before the file is read: even a missing file.
  auto malformed = unwrap_with_recovery_key(tmp_ / "missing.keyenv", "ABC");
  // "ABC" names its own fault, the 3 characters, although the file is missing as well, so a typing
  // slip is not reported as a lost file.
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().display(),
            "That doesn't look like a recovery key: it has 3 characters, and a recovery key has 32.");
}

TEST_F(KeyFileTest, MissingFileIsRefusedWithTheSystemText) {
  auto r = read_key_file(tmp_ / "missing.keyenv");
  ASSERT_FALSE(r.ok());
  // The middle of the sentence is the system's own error text, and the rest tells the user that
  // the database can't be opened without this file.
  EXPECT_EQ(r.error().display(), "Could not read the key file " + db::path_to_string(tmp_ / "missing.keyenv") +
                                     ": No such file or directory. An encrypted Quillora ledger is two files, the "
                                     ".db and this one, and both are needed to open it.");
}

TEST_F(KeyFileTest, FolderAtThePathIsRefusedAsUnreadable) {
  // On Linux a folder can be opened for reading and only the read itself fails, so this covers a
  // failure after a successful open. It must give the same sentence as a missing file, with its
  // own cause.
  fs::create_directory(key_file());
  auto r = read_key_file(key_file());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Could not read the key file " + db::path_to_string(key_file()) +
                                     ": Is a directory. An encrypted Quillora ledger is two files, the .db and this "
                                     "one, and both are needed to open it.");
  EXPECT_EQ(read_header(key_file()).error().kind(), error::ErrorKind::kIo);
}

TEST_F(KeyFileTest, RewrapAndReplaceTouchOnlyTheirSlot) {
  const CreatedKeyFile& c = created();
  Binding binding{};
  // A value other than zero, so a slot update that reset the binding would show up in the
  // comparisons below.
  binding.fill(0x5A);
  ASSERT_TRUE(bind_key_file(key_file(), binding).ok());
  EXPECT_EQ(read_key_file_binding(key_file()).value(), binding);
  // Taken after binding, so later differences come from the slot updates alone.
  const auto before = read_all(key_file());
  EXPECT_TRUE(std::equal(before.begin() + 1, before.begin() + 17, binding.begin()));

  ASSERT_TRUE(install_new_password(key_file(), c.file_key, "new password").ok());
  const auto after_rewrap = read_all(key_file());
  // The three ranges are the header (0 to 16), the recovery slot (105 to 192) and the password
  // slot (17 to 104). Only the last may change when a password is installed.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 17, after_rewrap.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 105, before.end(), after_rewrap.begin() + 105));
  EXPECT_FALSE(std::equal(before.begin() + 17, before.begin() + 105, after_rewrap.begin() + 17));
  EXPECT_EQ(unwrap_with_password(key_file(), "new password").value(), c.file_key);
  // The old password stops working at once, because its slot was overwritten and not kept beside
  // the new one.
  EXPECT_EQ(unwrap_with_password(key_file(), password_).error(), AppError::invalid_password());

  auto new_key = replace_recovery_slot(key_file(), c.file_key);
  ASSERT_TRUE(new_key.ok()) << new_key.error().display();
  // Eight groups of four, which makes the 32 characters a recovery key must have once the dashes
  // are gone.
  EXPECT_TRUE(std::regex_match(*new_key, std::regex("([0-9A-Z]{4}-){7}[0-9A-Z]{4}")));
  const auto after_replace = read_all(key_file());
  // Everything before byte 105 stays the same, so the new password still works after the recovery
  // key is replaced.
  EXPECT_TRUE(std::equal(after_rewrap.begin(), after_rewrap.begin() + 105, after_replace.begin()));
  EXPECT_EQ(unwrap_with_recovery_key(key_file(), *new_key).value(), c.file_key);
  EXPECT_EQ(unwrap_with_recovery_key(key_file(), c.recovery_key).error(), wrong_recovery_key_error());

  // A copy bound elsewhere leaves the file alone.
  Binding other{};
  other.fill(0x11);
  // The rebound bytes are returned in memory. The comparison after it shows that the file on disk
  // keeps its own binding.
  const KeyEnvelope copy = key_file_bytes_bound_to(key_file(), other).value();
  EXPECT_TRUE(std::equal(copy.begin() + 1, copy.begin() + 17, other.begin()));
  EXPECT_EQ(read_all(key_file()), after_replace);
}

// Both updates change the same file. If one started from contents read before the other finished,
// it would write back the old slot, and one of the two unwraps below would fail.
TEST_F(KeyFileTest, ConcurrentSlotUpdatesKeepBothChanges) {
  const CreatedKeyFile& c = created();
  for (int round = 0; round < 2; ++round) {
    // A new password each round, so a slot left over from the round before can't pass for this
    // round's update.
    const std::string password = "password " + std::to_string(round);
    Result<void> rewrapped;
    Result<std::string> replaced = std::string();
    std::thread a([&] { rewrapped = install_new_password(key_file(), c.file_key, password); });
    std::thread b([&] { replaced = replace_recovery_slot(key_file(), c.file_key); });
    // Both results are written inside the threads, so they may be read only after the joins.
    a.join();
    b.join();
    ASSERT_TRUE(rewrapped.ok()) << rewrapped.error().display();
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    EXPECT_EQ(unwrap_with_password(key_file(), password).value(), c.file_key) << round;
    EXPECT_EQ(unwrap_with_recovery_key(key_file(), *replaced).value(), c.file_key) << round;
  }
}

TEST_F(KeyFileTest, WritesSurviveALeftoverTempFileAndFailuresKeepTheOldFile) {
  const CreatedKeyFile& c = created();
  const auto original = read_all(key_file());
  const fs::path tmp = key_file().string() + ".tmp";
  // Stands for what an interrupted write leaves behind. The next write must replace it rather than
  // fail or mix in its bytes.
  write_all(tmp, {1, 2, 3});
  ASSERT_TRUE(install_new_password(key_file(), c.file_key, "second").ok());
  EXPECT_FALSE(fs::exists(tmp));
  const auto rewrapped = read_all(key_file());

  // A folder where the temporary file must go makes the write fail; the key
  // file keeps its contents.
  fs::create_directory(tmp);
  // A folder with something in it can't be removed as an empty one could, so the path stays
  // blocked.
  write_all(tmp / "blocker", {0});
  auto failed = install_new_password(key_file(), c.file_key, "third");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), error::ErrorKind::kIo);
  EXPECT_EQ(failed.error().display(), "IO error: Is a directory");
  EXPECT_EQ(read_all(key_file()), rewrapped);
  // Shows that the second password had really changed the file, so the comparison before it holds
  // the last good contents, not just the first ones.
  EXPECT_NE(rewrapped, original);
}

TEST_F(KeyFileTest, WrittenOwnerOnlyAndARefusedRenameNamesTheFile) {
  (void)created();
  const KeyEnvelope bytes = read_key_file(key_file()).value();
  // The mode must come out as 0600 whatever the umask. Under 000 nothing is masked, so an ordinary
  // create with 0666 would leave the file readable by everyone.
  for (const auto& [mask, expected] : {std::pair<mode_t, mode_t>{022, 0600}, {000, 0600}, {077, 0600}}) {
    testing::ScopedUmask scoped(mask);
    ASSERT_TRUE(write_key_file(key_file(), bytes).ok());
    EXPECT_EQ(testing::mode_of(key_file()), expected) << std::oct << mask;
  }
  // A symlink at the temporary name is replaced, not written through.
  const fs::path elsewhere = tmp_ / "elsewhere";
  write_all(elsewhere, {7});
  fs::create_symlink(elsewhere, key_file().string() + ".tmp");
  ASSERT_TRUE(write_key_file(key_file(), bytes).ok());
  // If the write had followed the link, the key file's bytes would have landed in this other file.
  EXPECT_EQ(read_all(elsewhere), std::vector<unsigned char>{7});
  EXPECT_FALSE(fs::is_symlink(key_file()));

  const fs::path folder = tmp_ / "folder.keyenv";
  fs::create_directory(folder);
  write_all(folder / "inside", {1});
  // A file can't be renamed over a folder, so this write fails at its last step, when the
  // temporary file is already complete. The error must name the final path, and the temporary file
  // must be gone afterwards.
  auto refused = write_key_file(folder, bytes);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "Could not write the key file " + folder.string() + ": Is a directory");
  EXPECT_FALSE(fs::exists(folder.string() + ".tmp"));
}

TEST_F(KeyFileTest, ReadHeaderGivesAtMostSixteenBytes) {
  write_all(tmp_ / "five", {1, 2, 3, 4, 5});
  // A file shorter than 16 bytes is no error: the caller gets what there is, down to nothing for
  // an empty file, and has to check the size.
  EXPECT_EQ(read_header(tmp_ / "five").value(), (std::vector<unsigned char>{1, 2, 3, 4, 5}));
  write_all(tmp_ / "empty", {});
  EXPECT_TRUE(read_header(tmp_ / "empty").value().empty());
  std::vector<unsigned char> long_file(100);
  // Each byte equals its position, so the comparison proves that the first 16 bytes are returned,
  // not just any 16.
  for (size_t i = 0; i < long_file.size(); ++i) long_file[i] = static_cast<unsigned char>(i);
  write_all(tmp_ / "long", long_file);
  EXPECT_EQ(read_header(tmp_ / "long").value(), std::vector<unsigned char>(long_file.begin(), long_file.begin() + 16));
  EXPECT_EQ(read_header(tmp_ / "nothing").error().kind(), error::ErrorKind::kIo);
}

TEST_F(KeyFileTest, MoveAsideNeverOverwrites) {
  EXPECT_TRUE(move_key_file_aside(key_file()).ok());  // nothing there: nothing happens
  EXPECT_TRUE(fs::is_empty(tmp_.path()));

  auto count_moved = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(tmp_.path()))
      n += e.path().filename().string().rfind("ledger.db.keyenv.replaced-", 0) == 0;
    return n;
  };
  // Each file put here has different contents, so an overwritten one can be noticed later.
  write_all(key_file(), {1});
  ASSERT_TRUE(move_key_file_aside(key_file()).ok());
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_EQ(count_moved(), 1u);

  // Same second: the first name is taken, so the second form is used.
  write_all(key_file(), {2});
  ASSERT_TRUE(move_key_file_aside(key_file()).ok());
  write_all(key_file(), {3});
  ASSERT_TRUE(move_key_file_aside(key_file()).ok());
  // Moves within one second compete for the same stamp, while a clock tick between them gives a
  // new one. The count is the same either way, so the test doesn't depend on timing.
  EXPECT_GE(count_moved(), 3u);
  std::set<std::vector<unsigned char>> contents;
  for (const auto& e : fs::directory_iterator(tmp_.path())) contents.insert(read_all(e.path()));
  // Three different contents mean that none of the moved files was overwritten. The whole folder
  // is read, so a key file left in place would count too.
  EXPECT_EQ(contents.size(), 3u);

  const fs::path stamped = moved_aside_path(tmp_ / "x", "S");
  EXPECT_EQ(stamped, tmp_ / "x.replaced-S");
  // The first call only worked out a name and created nothing, so the name has to be occupied by
  // hand before the second call must choose another. That one adds a number after the stamp.
  write_all(stamped, {9});
  const std::string second = moved_aside_path(tmp_ / "x", "S").filename().string();
  EXPECT_TRUE(std::regex_match(second, std::regex(R"(x\.replaced-S-[0-9]+)"))) << second;
}

}  // namespace
}  // namespace quillora::services::db_envelope
