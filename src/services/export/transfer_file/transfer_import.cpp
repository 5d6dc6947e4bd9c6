/*
 * Loads a transfer file into a ledger that has no accounts yet, turning the file's own ids into
 * ledger ids on the way. Reading checks encoding, format marker and version; one transaction then
 * applies the lists in dependency order, each step handing on a map from file id to ledger id that
 * later steps use to resolve their references. Links between transfers take a second pass, because
 * a row may name a peer listed after it. Accounts are written with a zero balance and recalculated
 * once the transaction is done, where a failure is logged and not returned.
 */
#include "services/export/transfer_file/transfer_import.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/database.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/bank/payee_rules/consolidation.h"
#include "services/export/transfer_file/transfer_reader.h"

namespace quillora::services::transfer_file {
namespace {

using IdMap = std::unordered_map<std::int64_t, std::int64_t>;

// Ids the zero-cost-basis clean-up binds per statement, well under the
// engine's limit on parameters.
constexpr std::size_t kIdsPerStatement = 500;

// For references a row can do without: a null id and an id the map lacks both give null, so the
// row is still written, just without that link.
std::optional<std::int64_t> map_optional_id(const IdMap& map, const OInt& id) {
  if (!id) return std::nullopt;
  const auto it = map.find(*id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// For references a row cannot do without: an id the file never defined as an account ends the
// import with a parse error instead of being dropped as in map_optional_id.
Result<std::int64_t> require_account_id(const IdMap& accounts, std::int64_t id) {
  const auto it = accounts.find(id);
  if (it == accounts.end()) return AppError::parse(fmt::format("Transfer file references unknown account {}", id));
  return it->second;
}

// A bill date as the schedule code writes it: "2024-1-5" reads leniently as
// 2024-01-05 but is no strict date, so auto-entry would hold the bill.
// Texts that do not read as a date are kept for the user to see and mend.
std::string padded_date(const std::string& text) {
  const auto d = platform::parse_ymd(text);
  return d ? platform::format_ymd(*d) : text;
}

// Null stays null, so an absent optional date is not turned into an empty text.
OText padded_date(const OText& text) {
  if (!text) return std::nullopt;
  return padded_date(*text);
}

// Runs a prepared INSERT and answers the new row's id.
Result<std::int64_t> insert(db::Connection& conn, db::Statement& st, const db::Params& params) {
  QTRY(st.execute(params));
  // Must directly follow the execute on the same connection: any insert in between would change
  // the id answered here.
  return conn.last_insert_rowid();
}

// The key a category merges by: its parent's ledger id (0 at the top) and
// its name in lower case.
struct CategoryKey {
  std::int64_t parent = 0;
  std::string name;
  bool operator==(const CategoryKey&) const = default;
};
// Covers the same two members that equality compares, so equal keys hash alike. Multiplying the
// parent's hash spreads small ids over the whole word before the XOR, which keeps one name under
// many parents from clustering.
struct CategoryKeyHash {
  std::size_t operator()(const CategoryKey& k) const {
    return std::hash<std::string>()(k.name) ^ (std::hash<std::int64_t>()(k.parent) * 0x9E3779B97F4A7C15ULL);
  }
};

// A pair of file ids, for the links a file claims.
struct IdPair {
  std::int64_t a = 0;
  std::int64_t b = 0;
  bool operator==(const IdPair&) const = default;
};
// Only the second id is multiplied, which makes the hash depend on order: (3, 7) and (7, 3) are
// different claims and should not routinely share a bucket.
struct IdPairHash {
  std::size_t operator()(const IdPair& p) const {
    return std::hash<std::int64_t>()(p.a) ^ (std::hash<std::int64_t>()(p.b) * 0x9E3779B97F4A7C15ULL);
  }
};

// The records of one list, all at once: for the short lists the applier
// needs whole (groups, accounts, categories, bills).
template <class R>
Result<std::vector<R>> read_all(const TransferDocument& doc, const ListSpan<R>& span) {
  std::vector<R> out;
  // The outline's count only sizes the buffer; the result holds as many records as are actually
  // visited.
  out.reserve(span.count);
  QTRY(each_record<R>(doc.text, span, [&](R& r) -> Result<void> {
    out.push_back(std::move(r));
    return {};
  }));
  return out;
}

// Each record of one list in file order, as it is read.
template <class R, class F>
Result<void> each(const TransferDocument& doc, const ListSpan<R>& span, F&& visit) {
  // Meant for the long lists, such as transactions and splits: the visitor writes each record out
  // as it comes, so the list is never gathered in a vector. The wrapper gives the lambda the exact
  // signature each_record is called with.
  return each_record<R>(doc.text, span, std::function<Result<void>(R&)>(std::forward<F>(visit)));
}

// Looks at accounts alone. Groups, categories and the like may already exist in the ledger, and
// the import steps for groups and categories merge into them. It has to run before
// import_accounts, or it would count the import's own rows.
Result<void> refuse_accounts(db::Connection& conn) {
  const std::int64_t accounts =
      QTRY(conn.query_row("SELECT COUNT(*) FROM accounts", {}, [](const db::Row& r) { return r.get<std::int64_t>(0); }));
  if (accounts > 0) return AppError::validation(kNeedsEmptyWorkspace);
  return {};
}

// Merges groups by lower-cased name. With a ledger group 4 "Savings" and a file group 9 "savings",
// nothing is inserted, 9 maps to 4, and the ledger's spelling and sort order stay.
Result<IdMap> import_groups(db::Connection& conn, const std::vector<TGroup>& groups) {
  std::unordered_map<std::string, std::int64_t> by_name;
  const auto existing = QTRY(conn.query_map("SELECT id, name FROM account_groups", {}, [](const db::Row& r) {
    return std::pair(r.get<std::int64_t>(0), r.get<std::string>(1));
  }));
  for (const auto& [id, name] : existing) by_name[platform::to_lower(name)] = id;
  db::Statement ins = QTRY(conn.prepare("INSERT INTO account_groups (name, sort_order) VALUES (?1, ?2)"));
  IdMap map;
  for (const TGroup& g : groups) {
    std::string key = platform::to_lower(g.name);
    auto it = by_name.find(key);
    if (it == by_name.end()) {
      const std::int64_t id = QTRY(insert(conn, ins, {g.name, g.sort_order}));
      // A new group joins the lookup too, so a second file group with the same name maps to this
      // row and makes no duplicate.
      it = by_name.emplace(std::move(key), id).first;
    }
    map[g.id] = it->second;
  }
  return map;
}

// Writes the balance as a literal 0, ignoring any figure from the file, because import_transfer
// recalculates each created account afterwards. An account whose group is unknown is imported
// without a group.
Result<IdMap> import_accounts(db::Connection& conn, const std::vector<TAccount>& accounts, const IdMap& groups) {
  db::Statement ins = QTRY(conn.prepare(
      "INSERT INTO accounts (name, account_type, institution, account_number_masked, current_balance, "
      "credit_limit, is_active, sort_order, cost_basis_method, auto_add_imports, group_id) "
      "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8, ?9, ?10)"));
  IdMap map;
  for (const TAccount& a : accounts) {
    map[a.id] = QTRY(insert(conn, ins,
                            {a.name, a.account_type, a.institution, a.account_number_masked, a.credit_limit,
                             a.is_active, a.sort_order, a.cost_basis_method, a.auto_add_imports,
                             map_optional_id(groups, a.group_id)}));
  }
  return map;
}

// The order in which the categories are placed: a record is placed once a
// record carrying its parent's id has been placed, in passes over the list
// in file order, a child listed before its parent waiting for the next pass.
// The pass of each record is found as a shortest path (a parent listed
// before the child costs no pass, one listed after it costs one), so a long
// chain listed child first costs no pass per link. Records that no pass can
// place (a cycle, a parent the file lacks) make the file unusable.
Result<std::vector<std::size_t>> category_placing_order(const std::vector<TCategory>& categories) {
  const std::size_t n = categories.size();
  // Stands for infinity in the search: any real pass number is smaller, so the first route to a
  // record is always accepted. Records enter the queue only after getting a real pass, so adding a
  // cost to it cannot overflow.
  constexpr std::size_t kUnplaced = std::numeric_limits<std::size_t>::max();
  std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
  std::vector<std::size_t> pass(n, kUnplaced);
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < n; ++i) {
    if (categories[i].parent_id) {
      // Indexed by the parent's file id and not by position, since the parent may come later in
      // the list. Records without a parent are the starting points, in pass 0.
      children[*categories[i].parent_id].push_back(i);
    } else {
      pass[i] = 0;
      queue.push_back(i);
    }
  }
  // 0-1 breadth first: a record reached at no cost goes to the front.
  while (!queue.empty()) {
    const std::size_t p = queue.front();
    queue.pop_front();
    const auto it = children.find(categories[p].id);
    if (it == children.end()) continue;
    for (const std::size_t c : it->second) {
      if (c == p) continue;
      // Positions decide the cost. A parent at index 2 places a child at index 5 in the same pass,
      // but a child at index 1 has already been gone by and waits for the next. Listed as
      // grandchild, child, root, the three get passes 2, 1 and 0.
      const std::size_t cost = c > p ? 0 : 1;
      // Only a strictly lower pass is taken, so a record is queued again only when it improves and
      // the search must end, even where parent ids form a loop. If several records carry the
      // parent's id, the one giving the earliest pass counts.
      if (pass[p] + cost >= pass[c]) continue;
      pass[c] = pass[p] + cost;
      if (cost == 0) {
        queue.push_front(c);
      } else {
        queue.push_back(c);
      }
    }
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A loop is not reachable from any record without a parent, so its members, and everything
    // below them, still hold the starting value here.
    if (pass[i] == kUnplaced) return AppError::parse("Transfer file has a category parent cycle");
    order[i] = i;
  }
  // The sort must be stable: a parent and a child listed after it can share a pass, and only the
  // kept file order puts the parent first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pass[a] < pass[b]; });
  return order;
}

// Merges by ledger parent and lower-cased name, parents first because a child's key needs its
// parent's ledger id. Say the ledger has "Food" as 3 at the top level: file category 12 "food"
// maps to 3, and a file child of 12 is then looked up under parent 3, so it can match the ledger's
// own child there.
Result<IdMap> import_categories(db::Connection& conn, const std::vector<TCategory>& categories) {
  const std::vector<std::size_t> order = QTRY(category_placing_order(categories));
  std::unordered_map<CategoryKey, std::int64_t, CategoryKeyHash> by_key;
  const auto existing = QTRY(conn.query_map("SELECT id, name, parent_id FROM categories", {}, [](const db::Row& r) {
    return std::tuple(r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::optional<std::int64_t>>(2));
  }));
  for (const auto& [id, name, parent] : existing) by_key[{parent.value_or(0), platform::to_lower(name)}] = id;

  db::Statement merge = QTRY(conn.prepare(
      "UPDATE categories SET is_active = ?2, icon = ?3, color = ?4, category_group = ?5 WHERE id = ?1"));
  db::Statement mark_tax = QTRY(conn.prepare("UPDATE categories SET tax_relevant = 1 WHERE id = ?1"));
  db::Statement ins = QTRY(conn.prepare(
      "INSERT INTO categories (name, parent_id, category_type, category_group, icon, color, tax_relevant, "
      "is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  IdMap map;
  for (const std::size_t i : order) {
    const TCategory& c = categories[i];
    // The placing order guarantees the parent's id is mapped by now.
    const std::optional<std::int64_t> parent = c.parent_id ? std::optional(map.at(*c.parent_id)) : std::nullopt;
    CategoryKey key{parent.value_or(0), platform::to_lower(c.name)};
    const auto found = by_key.find(key);
    if (found != by_key.end()) {
      // A merge keeps the ledger's name, parent and type; a tax mark is
      // never taken away.
      QTRY(merge.execute({found->second, c.is_active, c.icon, c.color, c.category_group}));
      if (c.tax_relevant) QTRY(mark_tax.execute({found->second}));
      map[c.id] = found->second;
    } else {
      const std::int64_t id = QTRY(insert(
          conn, ins, {c.name, parent, c.category_type, c.category_group, c.icon, c.color, c.tax_relevant, c.is_active}));
      // Later file categories with the same parent and name now find this row and update it.
      // Several file ids can therefore map to one ledger id, which the budget import has to allow
      // for.
      by_key.emplace(std::move(key), id);
      map[c.id] = id;
    }
  }
  return map;
}

// Needs the account and category maps complete. An unknown owning account ends the import, while
// an unknown category or transfer target becomes null. Of all the dates imported, only the bill's
// three pass through padded_date; the others are written as the file has them.
Result<IdMap> import_bills(db::Connection& conn, const std::vector<TBill>& bills, const IdMap& accounts,
                           const IdMap& categories) {
  db::Statement ins = QTRY(conn.prepare(
      "INSERT INTO recurring_bills (account_id, payee, category_id, memo, amount, frequency, interval_count, "
      "start_date, end_date, next_due_date, day_of_month, day_of_week, auto_enter, auto_enter_days_ahead, "
      "remind_days_ahead, is_active, is_transfer, transfer_to_account_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)"));
  IdMap map;
  for (const TBill& b : bills) {
    const std::int64_t account = QTRY(require_account_id(accounts, b.account_id));
    map[b.id] = QTRY(insert(
        conn, ins,
        {account, b.payee, map_optional_id(categories, b.category_id), b.memo, b.amount, b.frequency,
         b.interval_count, padded_date(b.start_date), padded_date(b.end_date), padded_date(b.next_due_date),
         b.day_of_month, b.day_of_week, b.auto_enter,
         b.auto_enter_days_ahead, b.remind_days_ahead, b.is_active, b.is_transfer,
         map_optional_id(accounts, b.transfer_to_account_id)}));
  }
  return map;
}

// What the file says of its transfer links, for confirming each one.
struct LinkClaims {
  // file id -> the transfer link of the record the id maps to (the last
  // record carrying it, as the id map keeps).
  std::unordered_map<std::int64_t, OInt> peer_of;
  // (owner, mirror) of every split leg.
  std::unordered_set<IdPair, IdPairHash> legs;
  // (file id, peer's file id) of every row that names a peer, in file order.
  std::vector<IdPair> links;
};

// First half of the transfer linking: rows go in without a peer id, since the peer may not have a
// row yet, and what each row claims is collected for link_transfers. The transfer account name is
// stored as given and cleared only if the link is confirmed.
Result<IdMap> import_transactions(db::Connection& conn, const TransferDocument& doc, const IdMap& accounts,
                                  const IdMap& categories, const IdMap& bills, LinkClaims& claims) {
  db::Statement ins = QTRY(conn.prepare(
      "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status, source, "
      "bank_transaction_id, recurring_bill_id, transfer_account_name, raw_bank_description, has_splits) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"));
  IdMap map;
  map.reserve(doc.outline.transactions.count);
  claims.peer_of.reserve(doc.outline.transactions.count);
  QTRY(each(doc, doc.outline.transactions, [&](TTxn& t) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, t.account_id));
    map[t.id] = QTRY(insert(conn, ins,
                            {account, t.date, t.payee, map_optional_id(categories, t.category_id), t.memo, t.amount,
                             t.check_number, t.status, t.source, t.bank_transaction_id,
                             map_optional_id(bills, t.recurring_bill_id), t.transfer_account_name,
                             t.raw_bank_description, t.has_splits}));
    // Assigns, as the id map above does, so that with a repeated file id both describe the last
    // record. Rows without a link are entered too, with a null that matches no id.
    claims.peer_of[t.id] = t.transfer_transaction_id;
    if (t.transfer_transaction_id) claims.links.push_back({t.id, *t.transfer_transaction_id});
    return {};
  }));
  return map;
}

// Has to run before link_transfers. When a split is one side of a transfer, the mirror transaction
// names the split's owner, but the owner's own link need not name the mirror; the leg collected
// here is then the only proof of the other side.
Result<void> claim_legs(const TransferDocument& doc, LinkClaims& claims) {
  return each(doc, doc.outline.transaction_splits, [&](TSplit& s) -> Result<void> {
    if (s.transfer_transaction_id) claims.legs.insert({s.transaction_id, *s.transfer_transaction_id});
    return {};
  });
}

// True only if the row is in the file and its own link is exactly the target; a missing row and a
// null link both answer false.
bool names(const LinkClaims& claims, std::int64_t row, std::int64_t target) {
  const auto it = claims.peer_of.find(row);
  return it != claims.peer_of.end() && it->second == target;
}

// Writes a link only if the other side agrees. Row 10 naming 20 is linked when 20 is in the file
// and either names 10 itself or owns a split leg whose mirror is 10. Each direction is its own
// claim, so an ordinary pair takes two updates.
Result<void> link_transfers(db::Connection& conn, const IdMap& map, const LinkClaims& claims) {
  db::Statement link = QTRY(conn.prepare(
      "UPDATE transactions SET transfer_transaction_id = ?1, transfer_account_name = NULL WHERE id = ?2"));
  std::int64_t unpaired = 0;
  for (const auto& [own, peer] : claims.links) {
    const auto peer_row = map.find(peer);
    const bool confirmed = peer != own && peer_row != map.end() &&
                           (names(claims, peer, own) || claims.legs.count({peer, own}) > 0);
    // An unconfirmed claim is not an error. The row stays as inserted, with no peer id and
    // whatever account name the file gave it.
    if (!confirmed) {
      ++unpaired;
      continue;
    }
    // The lookup of the row's own id cannot miss: a claim is recorded only after its transaction
    // was inserted and mapped.
    QTRY(link.execute({peer_row->second, map.at(own)}));
  }
  if (unpaired > 0) {
    logging::info(kLogTarget,
                  "linked transfers imported unpaired (peer transaction absent from file); each keeps a healable "
                  "peer name only if the file carried one transfers={}",
                  unpaired);
  }
  return {};
}

// Checks the opposite direction to link_transfers. A leg of transaction 10 pointing at 20 is
// linked only if 20 names 10, the very claim that the leg confirmed for 20, so both ends are
// linked or neither is.
Result<void> import_splits(db::Connection& conn, const TransferDocument& doc, const IdMap& txns,
                           const IdMap& categories, const LinkClaims& claims) {
  db::Statement ins = QTRY(conn.prepare(
      "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order, "
      "transfer_transaction_id, transfer_account_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  std::int64_t orphans = 0;
  QTRY(each(doc, doc.outline.transaction_splits, [&](TSplit& s) -> Result<void> {
    const auto owner = txns.find(s.transaction_id);
    // A split whose transaction is not in the file has no row to belong to; it is passed over
    // without an error and is not counted as an orphan leg.
    if (owner == txns.end()) return {};
    std::optional<std::int64_t> mirror;
    OText name = s.transfer_account_name;
    if (s.transfer_transaction_id) {
      const std::int64_t leg = *s.transfer_transaction_id;
      const auto mirror_row = txns.find(leg);
      if (leg != s.transaction_id && mirror_row != txns.end() && names(claims, leg, s.transaction_id)) {
        mirror = mirror_row->second;
        // A linked leg finds its counterpart through the mirror id, so the name is dropped, as
        // link_transfers does for whole transactions. An orphan leg keeps the name as its only
        // trace of the other account.
        name.reset();
      } else {
        ++orphans;
      }
    }
    QTRY(ins.execute({owner->second, map_optional_id(categories, s.category_id), s.amount, s.memo, s.sort_order,
                      mirror, name}));
    return {};
  }));
  if (orphans > 0) {
    logging::info(kLogTarget, "split transfer legs imported as orphans (mirror transaction absent from file) legs={}",
                  orphans);
  }
  return {};
}

// Runs after the transactions so that a trade can point at its bank-side row. That link may fall
// away to null, but a trade or holding with an unknown account ends the import.
Result<void> import_investments(db::Connection& conn, const TransferDocument& doc, const IdMap& accounts,
                                const IdMap& txns) {
  db::Statement trade = QTRY(conn.prepare(
      "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount, memo, "
      "linked_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  QTRY(each(doc, doc.outline.investment_transactions, [&](TInvTxn& t) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, t.account_id));
    QTRY(trade.execute({account, t.date, t.txn_type, t.symbol, t.shares, t.price, t.fee, t.amount, t.memo,
                        map_optional_id(txns, t.linked_transaction_id)}));
    return {};
  }));
  db::Statement holding = QTRY(conn.prepare(
      "INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, price_as_of, source, "
      "cost_basis) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  return each(doc, doc.outline.holdings, [&](THolding& h) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, h.account_id));
    // A feed's, import's or quote's holding has no feed behind it here.
    const char* source = h.source == "cash" ? "cash" : "manual";
    QTRY(holding.execute({account, h.symbol, h.description, h.shares, h.price, h.market_value, h.price_as_of, source,
                          h.cost_basis}));
    return {};
  });
}

// A zero cost basis on a position whose only history is dividends was
// written by a feed that knew no basis; it means "unknown", not "free".
Result<void> clear_dividend_only_zero_basis(db::Connection& conn, const std::vector<std::int64_t>& accounts) {
  std::int64_t cleared = 0;
  for (std::size_t from = 0; from < accounts.size(); from += kIdsPerStatement) {
    // The last batch takes what is left: 1200 accounts go in statements of 500, 500 and 200.
    const std::size_t count = std::min(kIdsPerStatement, accounts.size() - from);
    std::string marks;
    db::Params ids;
    for (std::size_t i = 0; i < count; ++i) {
      // Builds one placeholder per id, "?,?,?" for three, in step with the bound values; the two
      // counts must stay equal.
      marks += i ? ",?" : "?";
      ids.emplace_back(accounts[from + i]);
    }
    // History is matched by account and symbol. The first EXISTS demands at least one entry, so a
    // holding without any history keeps its zero; the NOT EXISTS spares positions with a buy,
    // sell, reinvest or split, where a zero may be real.
    cleared += QTRY(conn.execute(
        "UPDATE holdings SET cost_basis = NULL, updated_at = datetime('now') WHERE cost_basis = 0 "
        "AND account_id IN (" + marks + ") "
        "AND EXISTS (SELECT 1 FROM investment_transactions it WHERE it.account_id = holdings.account_id "
        "AND it.symbol = holdings.symbol) "
        "AND NOT EXISTS (SELECT 1 FROM investment_transactions it WHERE it.account_id = holdings.account_id "
        "AND it.symbol = holdings.symbol AND it.txn_type IN ('buy','sell','reinvest','split'))",
        ids));
  }
  if (cleared > 0) {
    logging::info(kLogTarget,
                  "Cleared a fabricated zero cost basis on dividend-only positions carried by the transfer file "
                  "rows={}",
                  cleared);
  }
  return {};
}

// Missing owners are treated differently by list: budgets and bill overrides without a known
// category or bill are skipped, while a suggestion dismissal with an unknown account ends the
// import.
Result<void> import_schedules(db::Connection& conn, const TransferDocument& doc, const IdMap& accounts,
                              const IdMap& categories, const IdMap& bills, const IdMap& txns) {
  // Collisions are expected, because categories merge. If file categories 12 and 15 both became
  // ledger category 3 and each has a budget for the same month, the first one stays; a budget the
  // ledger already had for that month stays as well.
  db::Statement budget = QTRY(conn.prepare(
      "INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(category_id, month) DO NOTHING"));
  QTRY(each(doc, doc.outline.budgets, [&](TBudget& b) -> Result<void> {
    const auto category = categories.find(b.category_id);
    if (category == categories.end()) return {};
    QTRY(budget.execute({category->second, b.month, b.amount}));
    return {};
  }));
  db::Statement override_row = QTRY(conn.prepare(
      "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, amount, payee, memo, is_skipped, "
      "is_dismissed, entered_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  QTRY(each(doc, doc.outline.recurring_bill_overrides, [&](TOverride& o) -> Result<void> {
    const auto bill = bills.find(o.recurring_bill_id);
    if (bill == bills.end()) return {};
    QTRY(override_row.execute({bill->second, o.occurrence_date, o.amount, o.payee, o.memo, o.is_skipped,
                               o.is_dismissed, map_optional_id(txns, o.entered_transaction_id)}));
    return {};
  }));
  // A dismissal without a timestamp gets the time of the import.
  db::Statement dismissal = QTRY(conn.prepare(
      "INSERT INTO recurring_suggestion_dismissals (account_id, payee_lower, dismissed_at) "
      "VALUES (?1, ?2, COALESCE(?3, datetime('now'))) ON CONFLICT(account_id, payee_lower) DO NOTHING"));
  return each(doc, doc.outline.recurring_suggestion_dismissals, [&](TDismissal& d) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, d.account_id));
    QTRY(dismissal.execute({account, d.payee_lower, d.dismissed_at}));
    return {};
  });
}

