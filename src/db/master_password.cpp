/*
 * Creates, stores and checks the Argon2 hash of the master password, kept as a PHC string in the
 * ledger's settings. Storing checks the length, derives a hash with a fresh salt and writes it
 * through the writer connection. Checking reads the string back, parses it strictly and derives
 * again with the parameters found in it, so hashes written with other costs or Argon2 variants can
 * still be verified. A ledger without a hash is treated differently by the two checking entry
 * points: check_master_password stores the given password, confirm_master_password refuses.
 */
#include "db/master_password.h"

#include <argon2.h>
#include <openssl/crypto.h>

#include <charconv>
#include <vector>

#include "db/access.h"
#include "db/settings.h"
#include "logging/log.h"
#include "platform/argon2.h"
#include "platform/random.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace quillora::db {
namespace {

constexpr std::string_view kLogTarget = "quillora_lib::db";
constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;

AppError invalid_stored(std::string_view why) { return AppError::encryption("Invalid stored hash: " + std::string(why)); }

// Keeps empty pieces, and an empty input yields one empty piece, so the result has at least one
// element. The views point into the input.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool parse_u32(std::string_view s, uint32_t& out) {
  // Ten digits are enough for 4294967295; a larger ten-digit number is refused by from_chars as
  // out of range, and trailing characters by the end check.
  if (s.empty() || s.size() > 10) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// The PHC format's Base64: standard alphabet, no padding.
bool decode_b64(std::string_view s, std::vector<unsigned char>& out) {
  // A lone last character carries 6 bits, too few for a byte. "TQ" decodes to 77 with four zero
  // bits left over; "TR" leaves 0001 and is refused.
  if (s.size() % 4 == 1) return false;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else return false;
    // Older bits may fall off the top: at most the low 12 are still unread here.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(acc >> bits));
    }
  }
  // Left-over bits must be zero, so one hash has one spelling.
  return (acc & ((1u << bits) - 1)) == 0;
}

struct ParsedHash {
  // A view into the parsed string, which must outlive this struct.
  std::string_view algorithm;
  std::optional<uint32_t> version;
  // Left empty when the string omits them; parsing accepts that, verification does not.
  std::optional<uint32_t> m, t, p;
  std::vector<unsigned char> salt, hash;
};

Result<ParsedHash> parse_phc(std::string_view phc) {
  // The leading '$' makes the first piece empty, so "$argon2id$v=19$m=65536,t=3,p=4$salt$hash"
  // gives six fields, and five without the version.
  const auto fields = split(phc, '$');
  if (fields.size() < 5 || fields.size() > 6 || !fields[0].empty() || fields[1].empty()) {
    return invalid_stored("not a PHC string");
  }
  ParsedHash out;
  out.algorithm = fields[1];
  size_t next = 2;
  if (fields.size() == 6) {
    if (fields[2].substr(0, 2) != "v=") return invalid_stored("malformed version");
    uint32_t v = 0;
    if (!parse_u32(fields[2].substr(2), v)) return invalid_stored("malformed version");
    out.version = v;
    next = 3;
  }
  // The order of m, t and p is free, but an unknown or repeated name fails.
  for (std::string_view param : split(fields[next], ',')) {
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos || eq == 0) return invalid_stored("malformed parameters");
    const std::string_view name = param.substr(0, eq);
    uint32_t value = 0;
    if (!parse_u32(param.substr(eq + 1), value)) return invalid_stored("malformed parameters");
    std::optional<uint32_t>* slot = name == "m" ? &out.m : name == "t" ? &out.t : name == "p" ? &out.p : nullptr;
    if (slot == nullptr || slot->has_value()) return invalid_stored("malformed parameters");
    *slot = value;
  }
  if (!decode_b64(fields[next + 1], out.salt) || out.salt.empty()) return invalid_stored("malformed salt");
  if (!decode_b64(fields[next + 2], out.hash) || out.hash.empty()) return invalid_stored("malformed hash");
  return out;
}

}  // namespace

Result<void> check_new_password_length(std::string_view password) {
  // Counts Unicode scalars, not bytes: three two-byte letters count as 3 and are refused. The 6 in
  // the message is fixed text, so it must change together with kMinPasswordChars.
  if (platform::utf8_scalar_count(password) < kMinPasswordChars) {
    return AppError::validation("Password must be at least 6 characters");
  }
  return {};
}

