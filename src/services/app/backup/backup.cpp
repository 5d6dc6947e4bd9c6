/*
 * Copies a ledger into a stamped ZIP archive in its backup folder, and looks after that folder by
 * listing, pruning and clearing what interrupted runs left. Every backup goes through
 * write_backup_locked: a staging copy of the database is made, packed with its key bytes if the
 * ledger is encrypted, written under a temporary name and renamed into place. Callers must hold
 * the ledger's own mutex for that, because the choice of stamp and the clean-up assume no other
 * backup of the same ledger is running. The unlock path adds the daily limit and retention, and
 * logs its failures instead of returning them.
 */
#include "services/app/backup/backup.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "db/access.h"
#include "db/settings.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "platform/text.h"
#include "services/app/app_config/app_config.h"
#include "services/app/backup/zip_writer.h"
#include "services/ledger_secrets/db_envelope/key_file.h"

namespace quillora::services::backup {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// File times use their own clock, so they are converted to system time before being formatted as
// local time. list_backups sorts by this text.
std::string format_modified(fs::file_time_type t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  return platform::local_date_time(std::chrono::time_point_cast<system_clock::duration>(sys));
}

AppError io_error(const std::error_code& ec) { return AppError::io(ec); }

// not_a_directory counts as missing too: when a parent in the path is a plain file, nothing can
// exist below it.
bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The mutex of invariant (3), one per ledger path for the program's run.
std::mutex& ledger_backup_mutex(const fs::path& ledger) {
  static std::mutex map_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::error_code ec;
  // Resolves links and ".." so that two spellings of one ledger share a mutex; "/a/../b/x.db" and
  // "/b/x.db" give the same key. If that fails, only the text is normalised.
  fs::path key = fs::weakly_canonical(ledger, ec);
  if (ec) key = ledger.lexically_normal();
  // Guards the map only for the lookup. Entries are never erased, so the returned reference stays
  // valid after this lock is released and the caller can then wait on the ledger's own mutex.
  std::lock_guard guard(map_mutex);
  auto& slot = mutexes[key.native()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// One instant in two forms: the broken-down time dates the ZIP entries and the text goes into the
// file names, so the two agree.
struct Stamp {
  std::tm local{};
  std::string text;  // "%Y%m%d-%H%M%S"
};

// The start instant, moved on to the next second while an archive already
// carries the stamp (caller holds the ledger's backup mutex).
Stamp take_stamp(const fs::path& folder, const std::string& stem) {
  for (;;) {
    // Cut to whole seconds, the precision of the stamp.
    const std::time_t now = system_clock::to_time_t(system_clock::now());
    const system_clock::time_point at = system_clock::from_time_t(now);
    Stamp s{platform::local_time(at), platform::local_file_stamp(at)};
    std::error_code ec;
    if (!fs::exists(folder / (stem + "-" + s.text + ".zip"), ec)) return s;
    // Sleeps just past the start of the next second and reads the clock again. If the stamp ending
    // in 120000 is taken at 12:00:00.300, the loop wakes at about 12:00:01.005 and tries 120001;
    // the 5 ms keep it from waking on the boundary itself.
    std::this_thread::sleep_until(system_clock::from_time_t(now + 1) + std::chrono::milliseconds(5));
  }
}

// The key file's bytes re-bound to the staging copy, for an encrypted ledger;
// none for a plaintext one.
Result<std::optional<db_envelope::KeyEnvelope>> archive_key_bytes(const db::Database& db, const fs::path& staging) {
  if (!db.has_file_key()) return std::optional<db_envelope::KeyEnvelope>();
  const fs::path key_file = db_envelope::key_file_path(db.path());
  std::error_code ec;
  // Checked before the archive is begun: without its key file an encrypted copy could not be
  // opened. A failed check is treated like a missing file.
  if (!fs::exists(key_file, ec) || ec) {
    return AppError::message(fmt::format(
        "The key file {} is not beside this ledger, so a backup taken now could never be opened. Nothing has "
        "been backed up. An encrypted Quillora ledger is TWO files: the database and that key file. Put it "
        "back, then try again.",
        db::path_to_string(key_file)));
  }
  auto header = QTRY(db_envelope::read_header(staging));
  if (header.size() < db_envelope::kBindingSize) {
    return AppError::internal(fmt::format("backup {} has no readable header", db::path_to_string(staging)));
  }
  // The leading bytes of the copy's header are its binding. They are read from the staging copy,
  // not from the live ledger, so that the key bytes belong to the database packed next to them.
  db_envelope::Binding binding{};
  std::copy_n(header.begin(), binding.size(), binding.begin());
  return std::optional(QTRY(db_envelope::key_file_bytes_bound_to(key_file, binding)));
}

// The staging copy, and the key bytes beside it, as the entries of the
// archive being written to `out`.
Result<void> write_archive(platform::File& out, const fs::path& staging, const std::string& entry_name,
                           const std::optional<db_envelope::KeyEnvelope>& key_bytes, const Stamp& stamp,
                           const WriteOptions& options) {
  std::error_code ec;
  // The size is needed before any data is written, both for begin_entry and to choose the ZIP64
  // form.
  const uint64_t size = fs::file_size(staging, ec);
  if (ec) return io_error(ec);
  ZipEntryOptions entry;
  entry.modified = to_dos_time(stamp.local);
  // A size equal to the threshold already takes the ZIP64 form. The same options serve the key
  // entry below, so that entry follows the database's choice whatever its own size.
  entry.zip64 = size >= options.zip64_threshold;

  ZipWriter zip(out.fd());
  QTRY(zip.begin_entry(entry_name, size, entry));
  {
    platform::File in = platform::File::read_only(staging, ec);
    if (ec) return io_error(ec);
    std::array<unsigned char, ZipWriter::kBufferSize> buf;
    // A read of zero bytes ends the loop both at the end of the file and on an error; the check
    // after the loop tells them apart, so a failed read is not taken for a complete copy.
    while (const size_t n = in.read(buf, ec)) {
      QTRY(zip.write(std::span<const unsigned char>(buf.data(), n)));
    }
    if (ec) return io_error(ec);
    ec = in.close();
    if (ec) return io_error(ec);
  }
  QTRY(zip.end_entry());
  if (key_bytes) {
    // Named after the database entry with ".keyenv" added, so extracting the archive puts the two
    // files side by side.
    QTRY(zip.begin_entry(entry_name + ".keyenv", key_bytes->size(), entry));
    QTRY(zip.write(*key_bytes));
    QTRY(zip.end_entry());
  }
  // Comes after the last entry, since a ZIP archive ends with the directory of its entries.
  return zip.finish();
}

// The archive written whole beside its final name, flushed and renamed into
// place (invariant (1)). The folder is flushed too, but one that will not
// flush leaves the backup in place and is not reported.
Result<void> publish_archive(const db::Database& db, const fs::path& staging, const fs::path& archive,
                             const std::string& entry_name, const Stamp& stamp, const WriteOptions& options) {
  // Appends to the file name, giving "x.zip.tmp"; operator/ would have made a path below the
  // archive.
  fs::path temp_archive = archive;
  temp_archive += ".tmp";
  // Obtained before the archive is opened, so a missing key file stops the backup with its own
  // message and no archive is written.
  auto key_bytes = archive_key_bytes(db, staging);
  if (!key_bytes) {
    remove_leftovers({staging, temp_archive}, "unfinished backup");
    return std::move(key_bytes).error();
  }
  // The write callback can return only an error_code, so the full error is carried out through
  // this variable and the io_error code merely makes the writer stop.
  std::optional<AppError> archive_error;
  const platform::DurableWrite written = platform::write_file_durably(
      archive,
      [&](platform::File& out) -> std::error_code {
        auto zipped = write_archive(out, staging, entry_name, *key_bytes, stamp, options);
        if (zipped) return {};
        archive_error = std::move(zipped).error();
        return std::make_error_code(std::errc::io_error);  // stands for archive_error
      },
      platform::kOwnerOnlyFileMode, app_config::kRenameRetryDelay);
  // Without archive_error the fault arose in the durable writer itself rather than in the packing,
  // and its own code is reported.
  if (written.step == platform::DurableStep::kWrite) {
    remove_leftovers({staging, temp_archive}, "unfinished backup");
    return archive_error ? std::move(*archive_error) : io_error(written.error);
  }
  // The finished archive is discarded as well, since it never got its final name. The staging copy
  // is deleted on each failure here; after success that is left to write_backup_locked.
  if (written.step == platform::DurableStep::kRename) {
    remove_leftovers({staging, temp_archive}, "unpublished backup");
    return AppError::internal(
        fmt::format("backup rename to {}: {}", db::path_to_string(archive), written.error.message()));
  }
  return {};
}

// A finished backup of this ledger that retention may delete. The kind decides whether a key file
// beside it has to go too.
struct Candidate {
  fs::path path;
  fs::file_time_type modified;
  BackupKind kind;
};

// A file from an unfinished backup, or a sidecar without its database. The kind is used only as
// wording in the log, and refers to one of the constants below.
struct Leftover {
  fs::path path;
  std::string_view kind;
};

constexpr std::string_view kOrphanedSidecar = "orphaned backup sidecar";
constexpr std::string_view kPartialBackup = "partial backup";

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// A backup of this ledger itself: its stem, "-" and the stamp, nothing in
// between. is_backup_of alone also accepts the backups of a ledger whose stem
// merely begins with this one's ("home-old" beside "home"), which must count
// neither towards this ledger's retention nor towards its 24-hour rule.
bool is_own_backup(std::string_view name, const std::string& stem) {
  const auto split = split_backup_name(name);
  if (!split || !is_backup_of(name, stem)) return false;
  const std::string_view base = split->first;
  // The 16 characters cut off are "-" and the 15 of the stamp: eight digits, "-" and six digits.
  // For the ledger "home", a base of "home-old-" plus stamp leaves "home-old" and is rejected,
  // while "Home-" plus stamp leaves "Home" and matches, as case is ignored.
  return platform::to_lower(base.substr(0, base.size() - 16)) == platform::to_lower(stem);
}

// Sorts one folder entry into candidates, leftovers or neither.
void classify_entry(const fs::path& folder, const std::string& name, const std::string& stem,
                    fs::file_time_type modified, const std::string& ledger_name_lower, std::vector<Candidate>& candidates,
                    std::vector<Leftover>& leftovers) {
  const std::string lower = platform::to_lower(name);
  // The length of the SQLite companion suffix, 8 for "-journal" and 4 for "-wal" or "-shm"; zero
  // means the name has none.
  size_t ending = 0;
  if (ends_with(lower, "-journal")) {
    ending = 8;
  } else if (ends_with(lower, "-wal") || ends_with(lower, "-shm")) {
    ending = 4;
  }
  if (ending != 0) {
    const std::string_view base = std::string_view(lower).substr(0, lower.size() - ending);
    // The open ledger may itself carry a stamped name, such as a backup extracted and then used.
    // Its own journal files must never be listed for removal.
    if (base != ledger_name_lower && base.size() >= 3) {
      // A companion of a staging copy. From "home-<stamp>.db.tmp-journal" the suffix takes 8
      // characters and ".db.tmp" another 7, leaving the stamped name to be tested.
      if (ends_with(base, ".db.tmp") && has_backup_stamp(base.substr(0, base.size() - 7))) {
        leftovers.push_back({folder / name, kOrphanedSidecar});
        return;
      }
      if (ends_with(base, ".db") && has_backup_stamp(base.substr(0, base.size() - 3))) {
        // The companion's own database, under the name's own letter case.
        const fs::path db_file = folder / name.substr(0, name.size() - ending);
        std::error_code ec;
        const bool present = fs::exists(db_file, ec);
        // Listed only when the database is known to be gone. A write-ahead log beside an existing
        // database can hold committed data, so it stays, and it also stays when the check fails.
        if (!ec && !present) {
          leftovers.push_back({folder / name, kOrphanedSidecar});
          return;
        }
      }
    }
  }
  // A name that reads as a finished backup stops here either way: it becomes a candidate if it is
  // this ledger's own, and is otherwise left alone.
  if (auto split = split_backup_name(name)) {
    if (is_own_backup(name, stem)) candidates.push_back({folder / name, modified, split->second});
    return;
  }
  // An unfinished file is a backup name with ".tmp" after it, so the last four characters are
  // removed and the rest tested. A ".tmp" file with any other name is not touched.
  if (name.size() >= 4 && ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".tmp" &&
      split_backup_name(std::string_view(name).substr(0, name.size() - 4))) {
    leftovers.push_back({folder / name, kPartialBackup});
  }
}

// Only collects; deleting is up to the caller. Any error fails the whole scan, so that retention
// is not applied to a partial list.
Result<void> scan_folder(const fs::path& folder, const std::string& stem, const std::string& ledger_name_lower,
                         std::vector<Candidate>& candidates, std::vector<Leftover>& leftovers) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return io_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return io_error(ec);
    const std::string name = it->path().filename().native();
    // A wide filter on the ledger's name that also lets temporary files and companions through;
    // classify_entry applies the stricter tests.
    if (!platform::is_valid_utf8(name) || !is_backup_of(name, stem)) continue;
    const auto modified = it->last_write_time(ec);
    if (ec) return io_error(ec);
    classify_entry(folder, name, stem, modified, ledger_name_lower, candidates, leftovers);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // check runs and the error has to be caught here.
  if (ec) return io_error(ec);
  return {};
}

// The 24-hour rule: true when this ledger's newest backup in the folder is
// younger than a day (and not in the future).
bool recent_backup_exists(const fs::path& folder, const std::string& stem) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be listed counts as having no recent backup, so a backup is attempted
  // rather than skipped.
  if (ec) return false;
  std::optional<fs::file_time_type> newest;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!platform::is_valid_utf8(name) || !is_own_backup(name, stem)) continue;
    std::error_code time_ec;
    const auto t = it->last_write_time(time_ec);
    if (time_ec) continue;
    if (!newest || t > *newest) newest = t;
  }
  if (!newest) return false;
  const auto now = fs::file_time_type::clock::now();
  // A backup dated ahead by a wrong clock does not count; otherwise it would hold off automatic
  // backups until that date had passed.
  if (*newest > now) return false;
  // Strictly younger: a backup exactly as old as the interval no longer holds back the next one.
  return now - *newest < std::chrono::seconds(kAutoBackupIntervalSeconds);
}

