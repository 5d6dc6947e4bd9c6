/*
 * Scores how alike two UTF-8 strings are, from 0 to 1. The text is decoded first, so a multi-byte
 * letter counts as one; jaro then gives the base score, and jaro_winkler raises good scores for a
 * shared beginning.
 */
#include "services/import/similarity/jaro_winkler.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/text.h"

namespace quillora::services::similarity {
namespace {

constexpr double kBoostThreshold = 0.7;
constexpr double kPrefixScale = 0.1;
constexpr std::size_t kMaxPrefix = 4;

double jaro(const std::u32string& a, const std::u32string& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t longer = std::max(a.size(), b.size());
  // The guard keeps the unsigned subtraction from wrapping when the longer string has one
  // character. Six characters give 2.
  const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;

  std::vector<bool> b_taken(b.size(), false);
  std::vector<bool> a_matched(a.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    const std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (b_taken[j] || a[i] != b[j]) continue;
      b_taken[j] = true;
      a_matched[i] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;

  // Matched characters out of order, walking both sides' matches in order.
  std::size_t out_of_order = 0;
  // The inner loop stays in bounds because both sides hold equally many matches.
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_taken[j]) ++j;
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(out_of_order) / 2.0;
  // "MARTHA" and "MARHTA": m = 6, t = 1, so (1 + 1 + 5/6) / 3 = 0.944.
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

}  // namespace

double jaro_winkler(std::string_view a, std::string_view b) {
  const std::u32string sa = platform::utf8_scalars(a);
  const std::u32string sb = platform::utf8_scalars(b);
  const double j = jaro(sa, sb);
  if (j <= kBoostThreshold) return j;
  std::size_t prefix = 0;
  while (prefix < kMaxPrefix && prefix < sa.size() && prefix < sb.size() && sa[prefix] == sb[prefix]) ++prefix;
  // At most 4 * 0.1 of the gap to 1 is added, so the score cannot pass 1. A prefix of 3 lifts
  // 0.944 to 0.961.
  return j + kPrefixScale * static_cast<double>(prefix) * (1.0 - j);
}

}  // namespace quillora::services::similarity
