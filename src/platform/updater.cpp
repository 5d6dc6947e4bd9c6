/*
 * Handles the updater calls from the first question about a newer version to the replaced program
 * file. A check stores what it finds under a numeric id, and the later calls name the release by
 * that id, so a check has to come first. Downloads pass through one function that returns bytes
 * after their signature has verified, and both install routes end in the same file replacement and
 * optional restart. The id counter and the two maps are shared between calls and touched under the
 * mutex, while network and disk work run on copies or moved-out data.
 */
#include "platform/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/application_context.h"
#include "platform/build_target.h"
#include "platform/files.h"
#include "platform/https_client.h"
#include "platform/plugin_host.h"
#include "platform/updater_signature.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "quillora_lib::platform::updater";
// A manifest is a small JSON document.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
// Applies to the manifest request; the download sets its own timeout of 0.
constexpr std::chrono::seconds kCheckTimeout{30};

// The type tests come before the access because `get<std::string>()` throws on another type and
// the const `operator[]` needs the key to exist. A missing key, a wrong type and unparsable JSON
// thus all give an empty string, which check() treats as absent.
std::string text_field(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Same tests as text_field(), but absence becomes JSON null, so the page can tell a missing text
// from an empty one.
nlohmann::json optional_text(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key] : nlohmann::json();
}

// Accepts JSON integers alone: 3 gives an id, while "3", 3.0 and a missing key give nullopt
// instead of an exception.
std::optional<std::int64_t> id_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_number_integer()) return std::nullopt;
  return args[key].get<std::int64_t>();
}

// The platform's entry: under "platforms", else at the top level.
const nlohmann::json* platform_entry(const nlohmann::json& manifest, const std::string& key) {
  // The pointer returned points into `manifest`, which must outlive it. A "platforms" object
  // without this key does not end the search; the top level is tried next.
  if (manifest.contains("platforms") && manifest["platforms"].is_object() && manifest["platforms"].contains(key)) {
    return &manifest["platforms"][key];
  }
  if (manifest.contains(key) && manifest[key].is_object()) return &manifest[key];
  return nullptr;
}

// `err` is an errno value. For example, "rename" with EACCES ends in "(rename: Permission
// denied)".
AppError os_error(std::string_view what, int err) {
  return AppError::message(fmt::format("Could not install the update beside the program ({}: {}).", what,
                                       std::generic_category().message(err)));
}

}  // namespace

std::string update_platform_key() { return fmt::format("{}-{}", kOsName, kArchName); }