// The caller holds the ledger's backup mutex, which keeps the chosen stamp free until the archive
// has its final name. Staging copy and archive lie in the same folder, and each failure before
// publishing removes what was made so far.
Result<BackupInfo> write_backup_locked(const db::Database& db, const fs::path& folder, const WriteOptions& options) {
  std::error_code ec = platform::create_owner_only_folders(folder);
  if (ec) return io_error(ec);

  const std::string stem = backup_stem(db.path());
  const Stamp stamp = take_stamp(folder, stem);
  const std::string base = stem + "-" + stamp.text;
  const std::string archive_name = base + ".zip";
  const std::string entry_name = base + ".db";
  const fs::path archive = folder / archive_name;
  const fs::path temp_archive = folder / (archive_name + ".tmp");
  const fs::path staging = folder / (entry_name + ".tmp");

  // take_stamp looks only for a finished ".zip", so temporary files with this stamp may remain
  // from an earlier run. Their absence is the usual case, and errors are ignored.
  fs::remove(staging, ec);
  fs::remove(temp_archive, ec);

  // The connection is used only for the copy. Packing works from the staging file, so it needs no
  // connection while a large ledger is being zipped.
  auto copied = db::with_conn(db, [&](db::Connection& c) { return db::copy_database_to(staging, db, c); });
  if (!copied) {
    remove_leftovers({staging}, "partial backup");
    return std::move(copied).error();
  }

  QTRY(publish_archive(db, staging, archive, entry_name, stamp, options));
  remove_leftovers({staging}, "spent staging copy");

  const uint64_t size = fs::file_size(archive, ec);
  if (ec) return io_error(ec);
  const auto modified = fs::last_write_time(archive, ec);
  if (ec) return io_error(ec);
  logging::info(kLogTarget, "Backup created path={} size={}", archive, size);
  return BackupInfo{archive_name, db::path_to_string(archive), size, format_modified(modified)};
}

