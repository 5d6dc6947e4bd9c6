// debug_dump_simplefin against the loopback bridge: the file it writes (its
// place, name, mode and bytes, with the Access URL taken out), the window it
// asks for, its refusals before any request, and that a failed or abandoned
// download leaves no file and records nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "support/captured_log.h"
#include "support/dispatch_fixture.h"
#include "support/simplefin_fake.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SimpleFinDump : public testing::DispatchTest {
 protected:
  SimpleFinDump() { account_ = add_account("Everyday"); }

  // A SimpleFIN connection whose sealed Access URL is `url` (none: no URL).
  std::int64_t connection(std::optional<std::string> url) {
    std::optional<db::Blob> sealed;
    if (url) {
      const auto secret = services::credential_blob::field_secret(db());
      sealed = services::credential_blob::encrypt_credential(
                   secret.value().str(), std::span(reinterpret_cast<const unsigned char*>(url->data()), url->size()))
                   .value();
    }
    return insert(
        "INSERT INTO bank_connections (account_id, provider, simplefin_remote_id, simplefin_token_enc) VALUES "
        "(?1, 'simplefin', 'R1', ?2)",
        {account_, sealed});
  }
  testing::Answer dump(std::int64_t id, json days_back = nullptr) {
    json args{{"connectionId", id}};
    if (!days_back.is_null()) args["daysBack"] = days_back;
    return call("debug_dump_simplefin", args);
  }
  fs::path logs() const { return data_dir_.path() / "logs"; }
  // The dump files in the log folder.
  std::vector<fs::path> dumps() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(logs(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->path().filename().string().starts_with("simplefin-debug-conn")) out.push_back(it->path());
    }
    return out;
  }
  std::string status_of(std::int64_t id) {
    return query_text(
               "SELECT coalesce(last_sync, '<null>') || ' | ' || coalesce(last_sync_status, '<null>') || ' | ' || "
               "coalesce(last_sync_error, '<null>') FROM bank_connections WHERE id = ?1",
               {id})
        .value_or("<no row>");
  }

  testing::SimpleFinFake bridge_;
  std::int64_t account_ = 0;
};

