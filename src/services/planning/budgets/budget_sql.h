// The budget statements written on the report leaves, exposed so the leaves
// plan test can hold them to the same search plans.
#pragma once

#include <string>

namespace quillora::services::budgets {

// Per month and category, the signed sum of the leaves in ?1..?2.
std::string grid_actuals_sql();

// Per category, the sum of leaf magnitudes in ?1..?2; `named` joins the
// category's name and orders by the total, largest first.
std::string spending_totals_sql(bool named);

}  // namespace quillora::services::budgets