void prune(std::vector<Candidate> candidates, size_t keep, const fs::path& fresh) {
  // With no more candidates than are to be kept, nothing is deleted.
  if (candidates.size() <= keep) return;
  // Newest first, so the entries to delete are those from index keep onwards: with 16 candidates
  // and keep at 14, the two at 14 and 15. keep has to be at least 1 for the fresh backup, moved to
  // index 0 below, to survive.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
  // The backup just made is kept whatever the others' times say: one dated
  // in the future by a wrong clock would otherwise push it out at once.
  std::stable_partition(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.path == fresh; });
  for (size_t i = keep; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    std::error_code ec;
    if (!fs::remove(c.path, ec) || ec) {
      // remove returns false without an error when the file is already gone; a code is filled in
      // so that the warning states a cause.
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      logging::warn(kLogTarget, "Failed to delete old backup path={} error={}", c.path, ec);
      // Also skips the key file, so a plain copy that could not be deleted does not lose the key
      // it needs.
      continue;
    }
    logging::info(kLogTarget, "Pruned old backup path={}", c.path);
    // Only a plain copy has its key in a separate file; an archive carries the key bytes inside
    // and is gone with them.
    if (c.kind != BackupKind::kPlainCopy) continue;
    const fs::path key_file = db_envelope::key_file_path(c.path);
    const bool present = fs::exists(key_file, ec);
    if (ec || !present) continue;
    if (!fs::remove(key_file, ec) || ec) {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      logging::warn(kLogTarget, "Failed to delete retired backup's key file path={} error={}", key_file, ec);
    }
  }
}

