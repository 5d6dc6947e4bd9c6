/*
 * Tells an encrypted ledger from a plaintext one without a password, from the key file beside it
 * and the ledger's first bytes.
 */
#include "services/ledger_open/session.h"

#include <algorithm>
#include <system_error>

#include "db/database.h"
#include "services/db_envelope/key_file.h"

namespace quillora::services::ledger_open {

namespace fs = std::filesystem;

bool ledger_is_encrypted(const fs::path& ledger_path) {
  std::error_code ec;
  if (!fs::exists(db_envelope::key_file_path(ledger_path), ec) || ec) return false;
  auto header = db_envelope::read_header(ledger_path);
  // A ledger that cannot be read is reported as not encrypted; the error itself is dropped.
  if (!header.ok()) return false;
  if (header->size() < db::kPlaintextHeader.size()) return true;
  return !std::equal(header->begin(), header->end(), db::kPlaintextHeader.begin(),
                     [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

}  // namespace quillora::services::ledger_open
