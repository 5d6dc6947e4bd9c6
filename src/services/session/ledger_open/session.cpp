/*
 * Carries out the user's requests to create, unlock or switch ledgers. Creating and both unlocks
 * hold one mutex, check the migration guard, settle an interrupted encryption change, and only
 * then look at the file and call open_database. A password unlock may convert a plaintext ledger
 * on the way. Both unlocks pass through finish_unlock, which checks and refreshes the ledger and
 * hands it to the install callback, and then tidy the ledger's folder. Switching only changes the
 * configured path; a later unlock opens it.
 */
#include "services/session/ledger_open/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "db/access.h"
#include "db/master_password.h"
#include "db/migrate.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/accounts/recalculate.h"
#include "services/app/app_config/app_config.h"
#include "services/session/conversion/conversion.h"
#include "services/session/conversion/recovery.h"
#include "services/session/conversion/tidy.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "services/session/ledger_open/open_database.h"
#include "services/planning/recurring/auto_enter.h"

namespace quillora::services::ledger_open {
namespace {

using error::ok;

namespace fs = std::filesystem;

// The three open paths run one at a time.
std::mutex& open_paths_mutex() {
  // Constructed on the first call, which C++ guarantees to happen once even when threads race for
  // it.
  static std::mutex m;
  return m;
}

// Any status error counts as absent, not just a missing file. When creating, open_database looks
// again and refuses a path it cannot inspect.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

Result<void> create_parent_folders(const fs::path& path) {
  if (!path.has_parent_path()) return ok();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return AppError::io(ec);
  return ok();
}

// Ends the Busy state when the conversion step is left, whatever way, unless
// the conversion stopped partway and marked it Interrupted.
class MigrationScope {
 public:
  // Made only after try_begin has succeeded, so the destructor ends a Busy state this call started
  // itself. The migration object must outlive the scope.
  explicit MigrationScope(state::Migration& migration) : migration_(migration) {}
  MigrationScope(const MigrationScope&) = delete;
  MigrationScope& operator=(const MigrationScope&) = delete;
  ~MigrationScope() {
    if (!interrupted_) migration_.end();
  }
  void mark_interrupted() {
    // The flag keeps the destructor from calling end() after the Interrupted mark.
    interrupted_ = true;
    migration_.mark_interrupted();
  }