// Everything here except payee rules hangs on an account and ends the import if that account is
// unknown. A payee rule or loan whose category is unknown is still imported, with a null category.
Result<void> import_planning(db::Connection& conn, const TransferDocument& doc, const IdMap& accounts,
                             const IdMap& categories) {
  db::Statement rule = QTRY(conn.prepare(
      "INSERT INTO payee_rules (match_pattern, match_type, canonical_payee, category_id, priority, is_auto) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  QTRY(each(doc, doc.outline.payee_rules, [&](TPayeeRule& r) -> Result<void> {
    QTRY(rule.execute({r.match_pattern, r.match_type, r.canonical_payee, map_optional_id(categories, r.category_id),
                       r.priority, r.is_auto}));
    return {};
  }));
  db::Statement goal = QTRY(conn.prepare(
      "INSERT INTO savings_goals (name, account_id, target_amount, target_date) VALUES (?1, ?2, ?3, ?4)"));
  QTRY(each(doc, doc.outline.savings_goals, [&](TGoal& g) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, g.account_id));
    QTRY(goal.execute({g.name, account, g.target_amount, g.target_date}));
    return {};
  }));
  db::Statement loan = QTRY(conn.prepare(
      "INSERT INTO loan_terms (account_id, annual_rate_pct, payment_amount, payment_day_of_month, "
      "interest_category_id, original_amount, start_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  QTRY(each(doc, doc.outline.loan_terms, [&](TLoanTerms& l) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, l.account_id));
    QTRY(loan.execute({account, l.annual_rate_pct, l.payment_amount, l.payment_day_of_month,
                       map_optional_id(categories, l.interest_category_id), l.original_amount, l.start_date}));
    return {};
  }));
  // A label repeated for one account is skipped, and the row already there keeps its sort order
  // and built-in flag.
  db::Statement check_ref = QTRY(conn.prepare(
      "INSERT INTO check_ref_types (account_id, label, sort_order, is_builtin) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(account_id, label) DO NOTHING"));
  QTRY(each(doc, doc.outline.check_ref_types, [&](TCheckRef& c) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, c.account_id));
    QTRY(check_ref.execute({account, c.label, c.sort_order, c.is_builtin}));
    return {};
  }));
  // One balance per account and date: the first snapshot in the file wins over later ones for the
  // same day.
  db::Statement snapshot = QTRY(conn.prepare(
      "INSERT INTO balance_snapshots (account_id, date, balance) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(account_id, date) DO NOTHING"));
  return each(doc, doc.outline.balance_snapshots, [&](TSnapshot& s) -> Result<void> {
    const std::int64_t account = QTRY(require_account_id(accounts, s.account_id));
    QTRY(snapshot.execute({account, s.date, s.balance}));
    return {};
  });
}

}  // namespace

