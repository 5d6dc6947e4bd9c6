/*
 * Reads, checks, changes and saves the program's JSON settings, and works out from them which
 * ledger to open. Loading runs from load_config through parse_config, which parses the text, looks
 * for repeated keys and then converts the values; a ShapeError thrown during the conversion
 * becomes a Result before it leaves. Each change takes config_lock, loads the whole config, edits
 * that copy and passes it to save_config, which takes no lock itself. No config is cached between
 * calls, so each load sees the file as it stands.
 */
#include "services/app/app_config/app_config.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace quillora::services::app_config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Used only to detect repeats; config_from spells the names again, so a new field has to be added
// in both places. The order is also that of the array form, where recentFiles is element 5.
constexpr std::string_view kConfigKeys[] = {"dbPath", "backupDir", "autoBackupEnabled", "backupRetention",
                                            "autoSyncEnabled", "recentFiles"};
constexpr std::string_view kRecentKeys[] = {"path", "lastOpened"};

// ---- Reading ----------------------------------------------------------------

// A fault in the config's shape; becomes "Invalid config file: {what}".
struct ShapeError {
  std::string what;
};

// Finds a known key given twice in the config object or in a recent-file
// object; the DOM parser would silently keep the last one.
class DuplicateKeyCheck : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> duplicate;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Checks the key against the list for the innermost open object. In
  // {"recentFiles":[{"path":"a","path":"b"}]} the second "path" is refused, while two entries that
  // each have one "path" are fine, since each object has its own seen set. Returning false stops
  // the parse at the first repeat.
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    f.key = k;
    const bool known = (f.role == Role::kConfig && std::find(std::begin(kConfigKeys), std::end(kConfigKeys), k) !=
                                                       std::end(kConfigKeys)) ||
                       (f.role == Role::kRecentFile &&
                        std::find(std::begin(kRecentKeys), std::end(kRecentKeys), k) != std::end(kRecentKeys));
    if (known && !f.seen.insert(k).second) {
      duplicate = k;
      return false;
    }
    return true;
  }
  // Reached only for bad syntax, which parse_config has already ruled out with the DOM parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Role { kConfig, kRecentList, kRecentFile, kOther };
  // One open container. The stack of frames lets a key be judged by where it stands, so an unknown
  // object may repeat "path" or "dbPath" without being refused.
  struct Frame {
    Role role;
    bool is_object;
    size_t index = 0;  // elements seen, for arrays
    std::string key;   // current key, for objects
    std::set<std::string> seen;
  };

  // The role of a container about to start, from its parent.
  Role child_role() const {
    if (frames_.empty()) return Role::kConfig;
    const Frame& p = frames_.back();
    switch (p.role) {
      case Role::kConfig:
        // In the array form there is no key to go by, so the position decides: five elements
        // counted before this one means it is the sixth, recentFiles.
        return (p.is_object ? p.key == "recentFiles" : p.index == 5) ? Role::kRecentList : Role::kOther;
      case Role::kRecentList: return Role::kRecentFile;
      default: return Role::kOther;
    }
  }
  bool value() {
    if (!frames_.empty()) ++frames_.back().index;
    return true;
  }
  bool open(bool is_object) {
    const Role role = child_role();
    // Counts the new container as an element of its parent. It must come after child_role, which
    // needs the count of the elements before this one (5, not 6, for recentFiles), and before the
    // push, which would make the new frame the one counted.
    value();
    frames_.push_back({role, is_object});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
};

std::string type_name(const json& v) { return v.type_name(); }

// Null reads as unset, which is how serialize_config writes an unset field. Any other type is
// refused rather than converted.
std::optional<std::string> opt_text(const json& v, std::string_view field) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw ShapeError{fmt::format("invalid type: {}, expected a string for `{}`", type_name(v), field)};
  return v.get<std::string>();
}

std::optional<bool> opt_bool(const json& v, std::string_view field) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_boolean()) throw ShapeError{fmt::format("invalid type: {}, expected a boolean for `{}`", type_name(v), field)};
  return v.get<bool>();
}

