#include "commands/file_io/file_io.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "logging/log.h"
#include "platform/file_grants.h"
#include "platform/files.h"
#include "platform/text.h"
#include "services/app/app_config/app_config.h"
#include "services/session/conversion/paths.h"

namespace quillora::commands::file_io {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotGranted = "Choose this file again with the file picker.";
constexpr std::string_view kTooLarge = "This file is larger than 64 MiB, so Quillora won't open it.";
constexpr std::string_view kFolderNotGranted = "Choose this folder again with the folder picker.";
constexpr std::string_view kLedgerFile = "That is the open ledger or one of its files. Choose another file.";

// What SQLite and the program put beside a database or key file.
constexpr std::array<std::string_view, 5> kSidecarSuffixes = {"", "-wal", "-shm", "-journal", ".tmp"};

bool has_prefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// True when `resolved` is `base` or one of its sidecars, or a stamped copy moved aside from it.
bool is_sidecar_of(const fs::path& resolved, const fs::path& base) {
  if (resolved.parent_path() != base.parent_path()) return false;
  const std::string name = resolved.filename().string();
  const std::string stem = base.filename().string();
  if (!has_prefix(name, stem)) return false;
  const std::string_view rest = std::string_view(name).substr(stem.size());
  for (auto s : kSidecarSuffixes) {
    if (rest == s) return true;
  }
  return has_prefix(rest, ".replaced-");
}

// The ledger, its key file, the conversion's copy, key file and marker, and the plaintext
// copies the conversion keeps (the ledger's stem + ".pre-encryption-" + a stamp).
bool is_ledger_file(const fs::path& resolved, const fs::path& ledger) {
  const auto paths = services::conversion::migration_paths(ledger);
  for (const fs::path& base : {paths.ledger_path, paths.ledger_key_file, paths.copy_path, paths.copy_key_file,
                               paths.marker_path}) {
    if (is_sidecar_of(resolved, platform::resolve_file_path(base))) return true;
  }
  const fs::path copies = platform::resolve_file_path(services::conversion::sibling_path(ledger, ".pre-encryption-"));
  return resolved.parent_path() == copies.parent_path() &&
         has_prefix(resolved.filename().string(), copies.filename().string());
}

// The ledger paths the program may open: the one it resolves to and the configured dbPath.
std::vector<fs::path> ledger_paths() {
  std::vector<fs::path> out;
  if (auto resolved = services::app_config::resolve_db_path(); resolved.ok()) out.push_back(resolved.value());
  if (auto config = services::app_config::load_config(); config.ok() && config.value().db_path) {
    out.emplace_back(*config.value().db_path);
  }
  return out;
}

Result<fs::path> checked_path(const std::string& path, platform::FileAccess access) {
  if (path.empty() || !platform::is_file_granted(path, access)) return AppError::validation(std::string(kNotGranted));
  fs::path resolved = platform::resolve_file_path(path);
  QTRY(refuse_ledger_file(resolved));
  return resolved;
}

AppError io_error(const std::error_code& ec) { return AppError::io(ec); }

}  // namespace

Result<void> refuse_ledger_file(const fs::path& resolved) {
  for (const fs::path& ledger : ledger_paths()) {
    if (is_ledger_file(resolved, ledger)) return AppError::validation(std::string(kLedgerFile));
  }
  return {};
}

Result<void> check_page_ledger_path(const std::string& path) {
  const std::string_view text = platform::trim_ascii(path);
  if (!platform::page_names_paths() || text.empty()) return {};
  const fs::path given(text);
  if (!given.is_absolute()) return {};  // the command refuses it with its own sentence
  if (platform::is_path_chosen(given)) return {};
  const fs::path resolved = platform::resolve_file_path(given);
  if (auto home = services::app_config::default_db_path(); home.ok() && platform::resolve_file_path(*home) == resolved) {
    return {};
  }
  if (auto config = services::app_config::load_config(); config.ok()) {
    for (const auto& recent : config->recent_files) {
      if (platform::resolve_file_path(recent.path) == resolved) return {};
    }
  }
  return AppError::validation(std::string(kNotGranted));
}