// Expects the caller to have opened a transaction and opens none itself. The order follows the
// references: groups before accounts, accounts and categories before bills, bills before
// transactions, and both link claims before any link is written. Answers the ledger ids of the
// created accounts in ascending order.
Result<std::vector<std::int64_t>> apply_transfer_file(db::Connection& conn, const TransferDocument& doc) {
  const TransferOutline& f = doc.outline;
  QTRY(refuse_accounts(conn));
  const IdMap groups = QTRY(import_groups(conn, QTRY(read_all(doc, f.account_groups))));
  const IdMap accounts = QTRY(import_accounts(conn, QTRY(read_all(doc, f.accounts)), groups));
  const IdMap categories = QTRY(import_categories(conn, QTRY(read_all(doc, f.categories))));
  const IdMap bills = QTRY(import_bills(conn, QTRY(read_all(doc, f.recurring_bills)), accounts, categories));
  LinkClaims claims;
  const IdMap txns = QTRY(import_transactions(conn, doc, accounts, categories, bills, claims));
  QTRY(claim_legs(doc, claims));
  QTRY(link_transfers(conn, txns, claims));
  QTRY(import_splits(conn, doc, txns, categories, claims));
  QTRY(import_investments(conn, doc, accounts, txns));

  std::vector<std::int64_t> created;
  created.reserve(accounts.size());
  for (const auto& [file_id, id] : accounts) created.push_back(id);
  // The map yields its entries in no particular order; sorting makes the returned list, and the
  // recalculation that follows it, repeatable.
  std::sort(created.begin(), created.end());
  // Has to come after import_investments, as it judges each holding by the trades already in the
  // table.
  if (!created.empty()) QTRY(clear_dividend_only_zero_basis(conn, created));

  QTRY(import_schedules(conn, doc, accounts, categories, bills, txns));
  QTRY(import_planning(conn, doc, accounts, categories));
  // Waits until import_planning has added the file's rules, so that they are there to be
  // consolidated.
  const payee_rules::PayeeRuleCleanupSummary tidied = QTRY(payee_rules::consolidate_payee_rules(conn));
  if (tidied.rewritten + tidied.deleted > 0) {
    logging::info(kLogTarget, "Consolidated redundant payee rules carried by the transfer file rewritten={} deleted={}",
                  tidied.rewritten, tidied.deleted);
  }
  return created;
}