// Accepts whole numbers in the int32_t range only: 3000000000 is out of range, and 14.0 is refused
// because the parser stores it as a float. Negative values pass here; AppConfig::retention raises
// them to 1 when read.
std::optional<int32_t> opt_i32(const json& v, std::string_view field) {
  if (v.is_null()) return std::nullopt;
  constexpr auto kMin = std::numeric_limits<int32_t>::min();
  constexpr auto kMax = std::numeric_limits<int32_t>::max();
  // Tested before is_number_integer, which is also true for unsigned values; reading a number
  // above the int64_t range as signed would wrap and could slip past the range check.
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(kMax)) throw ShapeError{fmt::format("invalid value: {}, expected i32 for `{}`", n, field)};
    return static_cast<int32_t>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    if (n < kMin || n > kMax) throw ShapeError{fmt::format("invalid value: {}, expected i32 for `{}`", n, field)};
    return static_cast<int32_t>(n);
  }
  throw ShapeError{fmt::format("invalid type: {}, expected i32 for `{}`", type_name(v), field)};
}

std::string req_text(const json& v, std::string_view field) {
  if (!v.is_string()) throw ShapeError{fmt::format("invalid type: {}, expected a string for `{}`", type_name(v), field)};
  return v.get<std::string>();
}

// Takes the entry as an object or as a two-element array. Both fields are required and, unlike the
// optional config fields, may not be null; other keys in the object are ignored.
RecentFile recent_from(const json& v) {
  if (v.is_array()) {
    if (v.size() != 2) throw ShapeError{fmt::format("invalid length {}, expected 2 elements for RecentFile", v.size())};
    return {req_text(v[0], "path"), req_text(v[1], "lastOpened")};
  }
  if (!v.is_object()) throw ShapeError{fmt::format("invalid type: {}, expected struct RecentFile", type_name(v))};
  const auto path = v.find("path");
  if (path == v.end()) throw ShapeError{"missing field `path`"};
  const auto opened = v.find("lastOpened");
  if (opened == v.end()) throw ShapeError{"missing field `lastOpened`"};
  return {req_text(*path, "path"), req_text(*opened, "lastOpened")};
}

// One malformed entry fails the whole config. No length limit is applied here; a longer list is
// cut when record_recent_file next saves.
std::vector<RecentFile> recent_list_from(const json& v) {
  if (!v.is_array()) throw ShapeError{fmt::format("invalid type: {}, expected a sequence for `recentFiles`", type_name(v))};
  std::vector<RecentFile> out;
  for (const json& e : v) out.push_back(recent_from(e));
  return out;
}

AppConfig config_from(const json& v) {
  AppConfig c;
  if (v.is_array()) {
    if (v.size() != 6) throw ShapeError{fmt::format("invalid length {}, expected 6 elements for AppConfig", v.size())};
    c.db_path = opt_text(v[0], "dbPath");
    c.backup_dir = opt_text(v[1], "backupDir");
    c.auto_backup_enabled = opt_bool(v[2], "autoBackupEnabled");
    c.backup_retention = opt_i32(v[3], "backupRetention");
    c.auto_sync_enabled = opt_bool(v[4], "autoSyncEnabled");
    c.recent_files = recent_list_from(v[5]);
    return c;
  }
  if (!v.is_object()) throw ShapeError{fmt::format("invalid type: {}, expected struct AppConfig", type_name(v))};
  // Keys that are missing leave their field unset, so {} gives the same config as having no file.
  // Here recentFiles may be left out but not be null, because recent_list_from insists on an
  // array.
  for (const auto& [key, value] : v.items()) {
    if (key == "dbPath") c.db_path = opt_text(value, key);
    else if (key == "backupDir") c.backup_dir = opt_text(value, key);
    else if (key == "autoBackupEnabled") c.auto_backup_enabled = opt_bool(value, key);
    else if (key == "backupRetention") c.backup_retention = opt_i32(value, key);
    else if (key == "autoSyncEnabled") c.auto_sync_enabled = opt_bool(value, key);
    else if (key == "recentFiles") c.recent_files = recent_list_from(value);
  }
  return c;
}

Result<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The open failure is reported through errno, with EIO standing in when errno holds zero, since
  // an error code of zero would mean success.
  if (!in) return AppError::io(std::error_code(errno ? errno : EIO, std::generic_category()));
  std::ostringstream buf;
  buf << in.rdbuf();
  // Only a real read fault counts. An empty file comes back as an empty string, which parse_config
  // then refuses as invalid JSON.
  if (in.bad()) return AppError::io(std::error_code(EIO, std::generic_category()));
  std::string text = std::move(buf).str();
  if (!platform::is_valid_utf8(text)) return AppError::io("stream did not contain valid UTF-8");
  return text;
}

