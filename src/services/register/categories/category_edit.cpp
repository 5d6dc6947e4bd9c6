/*
 * Changes the category tree and the rows that refer into it; the subtree statements share one
 * recursive prefix. Creating and renaming check the text first, then refuse a sibling's name and
 * write under one hold of the writer, and read the category back once that hold has ended.
 * Deleting with reassignment runs its checks, moves, budget removal and deactivation as one
 * transaction, so a failure at any step leaves everything as it was.
 */
#include "services/register/categories/category_edit.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "db/access.h"
#include "platform/text.h"

namespace quillora::services::categories {
namespace {

// Icon and is_active are not listed, so a new row takes the table's defaults for them.
constexpr std::string_view kInsertCategory = R"sql(
INSERT INTO categories (name, parent_id, category_type, category_group, color, tax_relevant)
VALUES (?1, ?2, ?3, ?4, ?5, ?6)
)sql";

// The reference columns a reassignment moves, in the order it moves them.
// Budgets are deleted instead, never moved.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMovedRefs = {{
    {"transactions", "category_id"},
    {"transaction_splits", "category_id"},
    {"recurring_bills", "category_id"},
    {"payee_rules", "category_id"},
    {"loan_terms", "interest_category_id"},
}};

// Every reference column counted by category_usage, in CategoryUsage order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCountedRefs = {{
    {"transactions", "category_id"},
    {"transaction_splits", "category_id"},
    {"recurring_bills", "category_id"},
    {"payee_rules", "category_id"},
    {"budgets", "category_id"},
    {"loan_terms", "interest_category_id"},
}};

// Table and column names come only from the constant tables above.
std::string with_descendants(std::string_view statement) {
  // WITH has to precede the statement it serves. The root is ?1, so a statement numbers its own
  // parameters from ?2.
  return std::string(kDescendantsCte) + std::string(statement);
}

const std::string kDeactivateSubtree =
    with_descendants("UPDATE categories SET is_active = 0\nWHERE id IN (SELECT id FROM descendants)");
const std::string kDeleteSubtreeBudgets =
    with_descendants("DELETE FROM budgets WHERE category_id IN (SELECT id FROM descendants)");
const std::string kTargetInSubtree = with_descendants("SELECT COUNT(*) FROM descendants WHERE id = ?2");

AppError category_not_found(int64_t id) { return AppError::not_found(fmt::format("Category {} not found", id)); }

Result<int64_t> count(db::Connection& conn, std::string_view sql, const db::Params& params) {
  return conn.query_row(sql, params, [](const db::Row& r) { return r.get<int64_t>(0); });
}

// Needs a caller's transaction, as its writes are separate statements. Deleting 4, which has a
// child 7, into 9 turns references to 4 and to 7 alike into 9; with no target both become NULL.
Result<void> reassign_in(db::Connection& tx, int64_t id, std::optional<int64_t> reassign_to) {
  // Without this check an unknown id would match no row in the later statements and pass for a
  // successful delete.
  if (QTRY(count(tx, "SELECT COUNT(*) FROM categories WHERE id = ?1", {id})) == 0) return category_not_found(id);
  if (reassign_to) {
    // An inactive target would take the moved rows into a category that list_categories leaves
    // out.
    if (QTRY(count(tx, "SELECT COUNT(*) FROM categories WHERE id = ?1 AND is_active = 1", {*reassign_to})) == 0) {
      return AppError::validation("Move-to category does not exist or is inactive");
    }
    // A target inside the subtree would be deactivated by the last step with the moved rows on it.
    // The root belongs to its own subtree, so a target equal to id is refused too.
    if (QTRY(count(tx, kTargetInSubtree, {id, *reassign_to})) > 0) {
      return AppError::validation("Cannot move transactions into the category being deleted");
    }
  }
  for (const auto& [table, column] : kMovedRefs) QTRY(reassign_category_refs(tx, table, column, id, reassign_to));
  QTRY(tx.execute(kDeleteSubtreeBudgets, {id}));
  QTRY(tx.execute(kDeactivateSubtree, {id}));
  return {};
}

// A sibling under the same parent already holding `name` (the table keeps
// names unique per parent), as a sentence that names both; `self` is the
// category being renamed. Top-level names are not unique, so they pass.
Result<void> refuse_sibling_name(db::Connection& conn, std::string_view name, std::optional<int64_t> parent_id,
                                 std::optional<int64_t> self) {
  if (!parent_id) return {};
  // With a missing parent the join below would find no row and so report no clash; that case is
  // ruled out first.
  if (QTRY(count(conn, "SELECT COUNT(*) FROM categories WHERE id = ?1", {*parent_id})) == 0) {
    return AppError::validation("The parent category no longer exists.");
  }
  // IS NOT handles null: when `self` is empty, `c.id IS NOT NULL` holds for every sibling, whereas
  // `<>` would yield NULL and hide each clash. On a rename it skips the category itself, so saving
  // an unchanged name passes.
  auto clash = QTRY(conn.query_optional(
      "SELECT c.is_active, p.name FROM categories c JOIN categories p ON p.id = c.parent_id\n"
      "WHERE c.parent_id = ?1 AND c.name = ?2 AND c.id IS NOT ?3",
      {*parent_id, std::string(name), self},
      [](const db::Row& r) { return std::pair<bool, std::string>(r.get<int64_t>(0) != 0, r.get<std::string>(1)); }));
  if (!clash) return {};
  // A deleted sibling still holds its name but is absent from the active list, so the message has
  // to explain why the name is taken.
  if (clash->first) {
    return AppError::validation(fmt::format("A category named \"{}\" already exists under {}.", name, clash->second));
  }
  return AppError::validation(fmt::format(
      "A deleted category named \"{}\" is still kept under {}, so that name cannot be used there again. Choose "
      "another name.",
      name, clash->second));
}

}  // namespace