Result<std::string> make_master_password_hash(std::string_view password) {
  std::array<unsigned char, kSaltSize> salt{};
  if (auto r = platform::fill_random(salt.data(), salt.size()); !r.ok()) {
    return AppError::encryption("Argon2 hash failed: " + r.error().detail());
  }
  const auto& p = platform::kArgon2WriteParams;
  // The length includes the C terminator; the string is cut there below so that no null is stored.
  std::string encoded(argon2_encodedlen(p.t_cost, p.m_cost_kib, p.p_cost, kSaltSize, kHashSize, Argon2_id), '\0');
  const int rc = argon2id_hash_encoded(p.t_cost, p.m_cost_kib, p.p_cost, password.data(), password.size(),
                                       salt.data(), salt.size(), kHashSize, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return AppError::encryption(std::string("Argon2 hash failed: ") + argon2_error_message(rc));
  encoded.resize(encoded.find('\0'));
  return encoded;
}

Result<void> write_master_password_hash(Connection& conn, std::string_view phc) {
  return set_password_verifier(conn, phc);
}

Result<std::optional<std::string>> read_master_password_hash(Connection& conn) {
  return get_setting(conn, setting_keys::kMasterPasswordHash);
}

// A malformed string is an encryption error. One that parses but names an unsupported algorithm or
// version, or lacks a cost, gets the same answer as a wrong password.
Result<void> verify_master_password_hash(std::string_view phc, std::string_view password) {
  const ParsedHash parsed = QTRY(parse_phc(phc));
  platform::Argon2Type type;
  if (parsed.algorithm == "argon2id") type = platform::Argon2Type::kArgon2id;
  else if (parsed.algorithm == "argon2i") type = platform::Argon2Type::kArgon2i;
  else if (parsed.algorithm == "argon2d") type = platform::Argon2Type::kArgon2d;
  else return AppError::invalid_password();
  // A string without a version was written by version 0x10.
  const uint32_t version = parsed.version.value_or(platform::kArgon2Version10);
  if (version != platform::kArgon2Version10 && version != platform::kArgon2Version13) {
    return AppError::invalid_password();
  }
  if (!parsed.m || !parsed.t || !parsed.p) return AppError::invalid_password();
  const platform::Argon2Params params{*parsed.m, *parsed.t, *parsed.p};
  // Runs before the derivation, because the costs come from the stored string and decide how much
  // memory and time it takes.
  QTRY(platform::check_argon2_upper_bounds(params));

  // Sized from the stored hash, so the derivation yields the same length and the comparison below
  // stays within both buffers.
  platform::SecretBytes computed(parsed.hash.size());
  const std::span<const unsigned char> pw(reinterpret_cast<const unsigned char*>(password.data()), password.size());
  auto derived = platform::argon2_derive(type, version, params, {pw, parsed.salt}, {computed.data(), computed.size()});
  if (!derived.ok()) return AppError::invalid_password();
  // The time this comparison takes does not depend on where the first difference lies, unlike
  // memcmp.
  if (CRYPTO_memcmp(computed.data(), parsed.hash.data(), computed.size()) != 0) return AppError::invalid_password();
  return {};
}

Result<void> store_master_password_hash(const Database& database, std::string_view password) {
  QTRY(check_new_password_length(password));
  // Hashed before the connection is borrowed, so the deliberately slow derivation does not keep
  // other users of the writer waiting.
  const std::string phc = QTRY(make_master_password_hash(password));
  return with_conn_mut(database, [&](Connection& conn) { return write_master_password_hash(conn, phc); });
}

Result<void> check_master_password(const Database& database, std::string_view password) {
  const std::optional<std::string> stored =
      QTRY(with_conn(database, [](Connection& conn) { return read_master_password_hash(conn); }));
  // With no hash stored, the given password becomes the master password if it passes the length
  // check. An existing hash is verified without that check.
  if (!stored) {
    logging::warn(kLogTarget, "No master password hash found; setting for the first time");
    return store_master_password_hash(database, password);
  }
  return verify_master_password_hash(*stored, password);
}

Result<void> confirm_master_password(const Database& database, std::string_view password) {
  auto stored = with_conn(database, [](Connection& conn) { return read_master_password_hash(conn); });
  // Must come before check_master_password, which would otherwise adopt the typed password when no
  // hash exists. A failed read gives this same message.
  if (!stored.ok() || !stored->has_value()) {
    return AppError::message(
        "This ledger has no stored password to check against, so Quillora cannot confirm it is you. Lock and "
        "unlock the ledger, then try again.");
  }
  return check_master_password(database, password);
}

}  // namespace quillora::db
