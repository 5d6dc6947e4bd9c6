// Similarity of two texts for telling whether two payees name the same
// party: the import's duplicate test and the match scoring of downloaded
// rows both compare payees with it.
//
// Thread safety: pure; callable from any thread.
#pragma once

#include <string_view>

namespace quillora::services::text_similarity {

// Jaro-Winkler similarity in [0, 1] over Unicode scalar values (a byte that
// does not start well-formed UTF-8 counts as one U+FFFD): the Jaro similarity,
// raised by 0.1 per character of common prefix, at most 4, only when the Jaro
// similarity exceeds 0.7. Case is compared as given; two empty texts are 1,
// one empty text against another is 0. "shell" against "shell oil 4432" is
// about 0.871, "amazon" against "amzn mktp us" about 0.667.
double jaro_winkler(std::string_view a, std::string_view b);

}  // namespace quillora::services::text_similarity
