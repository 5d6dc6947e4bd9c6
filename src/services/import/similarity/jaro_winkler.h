// String similarity for telling whether two payee texts name the same party:
// the match scorer of the pending-import review and the import writer's
// duplicate test both use this one function, so a pair of texts gets the
// same similarity wherever it is compared.
#pragma once

#include <string_view>

namespace quillora::services::similarity {

// Jaro-Winkler similarity of two UTF-8 texts, compared by Unicode scalar
// value (bytes that are not well formed count one U+FFFD each), in 0..1.
// Jaro uses the match window max(length) / 2 - 1 (at least 0) and halves the
// transpositions; when it exceeds 0.7 it is raised by 0.1 x the common
// prefix (at most 4 characters) x (1 - Jaro). Equal texts give 1, two empty
// texts included; one empty text against another gives 0. Case and spacing
// are compared as given: callers normalise first.
double jaro_winkler(std::string_view a, std::string_view b);

}  // namespace quillora::services::similarity
