// A loopback SimpleFIN bridge for tests, on HttpsFake: setup tokens whose
// claim URL points at it, a single-use claim that answers an Access URL
// (403 the second time), and the accounts GET, which checks the Basic
// credentials of that Access URL and answers a scripted body and status.
// Every request is logged with its method, its target as sent (path and
// query) and its Authorization header.
//
//   SimpleFinFake bridge;
//   std::string token = bridge.setup_token("c1");      // claims to bridge.access_url()
//   bridge.set_accounts(200, R"({"accounts": []})");
//
// Handlers run on the server's threads; everything they share is guarded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/updater_signature.h"
#include "support/https_fake.h"

namespace quillora::testing {

inline std::string base64_of(std::string_view text) {
  return platform::encode_base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

class SimpleFinFake {
 public:
  struct Request {
    std::string method;
    std::string target;         // path and query as sent
    std::string authorization;  // the header, empty when absent
  };

  SimpleFinFake() {
    fake_.server().Post(R"(/claim/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock lock(mutex_);
      log_.push_back({req.method, req.target, req.get_header_value("Authorization")});
      auto it = claims_.find(req.matches[1]);
      if (it == claims_.end() || it->second.used) {
        res.status = 403;
        res.set_content("This token has already been claimed.", "text/plain");
        return;
      }
      it->second.used = true;
      res.status = it->second.status;
      res.set_content(it->second.body, "text/plain");
    });
    fake_.server().Get(R"((.*)/accounts)", [this](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock lock(mutex_);
      log_.push_back({req.method, req.target, req.get_header_value("Authorization")});
      const std::string auth = req.get_header_value("Authorization");
      bool known = false;
      for (const auto& [path, credentials] : accounts_auth_) {
        if (req.matches[1] == path && auth == "Basic " + base64_of(credentials)) known = true;
      }
      if (!known) {
        res.status = 403;
        res.set_content("Access denied", "text/plain");
        return;
      }
      if (handler_) {
        handler_(req, res);
        return;
      }
      res.status = accounts_status_;
      res.set_content(accounts_body_, "application/json");
    });
    fake_.start();
    allow("user", "secret", "/bridge");
  }

  // An Access URL of this bridge: https://USER:PASSWORD@127.0.0.1:PORT/PATH.
  std::string access_url(const std::string& user = "user", const std::string& password = "secret",
                         const std::string& path = "/bridge") const {
    return "https://" + user + ":" + password + "@127.0.0.1:" + std::to_string(fake_.port()) + path;
  }
  // Lets the accounts GET of `path` in with these (decoded) credentials.
  void allow(const std::string& user, const std::string& password, const std::string& path) {
    std::scoped_lock lock(mutex_);
    accounts_auth_.emplace_back(path, user + ":" + password);
  }

  // A setup token for /claim/NAME, answering `answer` (the Access URL by
  // default) with `status` the first time.
  std::string setup_token(const std::string& name, std::optional<std::string> answer = std::nullopt,
                          int status = 200) {
    std::scoped_lock lock(mutex_);
    claims_[name] = Claim{answer ? *answer : access_url(), status, false};
    return base64_of(fake_.url("/claim/" + name));
  }
  std::string claim_url(const std::string& name) const { return fake_.url("/claim/" + name); }

  void set_accounts(int status, std::string body) {
    std::scoped_lock lock(mutex_);
    accounts_status_ = status;
    accounts_body_ = std::move(body);
  }
  // Answers the accounts GET in place of the scripted body (after the check).
  void on_accounts(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    std::scoped_lock lock(mutex_);
    handler_ = std::move(handler);
  }

  std::vector<Request> requests() const {
    std::scoped_lock lock(mutex_);
    return log_;
  }
  std::size_t count(const std::string& method) const {
    std::scoped_lock lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : log_) n += r.method == method;
    return n;
  }

  int port() const { return fake_.port(); }
  std::string url(const std::string& path) const { return fake_.url(path); }

 private:
  struct Claim {
    std::string body;
    int status = 200;
    bool used = false;
  };

  HttpsFake fake_;
  mutable std::mutex mutex_;
  std::map<std::string, Claim> claims_;
  std::vector<std::pair<std::string, std::string>> accounts_auth_;
  int accounts_status_ = 200;
  std::string accounts_body_ = R"({"errors": [], "accounts": []})";
  std::function<void(const httplib::Request&, httplib::Response&)> handler_;
  std::vector<Request> log_;
};

}  // namespace quillora::testing
