// The SimpleFIN debug dump: a connection's account set downloaded as its
// sync would download it and written, unparsed and unapplied, to a file in
// the log folder for support to read. Nothing in the ledger changes, the
// connection's sync status included.
//
// The file is "simplefin-debug-conn{id}-{local %Y%m%d-%H%M%S}.json" in the
// "logs" folder of the data directory. It holds the body as downloaded except
// that every occurrence of the Access URL, its user-info, user name and
// password (as written and percent-decoded) and their Basic form reads
// "[redacted]" (simplefin::redact_access_url): a server may echo the address
// it was asked on. It is written owner-only through a
// ".tmp" sibling that is flushed and renamed, so a reader finds a whole dump
// or the one before; two dumps within one second share a name, the later
// replacing the earlier.
//
// Thread safety: runs on a worker of the asynchronous runtime; it reads the
// ledger in two steps of one state::LedgerGuard and holds no lock while the
// download is out or the file is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::services::bank_sync {

// The command debug_dump_simplefin: the written file's full path, or the
// first failure, in this order (before any request unless noted):
//   "Not initialized: Database not open", "Not found: Bank connection {id} not found";
//   "Validation error: Connection {id} is provider={provider}, not simplefin";
//   the credentials' own failure;
//   "Validation error: SimpleFIN connection has no Access URL stored";
//   "Validation error: A SimpleFIN access URL must start with https://.";
//   the download's failure (fetch_accounts), with no file written;
//   the ledger guard's text when the ledger was locked during the download
//     (no file written);
//   "Internal error: log dir: {reason}", "Internal error: mkdir: {reason}",
//   "Internal error: write: {reason}" (the target keeps what it held).
// The window is sync_window's: daysBack clamped to 1..90, 30 when absent.
Result<std::string> debug_dump_simplefin(std::int64_t connection_id, std::optional<std::int64_t> days_back,
                                         state::AppState& state);

}  // namespace quillora::services::bank_sync
