#include "db/database.h"

#include <openssl/crypto.h>

namespace quillora::db {

FileKey::~FileKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::string hex_key(const FileKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(FileKey::kSize * 2);
  for (unsigned char b : key.bytes()) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

Result<void> apply_key(Connection& conn, const FileKey& key) {
  std::string stmt = "PRAGMA key = \"x'" + hex_key(key) + "'\";";
  auto result = conn.execute_batch(stmt);
  OPENSSL_cleanse(stmt.data(), stmt.size());
  return result;
}

Result<Connection> open_connection(const std::filesystem::path& path, ConnectionRole role, const FileKey* key) {
  const bool writer = role == ConnectionRole::kWriter;
  Connection conn = QTRY(Connection::open(path, writer ? kWriterOpenFlags : kReaderOpenFlags));
  if (key != nullptr) QTRY(apply_key(conn, *key));
  QTRY(conn.execute_batch(writer ? kWriterPragmas : kReaderPragmas));
  return conn;
}

std::string path_to_string(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) { len = 1; cp = c; }
    else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    bool valid = len > 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (valid) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (valid) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Database::Database(std::filesystem::path path, std::string password, std::optional<FileKey> file_key,
                   Connection writer)
    : path_(std::move(path)),
      writer_(std::move(writer)),
      password_(std::move(password)),
      file_key_(std::move(file_key)) {}

void Database::add_reader(Connection reader) {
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
  file_key_.with_unchecked([&](std::optional<FileKey>& k) { k = std::move(key); });
}

Result<std::string> Database::current_password() const {
  return password_.with("Password mutex poisoned: ", [](std::string& p) -> Result<std::string> { return p; });
}

void Database::set_password(std::string password) const {
  password_.with_unchecked([&](std::string& p) { p = std::move(password); });
}

}  // namespace quillora::db