// A status error, such as a folder that may not be searched, counts as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

bool absolute_text(std::string_view text) { return fs::path(text).is_absolute(); }

// Drops every entry with exactly this text, duplicates included. It changes only the copy in
// memory; the caller holds config_lock and saves.
void remove_entries(AppConfig& c, std::string_view text) {
  std::erase_if(c.recent_files, [&](const RecentFile& r) { return r.path == text; });
}

Result<fs::path> data_dir() {
  auto dir = platform::resolve_data_dir();
  if (!dir) return AppError::internal(dir.error().detail());
  return std::move(dir).value();
}

}  // namespace

// Unset gives 14; a stored 0 or -5 gives 1, so a hand-edited file cannot make pruning keep
// nothing.
int32_t AppConfig::retention() const { return std::max<int32_t>(1, backup_retention.value_or(kDefaultBackupRetention)); }

// Not recursive: the functions here that change the config take it themselves, so calling one of
// them while holding it would deadlock.
std::mutex& config_lock() {
  static std::mutex lock;
  return lock;
}

Result<fs::path> config_path() { return QTRY(data_dir()) / kConfigFileName; }

// Faults are reported in a fixed order: syntax, then repeated keys, then wrong types or lengths.
// The second pass over the text is needed because the parsed document no longer shows that a key
// was given twice.
Result<AppConfig> parse_config(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    return AppError::internal(fmt::format("Invalid config file: {}", e.what()));
  }
  DuplicateKeyCheck dups;
  // The return value is ignored because a repeat also makes it false; dups.duplicate is what
  // tells.
  json::sax_parse(text, &dups);
  if (dups.duplicate) return AppError::internal(fmt::format("Invalid config file: duplicate field `{}`", *dups.duplicate));
  try {
    return config_from(doc);
  } catch (const ShapeError& e) {
    return AppError::internal(fmt::format("Invalid config file: {}", e.what));
  }
}

Result<std::string> serialize_config(const AppConfig& c) {
  // ordered_json keeps the order in which keys are added, where plain json would sort them by
  // name.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto opt = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
  out["dbPath"] = opt(c.db_path);
  out["backupDir"] = opt(c.backup_dir);
  out["autoBackupEnabled"] = opt(c.auto_backup_enabled);
  out["backupRetention"] = opt(c.backup_retention);
  out["autoSyncEnabled"] = opt(c.auto_sync_enabled);
  nlohmann::ordered_json recent = nlohmann::ordered_json::array();
  for (const RecentFile& r : c.recent_files) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["path"] = r.path;
    e["lastOpened"] = r.last_opened;
    recent.push_back(std::move(e));
  }
  out["recentFiles"] = std::move(recent);
  try {
    // dump throws when a string is not valid UTF-8, which a path taken from the file system can
    // be.
    return out.dump(2);
  } catch (const nlohmann::ordered_json::exception& e) {
    return AppError::internal(fmt::format("Serialize config: {}", e.what()));
  }
}

// Takes no lock, so a caller that means to save what it loaded must hold config_lock before
// calling.
Result<AppConfig> load_config() {
  const fs::path path = QTRY(config_path());
  if (!present(path)) return AppConfig{};
  const std::string text = QTRY(read_whole_file(path));
  return parse_config(text);
}

// The caller holds config_lock from before its load. The text is built before the file is touched,
// so a config that cannot be serialized leaves the old file as it was.
Result<void> save_config(const AppConfig& config) {
  const fs::path dir = QTRY(data_dir());
  if (std::error_code ec = platform::create_owner_only_folders(dir)) return AppError::io(ec);
  const std::string text = QTRY(serialize_config(config));
  const fs::path target = dir / kConfigFileName;
  // A folder that will not flush leaves the saved file in place: not an error here.
  const platform::DurableWrite written = platform::write_file_durably(target, text, platform::kOwnerOnlyFileMode, kRenameRetryDelay);
  if (!written.ok()) return AppError::io(written.error);
  return {};
}

