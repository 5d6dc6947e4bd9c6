/*
 * Decides which texts can serve as payee-rule patterns and derives a pattern from a bank text.
 * derive_rule_pattern splits the text with rule_words, drops number-like words from the end and
 * copies what is left. It doesn't test its result with is_usable_rule_pattern, so a caller that
 * needs a usable pattern must do that itself. No state is kept, but rule_words returns views, so
 * the text must outlive them.
 */
#include "services/bank/payee_rules/rule_pattern.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace quillora::services::payee_rules {
namespace {

constexpr std::array<std::string_view, 9> kGenericPayeeWords = {
    "debit", "check", "credit", "payment", "deposit", "transfer", "interest", "(unknown)", "withdrawal"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_number_like(std::string_view word) {
  const auto digits = std::count_if(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  // "#4471" counts with four digits and "009" as three digits alone, but "12" is too short and
  // "A123" has just three digits beside a letter.
  return digits > 3 || (word.size() >= 3 && static_cast<std::size_t>(digits) == word.size());
}

}  // namespace

bool is_generic_payee_word(std::string_view text) {
  const std::string lower = platform::to_lower(text);
  return std::find(kGenericPayeeWords.begin(), kGenericPayeeWords.end(), lower) != kGenericPayeeWords.end();
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::size_t alphabetic_count(std::string_view word) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    // An invalid sequence is stepped over by its decoded length and not counted.
    const platform::DecodedScalar d = platform::decode_utf8_at(word, pos);
    if (d.valid && platform::is_alphabetic(d.scalar)) ++n;
    pos += d.length;
  }
  return n;
}

bool is_usable_rule_pattern(std::string_view text) {
  return text.size() >= kMinPatternBytes && alphabetic_count(text) > 0 && !is_generic_payee_word(text);
}

std::vector<std::string_view> rule_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const platform::DecodedScalar d = platform::decode_utf8_at(text, pos);
    // Invalid UTF-8 is never a space, so it stays inside the word around it.
    const bool space = d.valid && platform::is_white_space(d.scalar);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += d.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string derive_rule_pattern(std::string_view text) {
  const std::vector<std::string_view> words = rule_words(text);
  // "SHOP 12 #4471 009" loses "009", then "#4471", and stops at "12", giving "SHOP 12".
  std::size_t kept = words.size();
  while (kept > 0 && is_number_like(words[kept - 1])) --kept;
  if (kept == 0) return {};
  // The words are views into the same text, so these pointers span one unbroken range.
  const char* begin = words.front().data();
  const char* end = words[kept - 1].data() + words[kept - 1].size();
  return std::string(begin, end);
}

}  // namespace quillora::services::payee_rules