// The scan has just seen these files, so one that has vanished is logged as a failure, unlike in
// remove_leftovers, where a missing file is expected.
void remove_found_leftovers(const std::vector<Leftover>& leftovers) {
  for (const Leftover& l : leftovers) {
    std::error_code ec;
    if (fs::remove(l.path, ec) && !ec) {
      logging::info(kLogTarget, "Removed {} path={}", logging::kind(l.kind), l.path);
    } else {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      logging::warn(kLogTarget, "Failed to remove {} path={} error={}", logging::kind(l.kind), l.path, ec);
    }
  }
}

// Backups written before they were made owner-only are narrowed when their
// ledger opens; so is the default folder, which the program made. A folder
// the user chose keeps its mode.
void restrict_backups_to_owner(const db::Database& db) {
  const fs::path folder = resolve_backup_dir(db);
  const std::string stem = backup_stem(db.path());
  if (db.path().has_parent_path() && folder == db.path().parent_path() / kDefaultFolderName) {
    platform::restrict_to_owner(folder);
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An unreadable folder, or an error part-way, ends the loop quietly; the narrowing does not stop
  // the unlock or the backup after it.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!platform::is_valid_utf8(name) || !is_own_backup(name, stem)) continue;
    platform::restrict_to_owner(it->path());
    const fs::path key_file = db_envelope::key_file_path(it->path());
    platform::restrict_to_owner(key_file);
  }
}

