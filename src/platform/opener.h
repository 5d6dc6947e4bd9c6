// Opens addresses with the system's default program, within the opener's scope.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::platform {

// Whether `url` matches one of the scope patterns ("https://*": prefix before the star).
bool url_in_scope(std::string_view url, const std::vector<std::string>& scope);

class Opener {
 public:
  // `launch` starts the system program for an address (xdg-open by default); tests replace it.
  using Launcher = std::function<Result<void>(const std::vector<std::string>& argv)>;
  Opener(std::vector<std::string> scope, Launcher launch = {});

  // Refuses addresses outside the scope with "Not allowed to open url {url}".
  Result<void> open_url(const std::string& url) const;
  // Shows a file in its folder (the folder opened with the default program).
  Result<void> reveal_item_in_dir(const std::string& path) const;

 private:
  std::vector<std::string> scope_;
  Launcher launch_;
};

// Starts argv[0] detached, without a shell; fails when it cannot be started.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace quillora::platform
