// Records of the bank connections. The fields marked secret are stored sealed
// and never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/record.h"

namespace quillora::services::bank_connections {

// Nothing in the record ties provider to the ofx, teller or simplefin members: it can hold any mix
// of them, so the code that takes one has to check that the members it needs are there. The
// defaults of account_id and provider, 0 and the empty string, look the same as values that were
// set.
struct NewBankConnection {
  static constexpr const char* kRecordName = "NewBankConnection";
  std::int64_t account_id = 0;
  std::string provider;
  std::optional<std::string> ofx_url;
  std::optional<std::string> ofx_org;
  std::optional<std::string> ofx_fid;
  std::optional<std::string> ofx_bank_id;
  std::optional<std::string> ofx_acct_id;    // secret
  std::optional<std::string> ofx_acct_type;
  std::optional<std::string> ofx_username;   // secret
  std::optional<std::string> ofx_password;   // secret
  std::optional<std::string> teller_account_id;
  std::optional<std::string> teller_token;   // secret
  std::optional<std::string> teller_cert_path;
  std::optional<std::string> simplefin_token;  // secret
  // The visitor gets the members by reference and can read or fill them, so one list can serve
  // both directions. The quoted keys do not follow a renamed member, and a new member stays unseen
  // by visitors until it is added here. Secret members pass through the same calls as the rest, so
  // a visitor that writes text has to know for itself which to leave out.
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("provider", provider);
    v.optional("ofxUrl", ofx_url);
    v.optional("ofxOrg", ofx_org);
    v.optional("ofxFid", ofx_fid);
    v.optional("ofxBankId", ofx_bank_id);
    v.optional("ofxAcctId", ofx_acct_id);
    v.optional("ofxAcctType", ofx_acct_type);
    v.optional("ofxUsername", ofx_username);
    v.optional("ofxPassword", ofx_password);
    v.optional("tellerAccountId", teller_account_id);
    v.optional("tellerToken", teller_token);
    v.optional("tellerCertPath", teller_cert_path);
    v.optional("simplefinToken", simplefin_token);
  }
};

// Here provider and is_active are std::optional, with a single empty state, while the connection
// details are db::Tri and go through the visitor's tri call. Moving a member from one type to the
// other means changing its call in fields as well.
struct UpdateBankConnection {
  static constexpr const char* kRecordName = "UpdateBankConnection";
  std::int64_t id = 0;
  std::optional<std::string> provider;
  db::Tri<std::string> ofx_url;
  db::Tri<std::string> ofx_org;
  db::Tri<std::string> ofx_fid;
  db::Tri<std::string> ofx_bank_id;
  db::Tri<std::string> ofx_acct_id;    // secret
  db::Tri<std::string> ofx_acct_type;
  db::Tri<std::string> ofx_username;   // secret
  db::Tri<std::string> ofx_password;   // secret
  db::Tri<std::string> teller_account_id;
  db::Tri<std::string> teller_token;   // secret
  db::Tri<std::string> teller_cert_path;
  db::Tri<std::string> simplefin_token;  // secret
  // Optional rather than a plain bool, so that false, which is a value, can be told from nothing
  // given.
  std::optional<bool> is_active;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("provider", provider);
    v.tri("ofxUrl", ofx_url, db::Trail::kMayOmit);
    v.tri("ofxOrg", ofx_org, db::Trail::kMayOmit);
    v.tri("ofxFid", ofx_fid, db::Trail::kMayOmit);
    v.tri("ofxBankId", ofx_bank_id, db::Trail::kMayOmit);
    v.tri("ofxAcctId", ofx_acct_id, db::Trail::kMayOmit);
    v.tri("ofxAcctType", ofx_acct_type, db::Trail::kMayOmit);
    v.tri("ofxUsername", ofx_username, db::Trail::kMayOmit);
    v.tri("ofxPassword", ofx_password, db::Trail::kMayOmit);
    v.tri("tellerAccountId", teller_account_id, db::Trail::kMayOmit);
    v.tri("tellerToken", teller_token, db::Trail::kMayOmit);
    v.tri("tellerCertPath", teller_cert_path, db::Trail::kMayOmit);
    v.tri("simplefinToken", simplefin_token, db::Trail::kMayOmit);
    v.optional("isActive", is_active);
  }
};

}  // namespace quillora::services::bank_connections
