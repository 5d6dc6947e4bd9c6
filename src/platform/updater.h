// The updater plug-in: finds a newer release, downloads it, accepts it only
// when its minisign signature verifies with the build's public key, and
// installs it over the running program.
//
// Operations (the page calls them through the plug-in bridge):
//   updater.check                {}                 -> null when nothing newer, else
//       {"version","currentVersion","date","body","rid","manualRestart"}
//   updater.download             {"rid"}            -> the verified download's resource id
//   updater.install              {"rid","bytesRid"} -> {"version","manualRestart"}
//   updater.download_and_install {"rid"}            -> {"version","manualRestart"}
// `manualRestart` false: the program restarts itself with the same
// arguments right after installing (the window). True: the person must
// restart it (the --serve host, whose open tab holds this launch's token).
//
// The check GETs the endpoint with "{{target}}" = "linux", "{{arch}}" =
// "x86_64" and "{{current_version}}" filled in; 204 means no update. The
// answer is a release manifest: "version", "notes", "pub_date" and, under
// "platforms" (or at the top level), one entry per platform such as
// "linux-x86_64" with "url" and "signature" (the Base64 of minisign's
// signature text). Only https:// is used, with verified certificates.
//
// Installing writes the verified file beside the executable, flushes it to
// disk and renames it over the executable, so the program file is always
// either the old or the new one.
//
// Build settings: QUILLORA_UPDATE_ENDPOINT and QUILLORA_UPDATER_PUBKEY
// (CMake cache variables). Test-only: the environment variables of the same
// names replace them, and QUILLORA_TEST_CA_FILE names the authorities a
// loopback test server is trusted by.
//
// Thread safety: an Updater may be called from several threads at once;
// its releases and downloads are guarded by one mutex, never held across
// the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/result.h"

namespace quillora::platform {

struct ApplicationContext;

inline constexpr const char* kUpdaterPubkeyEnvVar = "QUILLORA_UPDATER_PUBKEY";

struct UpdaterOptions {
  std::string endpoint;  // with the three placeholders
  std::string pubkey;    // Base64 of the minisign public-key text; empty: nothing installs
  std::string current_version;
  std::filesystem::path executable;  // the program file an install replaces
  // Starts the program again with the same arguments and ends this one.
  // Empty when the person restarts it.
  std::function<Result<void>()> restart;
  std::size_t max_download_bytes = std::size_t{512} << 20;
};

// The context's endpoint, key (unless the test-only variable replaces it)
// and version, and this process's own executable.
UpdaterOptions updater_options(const ApplicationContext& ctx, std::function<Result<void>()> restart);

// The manifest's platform key of this build, "linux-x86_64".
std::string update_platform_key();

class Updater {
 public:
  explicit Updater(UpdaterOptions options);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // One of the operations above; anything else: "{operation} is not available on this platform".
  Result<nlohmann::json> call(std::string_view operation, const nlohmann::json& args);

  Result<nlohmann::json> check();
  Result<nlohmann::json> download(std::int64_t rid);
  Result<nlohmann::json> install(std::int64_t rid, std::int64_t bytes_rid);
  Result<nlohmann::json> download_and_install(std::int64_t rid);

 private:
  struct Release {
    std::string version;
    std::string url;
    std::string signature;
  };
  struct Download {
    std::int64_t release_rid = 0;
    std::vector<std::uint8_t> bytes;  // verified
  };

  Result<std::vector<std::uint8_t>> fetch_verified(const Release& release);
  Result<nlohmann::json> install_bytes(const std::string& version, const std::vector<std::uint8_t>& bytes);

  const UpdaterOptions options_;
  std::mutex mutex_;
  std::int64_t next_rid_ = 1;                 // guarded by mutex_
  std::map<std::int64_t, Release> releases_;  // guarded by mutex_
  std::map<std::int64_t, Download> downloads_;  // guarded by mutex_
};

// Writes `bytes` to a hidden sibling of `executable` with the executable's
// permission bits, flushes it, renames it over `executable` and flushes the
// folder. On failure the executable is untouched and the sibling removed.
Result<void> replace_executable(const std::filesystem::path& executable, const std::vector<std::uint8_t>& bytes);

}  // namespace quillora::platform
