/*
 * Opens and keys a ledger's connections and holds what unlocking must remember. open_connection
 * applies the key, then the role's settings; the writer goes to the Database constructor, and
 * readers join the pool through add_reader. Password and file key sit behind separate locks:
 * getters returning a Result report a poisoned lock, while setters write regardless.
 */
#include "db/database.h"

#include <openssl/crypto.h>

#include "platform/text.h"

namespace quillora::db {

FileKey::~FileKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::string hex_key(const FileKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(FileKey::kSize * 2);
  // The byte 0x3a gives index 3, then index 10, so "3a".
  for (unsigned char b : key.bytes()) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

Result<void> apply_key(Connection& conn, const FileKey& key) {
  std::string stmt = "PRAGMA key = \"x'" + hex_key(key) + "'\";";
  // The result is held so that the key text is overwritten after a failure too.
  auto result = conn.execute_batch(stmt);
  OPENSSL_cleanse(stmt.data(), stmt.size());
  return result;
}

Result<Connection> open_connection(const std::filesystem::path& path, ConnectionRole role, const FileKey* key) {
  const bool writer = role == ConnectionRole::kWriter;
  Connection conn = QTRY(Connection::open(path, writer ? kWriterOpenFlags : kReaderOpenFlags));
  // Must precede the settings: switching journal_mode reads the file, which fails on an encrypted
  // ledger until the key is set.
  if (key != nullptr) QTRY(apply_key(conn, *key));
  QTRY(conn.execute_batch(writer ? kWriterPragmas : kReaderPragmas));
  return conn;
}

std::string path_to_string(const std::filesystem::path& path) { return platform::sanitize_utf8(path.native()); }

Database::Database(std::filesystem::path path, std::string password, std::optional<FileKey> file_key,
                   Connection writer)
    : path_(std::move(path)),
      writer_(std::move(writer)),
      password_(std::move(password)),
      file_key_(std::move(file_key)) {}

void Database::add_reader(Connection reader) {
  // The vector itself has no lock, so readers must be added before other threads use the pool.
  read_pool_.push_back(std::make_unique<platform::PoisonMutex<Connection>>(std::move(reader)));
}

bool Database::has_file_key() const {
  bool poisoned = false;
  const bool present = file_key_.with_unchecked([](const std::optional<FileKey>& k) { return k.has_value(); },
                                                &poisoned);
  return present && !poisoned;
}

Result<std::optional<FileKey>> Database::file_key() const {
  return file_key_.with("File-key mutex poisoned: ",
                        [](std::optional<FileKey>& k) -> Result<std::optional<FileKey>> { return k; });
}

void Database::set_file_key(std::optional<FileKey> key) {
  // Storing nullopt destroys the held key, which wipes its bytes.
  file_key_.with_unchecked([&](std::optional<FileKey>& k) { k = std::move(key); });
}

Result<std::string> Database::current_password() const {
  return password_.with("Password mutex poisoned: ", [](std::string& p) -> Result<std::string> { return p; });
}

void Database::set_password(std::string password) const {
  password_.with_unchecked([&](std::string& p) { p = std::move(password); });
}

}  // namespace quillora::db