// The type must match one of the three words exactly, so "Expense" is refused. The name is only
// tested for blankness here; create_category trims it when it writes.
Result<void> validate_new_category(const NewCategory& input) {
  if (platform::is_blank(input.name)) return AppError::validation("Category name cannot be empty");
  const std::string& t = input.category_type;
  if (t != "expense" && t != "income" && t != "transfer") {
    return AppError::validation(fmt::format("Invalid category type: {}", t));
  }
  return {};
}

// Table and column names cannot be bound as parameters and go into the SQL text as they are, so
// callers must pass constants, never user input.
Result<void> reassign_category_refs(db::Connection& tx, std::string_view table, std::string_view column, int64_t id,
                                    std::optional<int64_t> reassign_to) {
  std::string sql = with_descendants(
      fmt::format("UPDATE {0} SET {1} = ?2 WHERE {1} IN (SELECT id FROM descendants)", table, column));
  QTRY(tx.execute(sql, {id, reassign_to}));
  return {};
}

Result<int64_t> count_category_refs(db::Connection& conn, int64_t id, std::string_view table,
                                    std::string_view column) {
  std::string sql = with_descendants(
      fmt::format("SELECT COUNT(*) FROM {}\nWHERE {} IN (SELECT id FROM descendants)", table, column));
  return count(conn, sql, {id});
}

Result<Category> create_category(db::LazyDatabase ledger, const NewCategory& input) {
  QTRY(validate_new_category(input));
  return ledger.use([&](const db::Database& db) -> Result<Category> {
    // The sibling check and the insert share one hold of the writer, so no other write through it
    // can take the name in between. The new id is read on the same connection, since SQLite keeps
    // last_insert_rowid per connection.
    int64_t id = QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<int64_t> {
      QTRY(refuse_sibling_name(conn, platform::trim_white_space(input.name), input.parent_id, std::nullopt));
      QTRY(conn.execute(kInsertCategory, {platform::trim_white_space(input.name), input.parent_id, input.category_type,
                                          input.category_group, input.color, input.tax_relevant.value_or(false)}));
      return conn.last_insert_rowid();
    }));
    // Read back rather than assembled from the input, because full_path exists only as a query
    // result.
    return get_category(db, id);
  });
}

Result<Category> update_category(db::LazyDatabase ledger, int64_t id, const std::string& name) {
  std::string trimmed(platform::trim_white_space(name));
  if (trimmed.empty()) return AppError::validation("Category name cannot be empty");
  return ledger.use([&](const db::Database& db) -> Result<Category> {
    QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
      // Two levels of optional: the outer is empty when the id has no row, the inner when the
      // category is top-level. A missing row skips the sibling check and is reported by the zero
      // change count below.
      auto parent = QTRY(conn.query_optional("SELECT parent_id FROM categories WHERE id = ?1", {id},
                                             [](const db::Row& r) { return r.get<std::optional<int64_t>>(0); }));
      if (parent) QTRY(refuse_sibling_name(conn, trimmed, *parent, id));
      int64_t changed = QTRY(conn.execute("UPDATE categories SET name = ?1 WHERE id = ?2", {trimmed, id}));
      if (changed == 0) return category_not_found(id);
      return {};
    }));
    return get_category(db, id);
  });
}

// Flags this one row; descendants keep their own value. Setting the value it already has still
// counts as a change, so zero means that the id has no row.
Result<Category> set_category_tax_relevant(const db::Database& db, int64_t id, bool tax_relevant) {
  QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    int64_t changed = QTRY(conn.execute("UPDATE categories SET tax_relevant = ?1 WHERE id = ?2", {tax_relevant, id}));
    if (changed == 0) return category_not_found(id);
    return {};
  }));
  return get_category(db, id);
}

Result<void> delete_category(const db::Database& db, int64_t id) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // The count includes rows that were already inactive, so deleting a category twice succeeds.
    int64_t changed = QTRY(conn.execute(kDeactivateSubtree, {id}));
    if (changed == 0) return category_not_found(id);
    return {};
  });
}

Result<void> delete_category_with_reassign(const db::Database& db, int64_t id, std::optional<int64_t> reassign_to) {
  return db::with_transaction(db, [&](db::Connection& tx) { return reassign_in(tx, id, reassign_to); });
}

Result<CategoryUsage> category_usage(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) -> Result<CategoryUsage> {
    std::array<int64_t, kCountedRefs.size()> counts{};
    for (size_t i = 0; i < kCountedRefs.size(); ++i) {
      counts[i] = QTRY(count_category_refs(conn, id, kCountedRefs[i].first, kCountedRefs[i].second));
    }
    // Relies on kCountedRefs keeping the field order of CategoryUsage: swapping two of its entries
    // would swap two counts without a compile error.
    return CategoryUsage{counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]};
  });
}

}  // namespace quillora::services::categories
