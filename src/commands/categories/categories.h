// Bodies of the category commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/args.h"
#include "commands/json_writer.h"
#include "commands/results.h"
#include "error/result.h"
#include "services/categories/category.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands {

// Category belongs to the services namespace, but this overload sits beside JsonWriter, so an
// unqualified call finds it through the writer argument.
void write_json(JsonWriter& w, const services::categories::Category& r);

namespace categories {

using services::categories::Category;

// The binding recognises the state only as the last parameter and only as a plain AppState
// reference. Declared in another place or as const, it would be taken for an argument to decode.
Result<std::vector<Category>> list_categories(state::AppState& state);
Result<Category> get_category(std::int64_t id, state::AppState& state);
// Taken by value because the binding moves the decoded arguments into the call.
Result<Category> create_category(NewCategory input, state::AppState& state);
Result<Category> update_category(std::int64_t id, std::string name, state::AppState& state);
Result<Category> set_category_tax_relevant(std::int64_t id, bool tax_relevant, state::AppState& state);
Result<void> delete_category(std::int64_t id, state::AppState& state);
Result<void> delete_category_with_reassign(std::int64_t id, std::optional<std::int64_t> reassign_to,
                                           state::AppState& state);
Result<CategoryUsage> category_usage(std::int64_t id, state::AppState& state);

}  // namespace categories
}  // namespace quillora::commands
