/*
 * Runs the updater from check to installed program against a loopback HTTPS server, with a signing
 * key made for each test. A check fetches the manifest and returns a rid; a download takes that
 * rid, verifies the bytes and returns a second id; an install needs both ids and replaces the
 * program copy. Request handlers run on the server's threads, so the tests change or read the
 * served state under the mutex. The last test exercises the file replacement alone.
 */
#include "platform/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "support/https_fake.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;
using testing::HttpsFake;
using testing::MinisignSigner;
using testing::TempDir;

// Reads in binary mode so that bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path goes to the shell as it is, so it must hold no spaces or special characters. Only
// standard output is returned; the exit status is dropped, and a failed popen gives an empty
// string.
std::string run(const fs::path& program) {
  std::string out;
  FILE* pipe = ::popen(program.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// A release server on loopback HTTPS with a key made here, and a copy of the
// program in a temporary folder standing in for the installed one.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty manifest_ makes the server answer 204 without a body, which is how a test says
    // there is nothing to offer. asked_ keeps the path so that a test can see what the endpoint's
    // placeholders became.
    fake_.server().Get(R"(/api/update/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock lock(mutex_);
      asked_ = req.path;
      if (manifest_.empty()) {
        res.status = 204;
        return;
      }
      res.set_content(manifest_, "application/json");
    });
    // The manifest points here by default, so a download succeeds only if the client follows the
    // redirect.
    fake_.server().Get("/releases/latest", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/releases/quillora");
    });
    fake_.server().Get("/releases/quillora", [this](const httplib::Request&, httplib::Response& res) {
      std::scoped_lock lock(mutex_);
      // Counts requests that reach the payload itself, not the redirect before it.
      ++downloads_;
      res.set_content(served_, "application/octet-stream");
    });
    fake_.start();
    fs::copy_file(QUILLORA_BINARY, program_);
    // Taken before an updater exists, as the baseline for the tests that expect the program to
    // stay untouched.
    original_ = read_file(program_);
    served_ = payload_;
    set_manifest(signer_.signature_base64(bytes(payload_)));
  }

  static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

  // Puts a second entry for Windows beside the right one, with a useless address and signature, so
  // that choosing the wrong platform cannot pass unnoticed. The version carries a "v" on purpose;
  // the check is expected to report it without.
  void set_manifest(const std::string& signature, const std::string& path = "/releases/latest") {
    nlohmann::json m = {{"version", "v1.22.0"},
                        {"notes", "Faster registers"},
                        {"pub_date", "2026-12-01T00:00:00Z"},
                        {"platforms",
                         {{"windows-x86_64", {{"url", fake_.url("/elsewhere")}, {"signature", "x"}}},
                          {update_platform_key(), {{"url", fake_.url(path)}, {"signature", signature}}}}}};
    std::scoped_lock lock(mutex_);
    manifest_ = m.dump();
  }

  // Leaves restart unset, so results report manualRestart as true unless a test adds the hook.
  UpdaterOptions options() {
    UpdaterOptions o;
    o.endpoint = fake_.url("/api/update/{{target}}/{{arch}}/{{current_version}}");
    o.pubkey = signer_.public_key_base64();
    o.current_version = "1.21.2";
    o.executable = program_;
    return o;
  }

  // Lists the program's folder, so a temporary file or backup left beside the program shows up as
  // an extra entry.
  std::vector<fs::path> folder_entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(app_.path())) out.push_back(e.path().filename());
    return out;
  }

  HttpsFake fake_;
  MinisignSigner signer_;
  TempDir app_;
  // Built from app_, which must therefore be declared first.
  fs::path program_ = app_ / "quillora";
  std::string original_;
  // A shell script, so the installed result can be run and its output compared.
  const std::string payload_ = "#!/bin/sh\necho updated-1.22.0\n";
  std::mutex mutex_;
  std::string manifest_;  // guarded by mutex_
  std::string served_;    // guarded by mutex_
  std::string asked_;     // guarded by mutex_
  int downloads_ = 0;     // guarded by mutex_
};