Result<void> check_page_backup_dir(const std::string& dir) {
  const std::string_view text = platform::trim_white_space(dir);
  if (!platform::page_names_paths() || text.empty()) return {};
  const fs::path given(text);
  if (!given.is_absolute()) return {};  // the command refuses it with its own sentence
  if (platform::is_file_granted(given, platform::FileAccess::kWrite)) return {};
  if (auto ledger = services::app_config::resolve_db_path(); ledger.ok()) {
    const fs::path beside = ledger->parent_path() / "backups";
    if (platform::resolve_file_path(beside) == platform::resolve_file_path(given)) return {};
  }
  return AppError::validation(std::string(kFolderNotGranted));
}

Result<std::vector<std::uint8_t>> read_file_bytes(std::string path) {
  const fs::path file = QTRY(checked_path(path, platform::FileAccess::kRead));
  std::error_code ec;
  if (fs::is_directory(file, ec)) return io_error(std::make_error_code(std::errc::is_a_directory));
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return io_error(ec);
  if (size > kMaxReadBytes) return AppError::validation(std::string(kTooLarge));

  std::ifstream in(file, std::ios::binary);
  if (!in) return io_error(std::error_code(errno ? errno : EIO, std::generic_category()));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return io_error(std::make_error_code(std::errc::io_error));
  // The file may have grown after the size check.
  if (bytes.size() > kMaxReadBytes) return AppError::validation(std::string(kTooLarge));
  return bytes;
}

Result<fs::path> checked_export_path(const std::string& path) {
  return checked_path(path, platform::FileAccess::kWrite);
}

namespace {

Result<void> write_checked(const fs::path& target, const platform::FileFiller& fill, mode_t mode) {
  std::error_code ec;
  if (fs::is_directory(target, ec)) return io_error(std::make_error_code(std::errc::is_a_directory));

  // The bytes land only in the chosen file: the ".tmp" sibling is created afresh, never
  // opened through a link or a second name that stands at that name.
  const platform::DurableWrite written = platform::write_file_durably(target, fill, mode);
  if (!written.ok()) return io_error(written.error);
  if (written.folder) logging::warn(kLogTarget, "export folder not flushed: {}", AppError::io(written.folder));
  return {};
}

}  // namespace

Result<void> write_export_bytes(const fs::path& target, std::string_view bytes, mode_t mode) {
  return write_checked(target, [bytes](platform::File& file) { return file.write_all(bytes); }, mode);
}

Result<void> write_export_stream(const fs::path& target,
                                 const std::function<Result<void>(const ExportWriter& write)>& fill, mode_t mode) {
  // The filler answers the system's error codes only: anything else that
  // stops it is kept here and answered in place of the code that stopped it.
  std::optional<AppError> stopped;
  auto written = write_checked(
      target,
      [&](platform::File& file) -> std::error_code {
        std::error_code write_failed;
        const ExportWriter write = [&](std::string_view bytes) -> Result<void> {
          write_failed = file.write_all(bytes);
          if (write_failed) return io_error(write_failed);
          return {};
        };
        auto done = fill(write);
        if (done.ok()) return {};
        if (write_failed) return write_failed;
        stopped = done.error();
        return std::make_error_code(std::errc::operation_canceled);
      },
      mode);
  if (stopped) return *stopped;
  return written;
}

Result<void> write_export_file(std::string path, std::string content) {
  logging::info(kLogTarget, "write_export_file path={}", fs::path(path));
  const fs::path target = QTRY(checked_path(path, platform::FileAccess::kWrite));
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  return write_checked(
      target,
      [&content](platform::File& file) {
        std::error_code ec = file.write_all(kBom);
        return ec ? ec : file.write_all(content);
      },
      0666);
}

}  // namespace quillora::commands::file_io