 private:
  state::Migration& migration_;
  bool interrupted_ = false;
};

// Converts a plaintext ledger to an encrypted one under the Busy state and
// reopens it, when its stored secrets are confirmed to be sealed under the
// typed password. `retained` receives the kept plaintext copy for the tidy step.
Result<std::unique_ptr<db::Database>> convert_if_plaintext(std::unique_ptr<db::Database> database,
                                                           const fs::path& ledger_path, const std::string& password,
                                                           state::Migration& migration,
                                                           std::optional<fs::path>& retained) {
  {
    // Both checks come before try_begin, so a ledger that is left alone is handed back still open
    // and the unlock continues in plaintext. The block also ends the secret's lifetime before the
    // conversion starts.
    auto secret = credential_blob::field_secret(*database);
    if (!secret.ok()) {
      logging::warn(kLogTarget, "Could not read this ledger's field secret; left as it is error={} path={}",
                    secret.error(), ledger_path);
      return database;
    }
    // The conversion is given only the typed password, so stored secrets sealed under something
    // else could not be carried over with it.
    if (secret->str() != password) {
      logging::warn(kLogTarget,
                    "Could not confirm which secret this ledger's saved credentials use; left as it is path={}",
                    ledger_path);
      return database;
    }
  }

  // A returned state means another change holds the migration; the ledger is closed and that
  // state's error is reported.
  if (const std::optional<state::MigrationState> current = migration.try_begin()) {
    database.reset();
    return state::migration_guard(*current).error();
  }
  MigrationScope scope(migration);
  database.reset();  // every connection of ours to the ledger closes before the files move
  logging::info(kLogTarget, "Converting a plaintext ledger path={}", ledger_path);

  const auto converted = conversion::encrypt_plaintext_ledger(ledger_path, password);
  // The outcome carries either an installed ledger or a failure, and each is read only on its own
  // branch.
  if (converted.ok()) {
    const conversion::InstalledLedger& installed = *converted.value;
    logging::info(kLogTarget,
                  "Converted a plaintext ledger; its readable original is queued for deletion encrypted={} "
                  "credentials={} settings={}",
                  installed.ledger_path, installed.credentials, installed.settings);
    auto reopened = open_database(installed.ledger_path, UnlockWith::password(password));
    if (!reopened.ok()) return std::move(reopened).error();
    // Set only once the encrypted ledger has opened with the password. If the reopen fails, the
    // unlock ends before the tidy step and the plaintext copy is not passed to it.
    retained = installed.retained;
    return std::move(reopened).value();
  }

  const conversion::ConversionFailure& failure = *converted.failure;
  // This tells whether the ledger's files may be half changed. If so, nothing is reopened and the
  // Interrupted state makes later guard checks refuse.
  if (failure.touched) {
    logging::error(kLogTarget, "An update to this ledger stopped partway error={} path={}", failure.error,
                   ledger_path);
    scope.mark_interrupted();
    return AppError::message(std::string(state::kMigrationInterruptedText));
  }
  logging::warn(kLogTarget, "Left this ledger as it is; will try again next time error={} path={}", failure.error,
                ledger_path);
  // Nothing was touched, so the ledger opens as plaintext again; having no file key, it is offered
  // for conversion at the next unlock.
  return open_database(ledger_path, UnlockWith::password(password));
}

// Removes what a conversion left beside the ledger; only logs.
void tidy_beside_ledger(const fs::path& ledger_path, const std::optional<fs::path>& retained) {
  auto config = app_config::load_config();
  // The recent files are the paths the tidy step must keep. Without that list it could not tell
  // them from leftovers, so nothing is removed.
  if (!config.ok()) {
    logging::warn(kLogTarget, "Could not read the recent-files list; leaving this ledger's folder alone error={}",
                  config.error());
    return;
  }
  std::vector<std::string> keep_paths;
  for (const auto& recent : config->recent_files) keep_paths.push_back(recent.path);
  const conversion::TidyReport report = conversion::tidy_conversion_leftovers(ledger_path, retained, keep_paths);
  if (!report.deferred.empty()) {
    std::string joined;
    for (const std::string& text : report.deferred) joined += (joined.empty() ? "" : "; ") + text;
    logging::warn(kLogTarget, "Some files beside this ledger could not be tidied up; will try again next unlock deferred={}",
                  logging::error_text(joined));
  }
  if (report.swept != 0 || report.originals != 0) {
    logging::info(kLogTarget, "Tidied up beside this ledger swept={} originals={}", report.swept, report.originals);
  }
}

// The opening sequence shared by both unlocks, up to the opened Database:
// an interrupted encryption change of this ledger is finished or undone first.
Result<std::pair<std::unique_ptr<db::Database>, fs::path>> open_existing(const UnlockWith& credential,
                                                                         std::string_view log_message,
                                                                         state::Migration& migration) {
  // The guard is checked on both sides of the settling: first so that a running change is not
  // disturbed, then because the settling may leave the ledger in a state that must not be opened.
  QTRY(migration.check_guard());
  fs::path path = QTRY(app_config::resolve_db_path());
  conversion::settle_interrupted_change(migration, path);
  QTRY(migration.check_guard());
  // Looked up after the settling, which may have changed what stands at the path.
  if (!entry_exists(path)) return AppError::not_found("No database found. Initialize one first.");
  logging::info(kLogTarget, "{} path={}", logging::key(log_message), path);
  auto database = QTRY(open_database(path, credential));
  return std::make_pair(std::move(database), std::move(path));
}

// The steps every successful unlock ends with: integrity check, auto-entry,
// forward-skew check, install, recent file. On success the ledger is open.
Result<void> finish_unlock(std::unique_ptr<db::Database> database, const fs::path& ledger_path,
                           const Install& install) {
  // The balance sweep reads every row on another reader while the integrity
  // check runs, rather than after it; only the accounts it finds stale are
  // written afterwards, and nothing is written before the check has passed.
  auto sweep = std::async(std::launch::async, [&database] {
    // The explicit async policy starts a thread at once; the default policy could put the sweep
    // off until get() and lose the overlap.
    return db::with_conn(*database, [](db::Connection& conn) { return accounts::stale_accounts(conn); });
  });
  const auto checked = db::with_conn(*database, [](db::Connection& conn) { return db::integrity_check(conn); });
  // Collected before anything can return, because the thread works on a reference to the local
  // database.
  auto found = sweep.get();
  const bool intact = QTRY(checked);
  // An empty list and no list differ: the first means no account is stale, the second that the
  // sweep failed and every account is recalculated.
  std::optional<std::vector<int64_t>> stale;
  if (found.ok()) {
    stale = std::move(found).value();
  } else if (intact) {
    logging::warn(kLogTarget, "Could not find the accounts to recalculate error={}", found.error());
  }
  // Returning here destroys the database uninstalled, before auto-entry or recalculation could
  // write to a damaged file.
  if (!intact) {
    logging::warn(kLogTarget, "Database integrity check failed");
    return AppError::internal("Database integrity check failed");
  }

  OpenedLedger opened;
  // This writes, so it waits for the integrity check. A failure is only logged and leaves
  // auto_entered at its default.
  auto report = recurring::auto_enter_after_unlock(*database);
  if (!report.ok()) {
    logging::error(kLogTarget, "Auto-enter pass failed — recurring bills may not have been entered error={}",
                   report.error());
  }
  if (report.ok()) opened.auto_entered = std::move(report).value();

  // A future-dated row's day can arrive with nothing touching its account, so
  // balances through today are refreshed at every unlock (the auto-entry has
  // recalculated what it touched). When the rows could not be judged, every
  // account is recalculated. Never fails the unlock.
  if (stale) {
    (void)accounts::recalculate_accounts(*database, *stale);
  } else {
    (void)accounts::recalculate_all_accounts(*database);
  }

  std::vector<std::string> unknown;
  // Only the non-breaking kind passes on its unknown entries; a failed check is logged and leaves
  // the list empty.
  auto skew = db::check_forward_skew(*database);
  if (!skew.ok()) {
    logging::warn(kLogTarget, "Could not check whether this ledger was used by a newer version error={}",
                  skew.error());
  } else if (skew->kind == db::ForwardSkew::Kind::kNonBreaking) {
    unknown = skew->unknown;
  }
  opened.forward_skew = std::move(unknown);

  // Moved last because all the steps above still work through the local pointer.
  opened.database = std::move(database);
  install(std::move(opened));
  QTRY(app_config::record_recent_file(ledger_path));
  logging::info(kLogTarget, "Database unlocked");
  return ok();
}

// A path typed by the user: ASCII-trimmed, and absolute.
Result<fs::path> absolute_path(const std::string& text) {
  const fs::path path(platform::trim_ascii(text));
  // A relative path would depend on the process's working directory. Blank text gives an empty
  // path, which is refused here as well.
  if (!path.is_absolute()) return AppError::validation("Path must be absolute");
  return path;
}

}  // namespace

Result<void> initialize_database(state::Migration& migration, const Install& install, std::string password,
                                 std::optional<std::string> path) {
  std::lock_guard open_lock(open_paths_mutex());
  QTRY(migration.check_guard());
  // An absent or blank path keeps the configured one. A chosen path is stored first, so that
  // resolve_db_path below returns it.
  if (path && !platform::trim_ascii(*path).empty()) {
    const fs::path chosen = QTRY(absolute_path(*path));
    QTRY(create_parent_folders(chosen));
    QTRY(app_config::set_config_db_path(chosen));
  }
  const fs::path db_path = QTRY(app_config::resolve_db_path());
  conversion::settle_interrupted_change(migration, db_path);
  QTRY(migration.check_guard());
  if (entry_exists(db_path)) {
    return AppError::validation("Database already exists. Use unlock_database instead.");
  }
  // Checked before open_database, which would otherwise create a key file for a password that is
  // too short.
  QTRY(db::check_new_password_length(password));
  QTRY(create_parent_folders(db_path));
  logging::info(kLogTarget, "Initializing new database path={}", db_path);

  auto database = QTRY(open_database(db_path, UnlockWith::password(std::move(password))));
  QTRY(app_config::record_recent_file(db_path));

  OpenedLedger opened;
  // The integrity, balance and skew steps of finish_unlock are left out: this ledger has only just
  // been made.
  auto report = recurring::auto_enter_after_unlock(*database);
  if (report.ok()) opened.auto_entered = std::move(report).value();
  opened.database = std::move(database);
  install(std::move(opened));
  logging::info(kLogTarget, "New database initialized and unlocked");
  return ok();
}

Result<void> unlock_database(state::Migration& migration, const Install& install, std::string password) {
  std::lock_guard open_lock(open_paths_mutex());
  auto [database, path] =
      QTRY(open_existing(UnlockWith::password(password), "Unlocking existing database", migration));
  std::optional<fs::path> retained;
  // Having no file key marks the ledger as plaintext. The conversion takes the database over and
  // returns an open one in its place, either the same or reopened.
  if (!database->has_file_key()) {
    database = QTRY(convert_if_plaintext(std::move(database), path, password, migration, retained));
  }
  QTRY(finish_unlock(std::move(database), path, install));
  // Runs only after a successful unlock, so a ledger that fails its integrity check keeps the
  // files beside it.
  tidy_beside_ledger(path, retained);
  return ok();
}

Result<void> unlock_with_recovery_key(state::Migration& migration, const Install& install, std::string recovery_key) {
  std::lock_guard open_lock(open_paths_mutex());
  // No conversion step follows, since open_database refuses a recovery key for a plaintext ledger.
  auto [database, path] = QTRY(open_existing(UnlockWith::recovery_key(std::move(recovery_key)),
                                             "Unlocking existing database with a recovery key", migration));
  // Only this unlock allows a new password without the old one.
  database->set_opened_with_recovery_key(true);
  // The flag has to be set before this call, which gives the database away to the install
  // callback.
  QTRY(finish_unlock(std::move(database), path, install));
  tidy_beside_ledger(path, std::nullopt);
  return ok();
}

Result<void> set_db_path(const state::Migration& migration, bool ledger_is_open, const std::string& new_path) {
  QTRY(migration.check_guard());
  // Changing the path under an open ledger would leave the configuration naming a different file
  // from the one in use.
  if (ledger_is_open) return AppError::validation("Lock the database before changing the path");
  const fs::path path = QTRY(absolute_path(new_path));
  // The file need not exist: the path may be meant for a ledger still to be created.
  QTRY(app_config::set_config_db_path(path));
  logging::info(kLogTarget, "DB path configured path={}", path);
  return ok();
}

Result<void> open_db_file(const state::Migration& migration, const std::function<void()>& close_open_ledger,
                          const std::string& path_text) {
  QTRY(migration.check_guard());
  const fs::path path = QTRY(absolute_path(path_text));
  if (!entry_exists(path)) return AppError::not_found(fmt::format("No file at {}", db::path_to_string(path)));
  std::string ext = path.extension().string();
  // The unsigned char parameter matters because tolower is undefined for negative values. An
  // extension of ".ZIP" becomes ".zip" and is caught below.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".zip") {
    return AppError::validation(fmt::format(
        "{} is a backup archive. Extract it first, then open the .db file from inside it.", db::path_to_string(path)));
  }
  // Every check on the path comes before this, so a refused path leaves the current ledger open.
  close_open_ledger();
  QTRY(app_config::set_config_db_path(path));
  logging::info(kLogTarget, "Switched active DB path path={}", path);
  return ok();
}

// Answers false whenever it cannot tell: no key file, a failed lookup or an unreadable header.
bool ledger_is_encrypted(const fs::path& ledger_path) {
  std::error_code ec;
  if (!fs::exists(db_envelope::key_file_path(ledger_path), ec) || ec) return false;
  auto header = db_envelope::read_header(ledger_path);
  if (!header.ok()) return false;
  // Without this test a header cut short could match as a prefix, and an empty one would compare
  // equal to the plaintext header.
  if (header->size() < db::kPlaintextHeader.size()) return true;
  return !std::equal(header->begin(), header->end(), db::kPlaintextHeader.begin(),
                     [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

}  // namespace quillora::services::ledger_open