TEST_F(UpdaterPluginTest, CheckAsksWithTheRunningVersionAndDescribesTheRelease) {
  Updater updater(options());
  auto r = updater.call("updater.check", {});
  ASSERT_TRUE(r.ok()) << r.error().display();
  const auto& a = r.value();
  EXPECT_EQ("1.22.0", a["version"]);
  EXPECT_EQ("1.21.2", a["currentVersion"]);
  EXPECT_EQ("2026-12-01T00:00:00Z", a["date"]);
  EXPECT_EQ("Faster registers", a["body"]);
  EXPECT_TRUE(a["rid"].is_number_integer());
  EXPECT_TRUE(a["manualRestart"].get<bool>());
  std::scoped_lock lock(mutex_);
  // All three placeholders are filled in, and the version is the running one, not the one on
  // offer.
  EXPECT_EQ("/api/update/linux/x86_64/1.21.2", asked_);
}

TEST_F(UpdaterPluginTest, NothingNewerOrNoContentIsNoUpdate) {
  Updater updater(options());
  {
    std::scoped_lock lock(mutex_);
    manifest_ = R"({"version":"1.21.2","platforms":{}})";
  }
  // An equal version ends the check before the platform entry is looked up: the empty platforms
  // object would otherwise cause the error about a missing signed download. No update is a null
  // value, not an error.
  auto same = updater.check();
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same.value().is_null());
  {
    std::scoped_lock lock(mutex_);
    manifest_.clear();
  }
  auto none = updater.check();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().is_null());
}

TEST_F(UpdaterPluginTest, UnusableManifestsFailTheCheck) {
  Updater updater(options());
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "The update server's answer is not a release manifest."},
      {R"({"notes":"no version"})", "The update server's answer is not a release manifest."},
      {R"({"version":"1.22.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"y"}}})",
       "The release manifest offers no signed download for " + update_platform_key() + "."},
      {R"({"version":"1.22.0","linux-x86_64":{"url":"https://x"}})",
       "The release manifest offers no signed download for " + update_platform_key() + "."},
  };
  // An entry without a signature gets the same error as a missing entry, so an unsigned download
  // is not offered at all.
  for (const auto& [manifest, error] : cases) {
    {
      std::scoped_lock lock(mutex_);
      manifest_ = manifest;
    }
    auto r = updater.check();
    ASSERT_FALSE(r.ok()) << manifest;
    EXPECT_EQ(error, r.error().display()) << manifest;
  }
  // The entry may also stand at the top level.
  {
    std::scoped_lock lock(mutex_);
    manifest_ = nlohmann::json{{"version", "1.22.0"}, {update_platform_key(), {{"url", "https://x"}, {"signature", "y"}}}}.dump();
  }
  // "y" is no minisign signature, yet the check passes: it needs the field to be there and leaves
  // judging it to the download.
  EXPECT_TRUE(updater.check().ok());
}

TEST_F(UpdaterPluginTest, AVerifiedDownloadIsInstalledOverTheProgramCopy) {
  Updater updater(options());
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error().display();
  const auto rid = found.value()["rid"].get<std::int64_t>();
  auto downloaded = updater.call("updater.download", {{"rid", rid}});
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().display();
  EXPECT_EQ(original_, read_file(program_));  // nothing changes before install

  // The download's result is the id of the bytes held by the updater, and it is passed on as
  // bytesRid. The install names both the update and the bytes.
  auto installed = updater.call("updater.install", {{"rid", rid}, {"bytesRid", downloaded.value()}});
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  EXPECT_EQ("1.22.0", installed.value()["version"]);
  EXPECT_TRUE(installed.value()["manualRestart"].get<bool>());
  EXPECT_EQ(payload_, read_file(program_));
  // Running the file shows more than equal contents: the new program must also have kept its
  // execute permission.
  EXPECT_EQ("updated-1.22.0\n", run(program_));
  EXPECT_EQ(std::vector<fs::path>{"quillora"}, folder_entries());

  // A download is installed once.
  EXPECT_FALSE(updater.install(rid, downloaded.value().get<std::int64_t>()).ok());
}

TEST_F(UpdaterPluginTest, ATamperedDownloadIsRefusedAndTheProgramStays) {
  {
    std::scoped_lock lock(mutex_);
    // Flips one bit in the middle and keeps the length. The payload has 30 bytes, so index 15 is
    // hit, and the "u" of "updated" becomes "U". The manifest still carries the signature of the
    // unchanged payload.
    served_[served_.size() / 2] ^= 0x20;
  }
  Updater updater(options());
  auto found = updater.check();
  ASSERT_TRUE(found.ok());
  const auto rid = found.value()["rid"].get<std::int64_t>();
  // Both operations use the same rid, so a refused download must leave the update known. Otherwise
  // the second round would report an unknown update instead of the mismatch.
  for (const char* op : {"updater.download", "updater.download_and_install"}) {
    auto r = updater.call(op, {{"rid", rid}});
    ASSERT_FALSE(r.ok()) << op;
    EXPECT_EQ("The downloaded update does not match its signature.", r.error().display());
  }
  EXPECT_EQ(original_, read_file(program_));
  EXPECT_EQ(std::vector<fs::path>{"quillora"}, folder_entries());
}

