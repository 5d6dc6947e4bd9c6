// The text tests of payee-rule patterns, shared by learning and
// consolidation. Lengths are UTF-8 bytes; white space is Unicode White_Space;
// lower case is full Unicode lower-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::services::payee_rules {

// Neither a learned pattern nor a bank text to learn from is shorter.
inline constexpr std::size_t kMinPatternBytes = 5;

// A text whose whole lower-case form is one of the generic bank words
// ("debit", "check", "credit", "payment", "deposit", "transfer", "interest",
// "(unknown)", "withdrawal"): never a rule pattern.
bool is_generic_payee_word(std::string_view text);

// Same byte length and equal bytes after folding A-Z to a-z only.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// At least 5 bytes, at least one alphabetic character, not generic. Not trimmed.
bool is_usable_rule_pattern(std::string_view text);

// The text without its trailing reference-number words (four or more ASCII
// digits anywhere in the word, or a word of three or more characters that are
// all digits), from the start of its first word to the end of the last kept
// one, inner spacing as written; empty when no word is kept. A number-like
// word before a kept word stays.
std::string derive_rule_pattern(std::string_view text);

// The maximal runs of non-white-space characters, as views into `text`.
std::vector<std::string_view> rule_words(std::string_view text);

// Unicode alphabetic characters in `word`.
std::size_t alphabetic_count(std::string_view word);

}  // namespace quillora::services::payee_rules