// Each failure is logged and ends the run. Pruning comes only after a new backup has succeeded, so
// a ledger whose backups keep failing does not lose its old ones.
void auto_backup(const db::Database& db, const WriteOptions& options) {
  auto config = app_config::load_config();
  if (!config) {
    logging::warn(kLogTarget, "Auto-backup: failed to load config error={}", config.error());
    return;
  }
  if (!config->auto_backup()) return;

  const fs::path folder = resolve_backup_dir(db);
  const std::string stem = backup_stem(db.path());
  std::error_code ec = platform::create_owner_only_folders(folder);
  if (ec) {
    logging::warn(kLogTarget, "Auto-backup: cannot create dir path={} error={}", folder, ec);
    return;
  }

  // Taken before the age check, so a second caller that waited here finds the first one's new
  // backup and stops instead of making another.
  std::lock_guard serial(ledger_backup_mutex(db.path()));
  if (recent_backup_exists(folder, stem)) return;

  // The locked form is required: write_backup would lock the same non-recursive mutex again.
  auto info = write_backup_locked(db, folder, options);
  if (!info) {
    logging::warn(kLogTarget, "Auto-backup failed error={}", info.error());
    return;
  }
  logging::info(kLogTarget, "Auto-backup created on unlock file={}", fs::path(info->file_name));

  // retention is at least 1, so the cast cannot turn a negative number into a huge one.
  const auto keep = static_cast<size_t>(config->retention());
  const std::string ledger_name_lower = platform::to_lower(db::path_to_string(db.path().filename()));
  std::vector<Candidate> candidates;
  std::vector<Leftover> leftovers;
  if (auto scanned = scan_folder(folder, stem, ledger_name_lower, candidates, leftovers); !scanned) {
    logging::warn(kLogTarget, "Auto-backup: purge failed error={}", scanned.error());
    return;
  }
  // A recently opened ledger whose name reads as a plain copy (a backup
  // extracted where it lies) is the user's ledger, not a backup: never pruned.
  std::erase_if(candidates, [&](const Candidate& c) {
    return std::any_of(config->recent_files.begin(), config->recent_files.end(), [&](const auto& recent) {
      std::error_code same_ec;
      // equivalent also recognises the same file under another path, such as through a link. An
      // error there counts as no match, leaving the text comparison to decide.
      return recent.path == db::path_to_string(c.path) || (fs::equivalent(recent.path, c.path, same_ec) && !same_ec);
    });
  });
  remove_found_leftovers(leftovers);
  // Built from folder and file name just as classify_entry builds its candidates, so that prune
  // can find the fresh backup by comparing paths.
  prune(std::move(candidates), keep, folder / info->file_name);
}