Result<void> record_recent_file(const fs::path& path) {
  const std::string text = db::path_to_string(path);
  std::scoped_lock lock(config_lock());
  AppConfig c = QTRY(load_config());
  // Removing before inserting moves a known ledger to the front instead of listing it twice: A, B,
  // C becomes C, A, B when C is opened.
  remove_entries(c, text);
  c.recent_files.insert(c.recent_files.begin(), RecentFile{text, platform::local_rfc3339(std::chrono::system_clock::now())});
  // A new path added to a full list makes eleven entries; the last, which is the oldest, is
  // dropped.
  if (c.recent_files.size() > kMaxRecentFiles) c.recent_files.resize(kMaxRecentFiles);
  return save_config(c);
}

Result<void> forget_recent_file(std::string_view path_text) {
  std::scoped_lock lock(config_lock());
  AppConfig c = QTRY(load_config());
  // Checked under the same lock as the save, so no other holder can switch dbPath to this file in
  // between. A relative dbPath is passed over here just as resolve_db_path passes over it.
  if (c.db_path && absolute_text(*c.db_path)) QTRY(refuse_removing_active_file(path_text, fs::path(*c.db_path)));
  remove_entries(c, path_text);
  return save_config(c);
}

// Stores the text without checking that the path is absolute or present; resolve_db_path ignores a
// relative one. The recent list is left alone.
Result<void> set_config_db_path(const fs::path& path) {
  std::scoped_lock lock(config_lock());
  AppConfig c = QTRY(load_config());
  c.db_path = db::path_to_string(path);
  return save_config(c);
}

Result<void> refuse_removing_active_file(std::string_view path_text, const fs::path& path) {
  if (path_text == db::path_to_string(path)) return AppError::validation(std::string(kRemoveActiveRefusal));
  return {};
}

Result<fs::path> resolve_db_path() {
  const AppConfig c = QTRY(load_config());
  // Returned without asking whether the file exists, so a configured ledger that is missing is
  // still the answer and no other ledger is opened in its place.
  if (c.db_path && absolute_text(*c.db_path)) return fs::path(*c.db_path);
  for (const RecentFile& r : c.recent_files) {
    if (absolute_text(r.path) && present(r.path)) return fs::path(r.path);
  }
  const fs::path legacy = QTRY(data_dir()) / kLegacyDbFileName;
  if (present(legacy)) return legacy;
  return default_db_path();
}

Result<fs::path> default_db_path() {
  // With an overridden data directory the Documents folder is not even looked up, so a new ledger
  // stays inside the override.
  if (!platform::data_dir_overridden()) {
    if (auto folders = platform::user_folders(); folders && folders->documents) {
      return *folders->documents / "Quillora" / kLegacyDbFileName;
    }
  }
  return QTRY(data_dir()) / kLegacyDbFileName;
}

Result<std::vector<RecentFileEntry>> list_recent_files() {
  const AppConfig c = QTRY(load_config());
  // The resolved ledger need not be in the list, for example when dbPath names another file; then
  // no entry is marked active.
  const std::string active = db::path_to_string(QTRY(resolve_db_path()));
  std::vector<RecentFileEntry> out;
  out.reserve(c.recent_files.size());
  for (const RecentFile& r : c.recent_files) {
    out.push_back({r.path, r.last_opened, present(r.path), r.path == active});
  }
  return out;
}

// With no usable dbPath, the active ledger may be one taken from the recent list, which
// forget_recent_file alone would let go. The check therefore runs against the resolved path first,
// and forget_recent_file then checks dbPath again under the lock.
Result<void> remove_recent_file(const std::string& path_text) {
  const fs::path resolved = QTRY(resolve_db_path());
  QTRY(refuse_removing_active_file(path_text, resolved));
  return forget_recent_file(path_text);
}

// Both values are saved together in one write, and a refused retention returns before the lock or
// the file is touched.
Result<void> update_auto_backup_settings(bool enabled, int32_t retention) {
  if (retention < 1) return AppError::validation(std::string(kRetentionRefusal));
  std::scoped_lock lock(config_lock());
  AppConfig c = QTRY(load_config());
  c.auto_backup_enabled = enabled;
  c.backup_retention = retention;
  return save_config(c);
}

Result<void> update_auto_sync_settings(bool enabled) {
  std::scoped_lock lock(config_lock());
  AppConfig c = QTRY(load_config());
  c.auto_sync_enabled = enabled;
  return save_config(c);
}

}  // namespace quillora::services::app_config