// Puts the check for existing accounts and all the inserts into one transaction, so they stand as
// a single unit.
Result<std::vector<std::int64_t>> run_transfer_import(const db::Database& db, const TransferDocument& doc) {
  return db::with_transaction(db, [&](db::Connection& conn) { return apply_transfer_file(conn, doc); });
}

// Works on a view of the caller's bytes, not a copy, and the records are read from that text only
// during the import. The byte vector must therefore outlive the returned document and stay
// unchanged.
Result<TransferDocument> read_transfer_file(const std::vector<std::uint8_t>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!platform::is_valid_utf8(text)) return AppError::parse("Transfer file is not valid UTF-8");
  TransferDocument doc{text, QTRY(outline_transfer_file(text))};
  if (doc.outline.format != kFormat) return AppError::parse("Not a Quillora transfer file (wrong format marker)");
  // Tested after the format marker, so a foreign file is told it is the wrong kind, not too new.
  // Only higher versions are refused: if 3 were supported, files of version 1 to 3 would pass and
  // 4 would not.
  if (doc.outline.version > kVersion) {
    return AppError::validation(fmt::format(
        "This transfer file was made by a newer version of Quillora (file version {}, supported {}). Update this "
        "app, then import again.",
        doc.outline.version, kVersion));
  }
  return doc;
}

