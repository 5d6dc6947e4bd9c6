// A loopback HTTPS server for tests of the program's HTTPS clients.
//
// Each HttpsFake makes a certificate authority and a server certificate for
// "localhost" and 127.0.0.1 (P-256 keys, valid from an hour ago for a day),
// writes the authority to "ca.pem" in a temporary folder and, while it lives,
// points QUILLORA_TEST_CA_FILE at it, so the program's clients trust this
// server and nothing else. Register routes on server() before start():
//
//   HttpsFake fake;
//   fake.server().Post("/feedback", [](const httplib::Request&, httplib::Response& res) {...});
//   fake.start();
//   ... fake.url("/feedback") ...
//
// Handlers run on the server's threads; guard what they share with the test.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::testing {

namespace https_fake_detail {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

inline void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

inline Key make_key() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

inline void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// `issuer`/`issuer_key` null makes a self-signed authority.
inline Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new(), X509_free);
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (!issuer) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

inline std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace https_fake_detail

class HttpsFake {
 public:
  HttpsFake()
      : ca_key_(https_fake_detail::make_key()),
        ca_(https_fake_detail::make_cert(ca_key_.get(), "Quillora Test CA", 1, nullptr, nullptr)),
        server_key_(https_fake_detail::make_key()),
        server_cert_(https_fake_detail::make_cert(server_key_.get(), "localhost", 2, ca_.get(), ca_key_.get())),
        server_(server_cert_.get(), server_key_.get()) {
    if (!server_.is_valid()) throw std::runtime_error("test HTTPS server could not load its certificate");
    std::ofstream(ca_file()) << https_fake_detail::pem_of(ca_.get());
    trust_ = std::make_unique<ScopedEnv>("QUILLORA_TEST_CA_FILE", ca_file().c_str());
  }
  ~HttpsFake() { stop(); }
  HttpsFake(const HttpsFake&) = delete;
  HttpsFake& operator=(const HttpsFake&) = delete;

  httplib::SSLServer& server() { return server_; }

  // Binds a free loopback port and serves on a thread of its own.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test HTTPS server could not bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" + path
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::string ca_pem() const { return https_fake_detail::pem_of(ca_.get()); }

 private:
  TempDir dir_;
  https_fake_detail::Key ca_key_;
  https_fake_detail::Cert ca_;
  https_fake_detail::Key server_key_;
  https_fake_detail::Cert server_cert_;
  httplib::SSLServer server_;
  std::unique_ptr<ScopedEnv> trust_;
  std::thread thread_;
  int port_ = 0;
};

// Both quote services on one HttpsFake, by path: "/query" answers as Alpha
// Vantage (the symbol is its "symbol" parameter), "/api/eod/<symbol>" as
// EODHD (the symbol is the path segment as sent, still percent-encoded).
// Each symbol gets its scripted answer, an unscripted one `fallback`; every
// request is recorded with its arrival time.
//
//   QuoteFake quotes;
//   quotes.script("IBM", {200, R"({"Global Quote":{...}})"});
//   ScopedEnv av("QUILLORA_ALPHA_VANTAGE_URL", quotes.base_url().c_str());
class QuoteFake {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer is sent
    // Sends the head and the body's first byte, then drops the connection:
    // to the client, a service that stopped answering mid-reply.
    bool cut = false;
  };
  struct Request {
    std::string path;    // as sent
    std::string target;  // path and query as sent
    std::string symbol;
    std::chrono::steady_clock::time_point arrived;
  };

  QuoteFake() {
    fake_.server().Get("/query", [this](const httplib::Request& req, httplib::Response& res) {
      serve(req.has_param("symbol") ? req.get_param_value("symbol") : "", req, res);
    });
    fake_.server().Get(R"(/api/eod/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      serve(raw_path(req).substr(std::string_view("/api/eod/").size()), req, res);
    });
    fake_.start();
  }

  void script(const std::string& symbol, Answer answer) {
    std::scoped_lock lock(mutex_);
    answers_[symbol] = std::move(answer);
  }
  void set_fallback(Answer answer) {
    std::scoped_lock lock(mutex_);
    fallback_ = std::move(answer);
  }
  std::vector<Request> requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
  }
  std::vector<std::string> symbols() const {
    std::vector<std::string> out;
    for (const Request& r : requests()) out.push_back(r.symbol);
    return out;
  }
  // "https://127.0.0.1:PORT"
  std::string base_url() const { return fake_.url(""); }
  HttpsFake& https() { return fake_; }

 private:
  static std::string raw_path(const httplib::Request& req) { return req.target.substr(0, req.target.find('?')); }

  void serve(const std::string& symbol, const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      std::scoped_lock lock(mutex_);
      requests_.push_back({raw_path(req), req.target, symbol, std::chrono::steady_clock::now()});
      const auto it = answers_.find(symbol);
      answer = it == answers_.end() ? fallback_ : it->second;
    }
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    if (answer.cut) {
      const std::string body = answer.body.empty() ? std::string("{}") : answer.body;
      res.set_content_provider(body.size(), "application/json",
                               [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body.data(), 1);
                                 return false;
                               });
      return;
    }
    res.set_content(answer.body, "application/json");
  }

  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;  // guarded by mutex_
  Answer fallback_{404, "{}"};             // guarded by mutex_
  std::vector<Request> requests_;          // guarded by mutex_
  HttpsFake fake_;  // last: stopped first, while the handlers' data lives
};

}  // namespace quillora::testing