// What a backup killed part-way left in the folder: its staging copy, that copy's
// journal and its unfinished archive. Called with the ledger's backup lock held, so no
// backup of this ledger is under way.
void sweep_leftovers(const db::Database& db, const fs::path& folder) {
  const std::string stem = backup_stem(db.path());
  const std::string ledger_name_lower = platform::to_lower(db::path_to_string(db.path().filename()));
  // Filled by the scan but not used: a backup made by hand clears leftovers and does not prune.
  std::vector<Candidate> candidates;
  std::vector<Leftover> leftovers;
  if (auto scanned = scan_folder(folder, stem, ledger_name_lower, candidates, leftovers); !scanned) {
    logging::warn(kLogTarget, "Backup: could not look for leftovers error={}", scanned.error());
    return;
  }
  remove_found_leftovers(leftovers);
}

}  // namespace

// The folder comes from a setting inside the ledger, not from backupDir in the config file. A
// setting that is unset, unreadable or relative leads to the default folder beside the ledger.
fs::path resolve_backup_dir(const db::Database& db) {
  auto setting = db::with_conn(db, [](db::Connection& c) {
    return db::read_nonempty_setting(c, db::setting_keys::kBackupDir);
  });
  if (setting && setting->has_value()) {
    fs::path chosen(**setting);
    // Only absolute folders are ever stored; anything else is not trusted.
    if (chosen.is_absolute()) return chosen;
  }
  if (db.path().has_parent_path()) return db.path().parent_path() / kDefaultFolderName;
  // A ledger path with no folder part is relative to the working directory, so the default is
  // placed there; if even that is unknown, the bare folder name is returned.
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return fs::path(kDefaultFolderName);
  return cwd / kDefaultFolderName;
}