// Reads and checks the file before using the ledger, so a bad file fails without touching it. The
// import and each recalculation are separate uses of the ledger, which keeps the imported rows
// independent of how the recalculations turn out.
Result<TransferImportSummary> import_transfer(db::LazyDatabase ledger, const std::vector<std::uint8_t>& bytes) {
  const TransferDocument doc = QTRY(read_transfer_file(bytes));
  const std::vector<std::int64_t> created =
      QTRY(ledger.use([&](const db::Database& db) { return run_transfer_import(db, doc); }));
  // The rows are in: a balance that fails to recalculate is no reason to
  // answer an error for them (a retry would meet a ledger with accounts).
  for (const std::int64_t id : created) {
    // One call per account, so a failure is logged for that account and the loop goes on to the
    // rest.
    auto done = ledger.use([&](const db::Database& db) { return balance_calculator::recalculate_account(db, id); });
    if (!done.ok()) {
      logging::warn(kLogTarget, "Recalculating an imported account failed; the next unlock repairs it account_id={}: {}",
                    id, done.error());
    }
  }
  // Computed from the file's outline and not from the rows written, so it reports what the file
  // lists.
  const TransferImportSummary summary = summarize(doc.outline);
  logging::info(kLogTarget, "Transfer file import complete accounts={} transactions={}", summary.accounts,
                summary.transactions);
  return summary;
}

}  // namespace quillora::services::transfer_file
