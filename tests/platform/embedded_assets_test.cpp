/*
 * Checks the web interface built into the program: how a request path finds its entry, what type
 * and body the entry carries, and whether the content security policy fits the page. The fixture
 * skips its tests when no interface was built in, while the content type test needs no assets and
 * runs regardless. Script hashes are computed here afresh with OpenSSL and looked up in the policy
 * text, so a page and a policy that drift apart fail.
 */
#include "platform/embedded_assets.h"

#include <algorithm>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace quillora::platform {
namespace {

// Builds a policy source from the raw digest in base64. EVP_EncodeBlock ends its output with a
// NUL, which the string constructor relies on; 32 digest bytes give 44 characters, well inside the
// buffer.
std::string sha256_source(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

class EmbeddedAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies may dereference
    // find_asset() results.
    if (asset_paths().empty()) GTEST_SKIP() << "built without the web interface";
  }
};

TEST_F(EmbeddedAssetsTest, EveryPathWithoutAnEntryAnswersWithThePage) {
  for (const char* path : {"", "/", "/index.html", "index.html", "/settings", "/no/such/file.js", "/assets/"}) {
    auto a = find_asset(path);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->path, "/index.html") << path;
    EXPECT_EQ(a->content_type, "text/html");
    EXPECT_NE(a->body.find("id=\"boot\""), std::string::npos);
  }
}

TEST_F(EmbeddedAssetsTest, ServesEachEntryDecompressedWithItsType) {
  auto paths = asset_paths();
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  const std::regex hashed(R"(^/assets/[A-Za-z]+-[A-Za-z0-9_-]{8}\.(js|css)$)");
  int scripts = 0;
  bool app = false;
  for (const auto& p : paths) {
    auto a = find_asset(p);
    ASSERT_TRUE(a) << p;
    EXPECT_EQ(a->path, p);
    EXPECT_FALSE(a->body.empty()) << p;
    if (p.ends_with(".js")) {
      ++scripts;
      EXPECT_EQ(a->content_type, "text/javascript");
      EXPECT_TRUE(std::regex_match(p, hashed)) << p;
      app = app || p.starts_with("/assets/App-");
    }
  }
  EXPECT_TRUE(app);
  EXPECT_TRUE(has_asset("/favicon.png"));
  EXPECT_TRUE(has_asset("/quillora-logo.png"));
  // A PNG file starts with one non-text byte and then the letters PNG, hence the offset of 1.
  EXPECT_EQ(find_asset("/favicon.png")->body.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<int>(script_digests().size()), scripts);
  // 8 characters of 'sha256- with its opening quote, 44 of base64 and the closing quote make 53.
  for (const auto& d : script_digests()) EXPECT_EQ(d.size(), 53u) << d;
}

TEST_F(EmbeddedAssetsTest, PolicyAllowsExactlyThePagesInlineScripts) {
  std::string page = find_asset("/index.html")->body;
  std::string policy(content_security_policy());
  // [\s\S] is used because a dot does not match line breaks here, and the lazy *? stops at the
  // first closing tag, so two scripts are not hashed as one.
  const std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
  int found = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), inline_script), end; it != end; ++it) {
    ++found;
    EXPECT_NE(policy.find(sha256_source((*it)[1].str())), std::string::npos);
  }
  EXPECT_GE(found, 1);
  EXPECT_NE(policy.find("default-src 'self'; script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(policy.find("object-src 'none'; base-uri 'none'; frame-ancestors 'none'"), std::string::npos);
}

TEST(ContentTypeTest, ByExtension) {
  EXPECT_EQ(content_type_for("/a.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/x-1.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/x-1.css"), "text/css");
  EXPECT_EQ(content_type_for("/x.png"), "image/png");
  EXPECT_EQ(content_type_for("/x.bin"), "application/octet-stream");
  // Without a dot there is no extension, even if the whole name looks like one.
  EXPECT_EQ(content_type_for("js"), "application/octet-stream");
}

}  // namespace
}  // namespace quillora::platform
