// The display text of a failed result, "" when it succeeded: one comparison
// says both whether a call failed and with which sentence.
#pragma once

#include <string>

namespace quillora::testing {

template <class R>
std::string error_text(const R& r) {
  return r.ok() ? std::string() : r.error().display();
}

}  // namespace quillora::testing
