/*
 * Passes the category commands on to the category service and writes a category as JSON. Each body
 * takes the state last, as the command binding expects, and hands it to the service first. Results
 * go back as the service gave them, except for the usage counts, which are copied into the
 * commands' own record.
 */
#include "commands/categories/categories.h"

#include "services/categories/category_edit.h"

namespace quillora::commands {

void write_json(JsonWriter& w, const services::categories::Category& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("name", r.name);
  w.field("parentId", r.parent_id);
  w.field("categoryType", r.category_type);
  w.field("categoryGroup", r.category_group);
  w.field("icon", r.icon);
  w.field("color", r.color);
  w.field("taxRelevant", r.tax_relevant);
  w.field("isActive", r.is_active);
  w.field("fullPath", r.full_path);
  w.end_object();
}

namespace categories {

namespace svc = services::categories;

Result<std::vector<Category>> list_categories(state::AppState& state) { return svc::list_categories(state); }

Result<Category> get_category(std::int64_t id, state::AppState& state) { return svc::get_category(state, id); }

Result<Category> create_category(NewCategory input, state::AppState& state) {
  // The values are matched by position, not by name, so this order must follow the members of the
  // service's NewCategory. Swapping two texts, such as group and color, would still compile. The
  // input is a copy owned by this call, which is why its strings can be moved out.
  svc::NewCategory in{std::move(input.name),           input.parent_id,        std::move(input.category_type),
                      std::move(input.category_group), std::move(input.color), input.tax_relevant};
  return svc::create_category(state, in);
}

Result<Category> update_category(std::int64_t id, std::string name, state::AppState& state) {
  return svc::update_category(state, id, name);
}

Result<Category> set_category_tax_relevant(std::int64_t id, bool tax_relevant, state::AppState& state) {
  return svc::set_category_tax_relevant(state, id, tax_relevant);
}

Result<void> delete_category(std::int64_t id, state::AppState& state) { return svc::delete_category(state, id); }

Result<void> delete_category_with_reassign(std::int64_t id, std::optional<std::int64_t> reassign_to,
                                           state::AppState& state) {
  return svc::delete_category_with_reassign(state, id, reassign_to);
}

Result<CategoryUsage> category_usage(std::int64_t id, state::AppState& state) {
  auto usage = QTRY(svc::category_usage(state, id));
  // Also filled by position: two counts exchanged here would show under the wrong heading without
  // a compile error.
  return CategoryUsage{usage.transactions, usage.splits, usage.recurring_bills,
                       usage.payee_rules,  usage.budgets, usage.loans};
}

}  // namespace categories
}  // namespace quillora::commands
