// A DispatchTest beside a loopback SimpleFIN bridge, with SimpleFIN
// connections put in as the connection commands store them.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"
#include "support/simplefin_bodies.h"
#include "support/simplefin_fake.h"

namespace quillora::testing {

class SimpleFinTest : public DispatchTest {
 protected:
  // A SimpleFIN connection of a new account holding `url`, linked to remote
  // account `remote`.
  std::int64_t stored_connection(const std::string& name, const std::string& url, const std::string& remote) {
    const std::int64_t id = ok("create_bank_connection",
                               nlohmann::json{{"payload",
                                               {{"accountId", add_account(name)},
                                                {"provider", "simplefin"},
                                                {"simplefinToken", url}}}})
                                .get<std::int64_t>();
    exec("UPDATE bank_connections SET simplefin_remote_id = ?1 WHERE id = ?2", {remote, id});
    return id;
  }

  SimpleFinFake bridge_;
};

}  // namespace quillora::testing