TEST_F(UpdaterPluginTest, ASignatureNamingAnotherKeyIdIsRefused) {
  MinisignSigner other = MinisignSigner();
  // The payload is genuine and only the signer differs, so the expected error is the one about key
  // ids, not the one about contents.
  set_manifest(other.signature_base64(bytes(payload_)));
  Updater updater(options());
  auto found = updater.check();
  ASSERT_TRUE(found.ok());
  auto r = updater.download_and_install(found.value()["rid"].get<std::int64_t>());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(std::string::npos, r.error().display().find("signed with key")) << r.error().display();
  EXPECT_EQ(original_, read_file(program_));
}

TEST_F(UpdaterPluginTest, WithoutABuildKeyNothingIsFetched) {
  auto o = options();
  o.pubkey.clear();
  Updater updater(o);
  // Checking needs no key. The refusal comes at the download, before any request for the payload,
  // as the zero count below shows.
  auto found = updater.check();
  ASSERT_TRUE(found.ok());
  auto r = updater.download(found.value()["rid"].get<std::int64_t>());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("This build has no update signing key, so no update can be verified.", r.error().display());
  std::scoped_lock lock(mutex_);
  EXPECT_EQ(0, downloads_);
}

TEST_F(UpdaterPluginTest, TheWindowRestartsAfterInstallingAndFallsBackToAskingThePerson) {
  int restarts = 0;
  bool restart_fails = false;
  auto o = options();
  // The hook captures the counters by reference, so they are declared before the updater that
  // keeps it.
  o.restart = [&]() -> Result<void> {
    ++restarts;
    // The new program must already be in place when the restart begins.
    EXPECT_EQ(payload_, read_file(program_));
    if (restart_fails) return AppError::internal("cannot start");
    return {};
  };
  Updater updater(o);
  auto found = updater.check();
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found.value()["manualRestart"].get<bool>());
  auto installed = updater.download_and_install(found.value()["rid"].get<std::int64_t>());
  ASSERT_TRUE(installed.ok()) << installed.error().display();
  EXPECT_FALSE(installed.value()["manualRestart"].get<bool>());
  EXPECT_EQ(1, restarts);

  // A failed restart does not fail the install, since the new program is already in place. The
  // result stays ok and turns manualRestart on, so the person is asked to restart. The same rid
  // works a second time: installing uses up the downloaded bytes, not the update found by the
  // check.
  restart_fails = true;
  auto again = updater.download_and_install(found.value()["rid"].get<std::int64_t>());
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value()["manualRestart"].get<bool>());
  EXPECT_EQ(2, restarts);
}

TEST_F(UpdaterPluginTest, UnknownResourcesAndOperationsAreRefused) {
  Updater updater(options());
  // No check has run on this updater, so no id it is given can be known.
  EXPECT_EQ("There is no such update; check for updates again.", updater.download(42).error().display());
  EXPECT_EQ("There is no downloaded update to install; download it again.", updater.install(1, 2).error().display());
  EXPECT_FALSE(updater.call("updater.download", {}).ok());
  EXPECT_FALSE(updater.call("updater.install", {{"rid", 1}}).ok());
  EXPECT_EQ("updater.rollback is not available on this platform", updater.call("updater.rollback", {}).error().display());
}

TEST(ReplaceExecutable, KeepsThePermissionBitsAndLeavesNoSibling) {
  TempDir dir;
  const fs::path exe = dir / "prog";
  std::ofstream(exe) << "old";
  // 0750 is not a mode that a newly created file gets by default, so finding it afterwards shows
  // that it was carried over from the old program.
  fs::permissions(exe, fs::perms(0750));
  ASSERT_TRUE(replace_executable(exe, {'n', 'e', 'w'}).ok());
  EXPECT_EQ("new", read_file(exe));
  EXPECT_EQ(fs::perms(0750), fs::status(exe).permissions() & fs::perms::mask);
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));

  // The folder does not exist, so the new file cannot be created next to the program, and the
  // error must say so.
  auto missing = replace_executable(dir / "no-such-folder" / "prog", {'x'});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(std::string::npos, missing.error().display().find("Could not install the update beside the program"));
}

}  // namespace
}  // namespace quillora::platform