UpdaterOptions updater_options(const ApplicationContext& ctx, std::function<Result<void>()> restart) {
  UpdaterOptions o;
  // Just the first configured endpoint is used. With none the string stays empty, and check() then
  // answers null without a request.
  o.endpoint = ctx.updater.endpoints.empty() ? std::string() : ctx.updater.endpoints.front();
  const char* key = std::getenv(kUpdaterPubkeyEnvVar);
  // A variable that is set but empty counts as unset, so it cannot blank out the configured key.
  o.pubkey = key && *key ? key : ctx.updater.pubkey;
  o.current_version = ctx.version;
  std::error_code ec;
  // Read while the options are built, before an install: once the file has been renamed over, this
  // link no longer gives the plain path. On failure the path stays empty, which install_bytes()
  // reports.
  o.executable = fs::read_symlink("/proc/self/exe", ec);
  o.restart = std::move(restart);
  return o;
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

Result<nlohmann::json> Updater::call(std::string_view operation, const nlohmann::json& args) {
  if (operation == "updater.check") return check();
  // Parsed ahead of the operation tests, but a missing id becomes an error only in the branches
  // that need one.
  const auto rid = id_arg(args, "rid");
  if (operation == "updater.download" || operation == "updater.download_and_install") {
    if (!rid) return AppError::message(std::string(operation) + " needs the update's resource id");
    return operation == "updater.download" ? download(*rid) : download_and_install(*rid);
  }
  if (operation == "updater.install") {
    const auto bytes_rid = id_arg(args, "bytesRid");
    if (!rid || !bytes_rid) return AppError::message("updater.install needs the update's and the download's resource ids");
    return install(*rid, *bytes_rid);
  }
  return AppError::message(std::string(operation) + " is not available on this platform");
}

Result<nlohmann::json> Updater::check() {
  if (options_.endpoint.empty()) return nlohmann::json();
  HttpsRequest request;
  request.url = update_url(options_.endpoint, kOsName, kArchName, options_.current_version);
  request.timeout = kCheckTimeout;
  request.max_body_bytes = kMaxManifestBytes;
  const HttpsResult answer = https_request(request);
  if (!answer.answered()) {
    logging::warn(kTarget, "update check failed to reach the server: {}", logging::error_text(answer.error));
    return AppError::message("Could not reach the update server: " + answer.error);
  }
  if (answer.status == 204) return nlohmann::json();
  if (answer.status != 200) {
    logging::warn(kTarget, "update check answered {}", answer.status);
    return AppError::message(fmt::format("The update server answered {} {}.", answer.status, answer.reason));
  }
  // With exceptions off, malformed JSON gives a discarded value. That is not an object, so
  // text_field() returns an empty version and the test below refuses the answer.
  const auto manifest = nlohmann::json::parse(answer.body, nullptr, false);
  std::string version = text_field(manifest, "version");
  // One leading "v" is dropped, so "v1.4.0" is compared, stored and reported as "1.4.0".
  if (version.starts_with('v')) version.erase(0, 1);
  if (version.empty()) return AppError::message("The update server's answer is not a release manifest.");
  if (!version_newer(version, options_.current_version)) return nlohmann::json();

  const std::string key = update_platform_key();
  const nlohmann::json* entry = platform_entry(manifest, key);
  Release release;
  release.version = version;
  release.url = entry ? text_field(*entry, "url") : std::string();
  release.signature = entry ? text_field(*entry, "signature") : std::string();
  // A missing platform entry, url or signature ends here, so an entry in `releases_` has both
  // texts non-empty.
  if (release.url.empty() || release.signature.empty()) {
    return AppError::message("The release manifest offers no signed download for " + key + ".");
  }
  std::int64_t rid = 0;
  {
    // Taking the id and storing the release under one lock keeps ids unique between threads.
    // Repeating a check adds another entry and leaves earlier ids usable.
    std::scoped_lock lock(mutex_);
    rid = next_rid_++;
    releases_[rid] = release;
  }
  logging::info(kTarget, "update available: {}", logging::version(version));
  return nlohmann::json{{"version", version},
                        {"currentVersion", options_.current_version},
                        {"date", optional_text(manifest, "pub_date")},
                        {"body", optional_text(manifest, "notes")},
                        {"rid", rid},
                        {"manualRestart", !options_.restart}};
}

Result<std::vector<std::uint8_t>> Updater::fetch_verified(const Release& release) {
  // The key is checked before anything is fetched: without it nothing could be accepted.
  if (options_.pubkey.empty()) {
    return AppError::message("This build has no update signing key, so no update can be verified.");
  }
  const MinisignPublicKey key = QTRY(parse_minisign_public_key(options_.pubkey));
  // Parsed before the request too, so a malformed signature costs no download.
  const MinisignSignature signature = QTRY(parse_minisign_signature(release.signature));

  HttpsRequest request;
  request.url = release.url;
  request.timeout = std::chrono::seconds(0);  // large files: only a stalled transfer fails
  request.follow_redirects = true;
  // The default limit is 512 << 20, that is 536,870,912 bytes.
  request.max_body_bytes = options_.max_download_bytes;
  HttpsResult answer = https_request(request);
  if (!answer.answered()) return AppError::message("The update download failed: " + answer.error);
  if (!answer.success()) {
    return AppError::message(fmt::format("The update download failed: the server answered {} {}.", answer.status,
                                         answer.reason));
  }
  std::vector<std::uint8_t> bytes(answer.body.begin(), answer.body.end());
  answer.body.clear();
  // The gate for both install routes: callers do not verify again, so no path may return `bytes`
  // ahead of this check.
  if (auto verified = verify_minisign(key, signature, bytes); !verified.ok()) {
    logging::warn(kTarget, "update {} refused: {}", logging::version(release.version), verified.error());
    return verified.error();
  }
  logging::info(kTarget, "update {} downloaded and verified", logging::version(release.version));
  return bytes;
}

Result<nlohmann::json> Updater::download(std::int64_t rid) {
  Release release;
  {
    std::scoped_lock lock(mutex_);
    auto it = releases_.find(rid);
    if (it == releases_.end()) return AppError::message("There is no such update; check for updates again.");
    // Copied, so the fetch needs neither the lock nor a reference into the map.
    release = it->second;
  }
  std::vector<std::uint8_t> bytes = QTRY(fetch_verified(release));
  std::scoped_lock lock(mutex_);
  // Release and download ids come from the same counter. If a check got 1, its download may get 2,
  // and 2 is then never a release id.
  const std::int64_t bytes_rid = next_rid_++;
  downloads_[bytes_rid] = Download{rid, std::move(bytes)};
  return nlohmann::json(bytes_rid);
}

Result<nlohmann::json> Updater::install(std::int64_t rid, std::int64_t bytes_rid) {
  std::string version;
  Download download;
  {
    std::scoped_lock lock(mutex_);
    auto release = releases_.find(rid);
    auto it = downloads_.find(bytes_rid);
    // The download must belong to the named release. If download 2 was made for release 1, asking
    // for release 3 with download 2 is refused, so the version reported matches the bytes
    // installed.
    if (release == releases_.end() || it == downloads_.end() || it->second.release_rid != rid) {
      return AppError::message("There is no downloaded update to install; download it again.");
    }
    version = release->second.version;
    // Moved out and erased under the lock, so two calls cannot install the same download. It is
    // used up even when the install fails; another attempt needs a new download.
    download = std::move(it->second);
    downloads_.erase(it);
  }
  return install_bytes(version, download.bytes);
}

// Keeps the bytes local instead of entering them in `downloads_`, so nothing stays in memory after
// a failed install.
Result<nlohmann::json> Updater::download_and_install(std::int64_t rid) {
  Release release;
  {
    std::scoped_lock lock(mutex_);
    auto it = releases_.find(rid);
    if (it == releases_.end()) return AppError::message("There is no such update; check for updates again.");
    release = it->second;
  }
  const std::vector<std::uint8_t> bytes = QTRY(fetch_verified(release));
  return install_bytes(release.version, bytes);
}

Result<nlohmann::json> Updater::install_bytes(const std::string& version, const std::vector<std::uint8_t>& bytes) {
  if (options_.executable.empty()) return AppError::message("Could not find this program's file to update.");
  QTRY(replace_executable(options_.executable, bytes));
  logging::info(kTarget, "update {} installed", logging::version(version));
  // Once the file is replaced the call succeeds, even if the restart fails. That failure is logged
  // and turns `manualRestart` to true, so the page can ask for a restart by hand.
  bool manual = !options_.restart;
  if (options_.restart) {
    // Normally does not return: the new program takes over.
    if (auto restarted = options_.restart(); !restarted.ok()) {
      logging::warn(kTarget, "restart after the update failed: {}", restarted.error());
      manual = true;
    }
  }
  return nlohmann::json{{"version", version}, {"manualRestart", manual}};
}

Result<void> replace_executable(const fs::path& executable, const std::vector<std::uint8_t>& bytes) {
  const fs::path dir = executable.parent_path();
  // The copy must be in the same folder because rename() cannot cross file systems. For
  // "/opt/q/app" and pid 4321 it is "/opt/q/.app.update-4321".
  const fs::path staged = dir / ("." + executable.filename().native() + ".update-" + std::to_string(::getpid()));
  struct stat st{};
  // The mask keeps the permission, set-id and sticky bits and drops the file type: 0100755 becomes
  // 0755. If stat fails, 0755 is used.
  const mode_t mode = ::stat(executable.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;

  ::unlink(staged.c_str());  // debris of an earlier attempt by this pid
  std::error_code ec;
  File file = File::create_new(staged, 0700, ec);
  if (ec) return os_error("create", ec.value());
  // The cause arrives as an error_code made before the cleanup, so closing and unlinking cannot
  // overwrite the errno being reported.
  auto fail = [&](std::string_view what, const std::error_code& why) {
    file = File();
    ::unlink(staged.c_str());
    return os_error(what, why.value());
  };
  if (auto failed = file.write_all(std::span<const unsigned char>(bytes.data(), bytes.size()))) {
    return fail("write", failed);
  }
  // Owner read and execute are added whatever the old mode was, so the result can be started: 0644
  // becomes 0744.
  if (::fchmod(file.fd(), mode | S_IRUSR | S_IXUSR) != 0) return fail("chmod", {errno, std::generic_category()});
  // Flushed before the rename; otherwise a power cut could leave the program's name on a file
  // whose contents never reached the disk.
  if (auto failed = file.sync()) return fail("fsync", failed);
  if (auto failed = file.close()) return fail("close", failed);
  // Swaps the directory entry instead of writing into the running program's file, which Linux
  // refuses with ETXTBSY. The running process keeps the old file open.
  if (::rename(staged.c_str(), executable.c_str()) != 0) return fail("rename", {errno, std::generic_category()});
  if (auto synced = sync_dir(dir); !synced.ok()) {
    // The rename is done; only its durability across a power cut is in doubt.
    logging::warn(kTarget, "could not flush the program folder after the update: {}", synced.error());
  }
  return {};
}

}  // namespace quillora::platform
