// The budget statements written on the report leaves, exposed so the leaves
// plan test can hold them to the same search plans.
#pragma once

#include <string>

namespace quillora::services::budgets {

// Per month and category, the signed sum of the leaves in ?1..?2.
std::string grid_actuals_sql();

}  // namespace quillora::services::budgets