TEST_F(SimpleFinDump, WritesTheBodyWithTheAccessUrlTakenOutAndChangesNothing) {
  // Percent-encoded user-info, sent decoded in the Basic header.
  bridge_.allow("us@er", "p:ss word", "/bridge");
  const std::string url = bridge_.access_url("us%40er", "p%3Ass%20word");
  const std::int64_t id = connection(url);
  exec("UPDATE bank_connections SET last_sync = '2024-03-01 10:00:00', last_sync_status = 'ok'");
  const std::string before = status_of(id);
  // Not JSON, and echoing the address in every form a server might.
  const std::string body = "{\"accounts\": [ \xC3\xA9 " + url + " | us%40er:p%3Ass%20word | us@er:p:ss word | " +
                           "us%40er | p%3Ass%20word | us@er | p:ss word | plain";
  bridge_.set_accounts(200, body);
  ASSERT_FALSE(fs::exists(logs()));

  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  const json path = ok("debug_dump_simplefin", json{{"connectionId", id}});
  log.stop();
  ASSERT_TRUE(path.is_string());
  const fs::path written(path.get<std::string>());
  EXPECT_EQ(logs(), written.parent_path());
  EXPECT_TRUE(std::regex_match(written.filename().string(),
                               std::regex("simplefin-debug-conn" + std::to_string(id) + "-[0-9]{8}-[0-9]{6}\\.json")))
      << written;
  EXPECT_EQ(file_text(written), "{\"accounts\": [ \xC3\xA9 [redacted] | [redacted] | [redacted] | [redacted] | "
                                "[redacted] | [redacted] | [redacted] | plain");
  struct stat st {};
  ASSERT_EQ(0, ::stat(written.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(std::vector<fs::path>{written}, dumps());  // no ".tmp" sibling left

  // One download; nothing landed or recorded.
  ASSERT_EQ(1u, bridge_.count("GET"));
  EXPECT_EQ(before, status_of(id));
  EXPECT_EQ(0, query_int("SELECT COUNT(*) FROM transactions"));

  EXPECT_TRUE(log.contains("Debug dump: fetching SimpleFIN response connection_id=" + std::to_string(id)));
  EXPECT_TRUE(log.contains("Debug dump written"));
  for (const std::string& line : log.file_lines()) {
    for (const std::string& secret : {url, std::string("us%40er"), std::string("p%3Ass"), std::string("us@er"),
                                      std::string("p:ss"), std::string("127.0.0.1")}) {
      EXPECT_EQ(std::string::npos, line.find(secret)) << line;
    }
  }
}

TEST_F(SimpleFinDump, AsksForTheSyncWindow) {
  const std::int64_t id = connection(bridge_.access_url());
  const std::pair<json, std::int64_t> cases[] = {{nullptr, 30}, {0, 1}, {-4, 1}, {7, 7}, {90, 90}, {365, 90}};
  for (const auto& [days_back, days] : cases) {
    SCOPED_TRACE(days_back.dump());
    ASSERT_TRUE(dump(id, days_back).ok);
    const std::string target = bridge_.requests().back().target;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(target, m, std::regex("/bridge/accounts\\?start-date=([0-9]+)&end-date=([0-9]+)")))
        << target;
    EXPECT_EQ(days * 86'400, std::stoll(m[2]) - std::stoll(m[1]));
  }
}

TEST_F(SimpleFinDump, RefusesBeforeAnyRequest) {
  const std::int64_t ofx = insert("INSERT INTO bank_connections (account_id, provider) VALUES (?1, 'ofx_direct')",
                                  {add_account("Savings")});
  const std::int64_t no_url = connection(std::nullopt);
  const std::int64_t http = connection("http://user:secret@127.0.0.1:" + std::to_string(bridge_.port()) + "/bridge");
  const std::int64_t broken = connection(bridge_.access_url());
  exec("UPDATE bank_connections SET simplefin_token_enc = X'01020304' WHERE id = ?1", {broken});
  const struct {
    std::int64_t id;
    std::string error;
  } cases[] = {
      {999, "Not found: Bank connection 999 not found"},
      {ofx, "Validation error: Connection " + std::to_string(ofx) + " is provider=ofx_direct, not simplefin"},
      {no_url, "Validation error: SimpleFIN connection has no Access URL stored"},
      {http, "Validation error: A SimpleFIN access URL must start with https://."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.error, dump(c.id).error());
  }
  EXPECT_TRUE(dump(broken).error().starts_with("Encryption error: ")) << dump(broken).error();
  state().close_database();
  EXPECT_EQ("Not initialized: Database not open", dump(no_url).error());
  EXPECT_EQ(0u, bridge_.requests().size());
  EXPECT_TRUE(dumps().empty());
}

TEST_F(SimpleFinDump, AFailedOrAbandonedDownloadWritesNothing) {
  const std::int64_t id = connection(bridge_.access_url());
  const std::string before = status_of(id);
  bridge_.set_accounts(404, "down for " + bridge_.access_url());
  EXPECT_EQ("Parse error: SimpleFIN /accounts returned HTTP 404 Not Found: down for [redacted]", dump(id).error());
  EXPECT_EQ(before, status_of(id));

  bridge_.on_accounts([&](const httplib::Request&, httplib::Response& res) {
    state().close_database();
    res.set_content(R"({"accounts": []})", "application/json");
  });
  EXPECT_EQ("Not initialized: The ledger was locked before this finished, so nothing more was saved.",
            dump(id).error());
  EXPECT_EQ(2u, bridge_.count("GET"));
  EXPECT_TRUE(dumps().empty());
}

TEST_F(SimpleFinDump, FileSystemFailuresNameTheirStep) {
  const std::int64_t id = connection(bridge_.access_url());
  // A file where the log folder belongs.
  { std::ofstream(logs()) << "x"; }
  EXPECT_EQ("Internal error: mkdir: Not a directory", dump(id).error());
  fs::remove(logs());

  // A folder in the way of the dump's temporary sibling, for every stamp the
  // call can take in the next minute.
  fs::create_directories(logs());
  const auto now = std::chrono::system_clock::now();
  for (int s = 0; s < 60; ++s) {
    const fs::path blocked = logs() / ("simplefin-debug-conn" + std::to_string(id) + "-" +
                                       platform::local_file_stamp(now + std::chrono::seconds(s)) + ".json.tmp");
    fs::create_directories(blocked / "kept");
  }
  const std::string error = dump(id).error();
  EXPECT_TRUE(error.starts_with("Internal error: write: ")) << error;
  EXPECT_EQ(60u, dumps().size());
}

}  // namespace
}  // namespace quillora::commands