// Adds only the lock. It neither prunes nor looks for leftovers.
Result<BackupInfo> write_backup(const db::Database& db, const fs::path& folder, const WriteOptions& options) {
  std::lock_guard serial(ledger_backup_mutex(db.path()));
  return write_backup_locked(db, folder, options);
}

// Usable on paths that may never have been created: a missing file is no fault, and one that
// cannot be removed is logged without stopping the rest.
void remove_leftovers(const std::vector<fs::path>& paths, std::string_view kind) {
  for (const fs::path& p : paths) {
    std::error_code ec;
    fs::remove(p, ec);
    if (ec && !is_not_found(ec)) {
      logging::warn(kLogTarget, "Failed to remove {} path={} error={}", logging::kind(kind), p, ec);
    }
  }
}

Result<void> set_backup_dir(db::LazyDatabase ledger, const std::string& dir) {
  const std::string trimmed(platform::trim_white_space(dir));
  const fs::path folder(trimmed);
  if (trimmed.empty() || !folder.is_absolute()) return AppError::validation("Directory must be absolute");
  // The folder is created before the setting is written, so a folder that cannot be made is not
  // stored. The trimmed text is what is saved.
  if (std::error_code ec = platform::create_owner_only_folders(folder)) return io_error(ec);
  return ledger.use([&](const db::Database& db) {
    return db::with_conn_mut(db, [&](db::Connection& c) {
      return db::set_setting(c, db::setting_keys::kBackupDir, trimmed);
    });
  });
}

Result<BackupInfo> create_backup(const db::Database& db) {
  const fs::path folder = resolve_backup_dir(db);
  std::lock_guard serial(ledger_backup_mutex(db.path()));
  auto info = write_backup_locked(db, folder, WriteOptions{});
  // Runs after a failed backup too, still under the lock, and has no effect on the result
  // returned.
  sweep_leftovers(db, folder);
  return info;
}

Result<void> auto_backup_on_unlock(db::LazyDatabase ledger) {
  (void)ledger.use([&](const db::Database& db) -> Result<void> {
    // Runs before auto_backup, so older backups are narrowed even when automatic backup is off or
    // today's is already made.
    restrict_backups_to_owner(db);
    auto_backup(db, WriteOptions{});
    return {};
  });
  // Reports success whatever happened, including a ledger that could not be used, so the unlock
  // does not fail over a backup.
  return {};
}

Result<std::vector<BackupInfo>> list_backups(const db::Database& db) {
  const fs::path folder = resolve_backup_dir(db);
  const std::string stem = backup_stem(db.path());
  std::vector<BackupInfo> out;
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  // A folder that is absent or cannot be examined gives an empty list, as before the first backup;
  // one that exists but cannot be opened is an error.
  if (ec || !fs::exists(st)) return out;
  fs::directory_iterator it(folder, ec);
  if (ec) return io_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return io_error(ec);
    const std::string name = it->path().filename().native();
    if (!platform::is_valid_utf8(name) || !belongs_to_ledger(name, stem) || !split_backup_name(name)) continue;
    const uint64_t size = it->file_size(ec);
    if (ec) return io_error(ec);
    const auto modified = it->last_write_time(ec);
    if (ec) return io_error(ec);
    out.push_back({name, db::path_to_string(it->path()), size, format_modified(modified)});
  }
  if (ec) return io_error(ec);
  // Compares formatted text, so the order is newest first only while that format runs from the
  // year down to the smaller units. Equal times keep the order in which the folder listed them.
  std::stable_sort(out.begin(), out.end(),
                   [](const BackupInfo& a, const BackupInfo& b) { return a.modified > b.modified; });
  return out;
}

}  // namespace quillora::services::backup
