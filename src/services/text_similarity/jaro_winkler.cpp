/*
 * Scores two texts by decoding each into Unicode scalars, computing their Jaro similarity and
 * adding a bonus for a shared beginning when that score exceeds 0.7. Comparing scalars instead of
 * bytes makes a multi-byte character count once in the lengths, the match window and the prefix.
 */
#include "services/text_similarity/jaro_winkler.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/text.h"

namespace quillora::services::text_similarity {
namespace {

std::vector<char32_t> scalars(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const platform::DecodedScalar d = platform::decode_utf8_at(s, pos);
    out.push_back(d.scalar);
    pos += d.length;
  }
  return out;
}

double jaro(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t longer = std::max(a.size(), b.size());
  // The subtraction is guarded because size_t would wrap when the longer text has one character.
  // With six characters the window is 2, so matched positions differ by at most two.
  const std::size_t window = longer / 2 == 0 ? 0 : longer / 2 - 1;
  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > window ? i - window : 0;
    const std::size_t to = std::min(b.size(), i + window + 1);
    for (std::size_t j = from; j < to; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  // Both texts hold equally many matched flags, so the scan of b finds one for each matched a[i].
  // "martha" and "marhta" give 6 matches with 2 out of order, so t is 1 and the result (1 + 1 +
  // 5/6) / 3, about 0.944.
  std::size_t half_transpositions = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++half_transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(half_transpositions / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

}  // namespace

double jaro_winkler(std::string_view a, std::string_view b) {
  const std::vector<char32_t> sa = scalars(a);
  const std::vector<char32_t> sb = scalars(b);
  const double j = jaro(sa, sb);
  if (j <= 0.7) return j;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < sa.size() && prefix < sb.size() && sa[prefix] == sb[prefix]) ++prefix;
  return j + static_cast<double>(prefix) * 0.1 * (1.0 - j);
}

}  // namespace quillora::services::text_similarity
