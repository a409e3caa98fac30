// The SQLite provider's prepared statements, kept by their text. A kept
// statement gives the same results as a fresh one: the engine prepares it
// again by itself when the schema it was made for has changed.
#include <algorithm>
#include <functional>

#include "datalayer/db/sqlite_internal.hpp"

namespace fw::db {

// Hands the caller the kept statement for this exact text and drops it from both kept_ and order_,
// so the caller owns it until it calls GiveBack; nullptr when none is kept.
sqlite3_stmt *StatementCache::Take(std::string_view text) {
    auto found = kept_.find(text);
    if (found == kept_.end()) {
        return nullptr;
    }
    sqlite3_stmt *statement = found->second.statement;
    Order::iterator position = found->second.position;
    kept_.erase(found);
    order_.erase(position);
    return statement;
}

// Remembers text hashes in a ring that overwrites its oldest slot, so a text is kept only from its
// second run on; with 4 slots and nextSeen_ at 3, a new hash goes to slot 3 and nextSeen_ wraps to
// 0.
bool StatementCache::SeenBefore(size_t hash) {
    if (std::find(seen_.begin(), seen_.end(), hash) != seen_.end()) {
        return true;
    }
    seen_[nextSeen_] = hash;
    nextSeen_ = (nextSeen_ + 1) % seen_.size();
    return false;
}

// Finalizes instead of keeping when caching is off, when the text is new, or when a statement for
// it is already kept.
void StatementCache::GiveBack(std::string_view text, sqlite3_stmt *statement) {
    if (capacity_ == 0 || !SeenBefore(std::hash<std::string_view>{}(text)) ||
        kept_.count(text) != 0) {
        sqlite3_finalize(statement);
        return;
    }
    // A statement kept unreset would hold its read transaction open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // When full, the statement given back least recently, at the back of order_, is evicted.
    if (kept_.size() >= capacity_) {
        auto oldest = kept_.find(order_.back());
        sqlite3_finalize(oldest->second.statement);
        kept_.erase(oldest);
        order_.pop_back();
    }
    // kept_ and order_ gain and lose entries together; the stored list position lets Take erase in
    // constant time.
    order_.emplace_front(text);
    kept_.emplace(order_.front(), Kept{statement, order_.begin()});
}

void StatementCache::Clear() {
    for (auto &[text, kept] : kept_) {
        sqlite3_finalize(kept.statement);
    }
    kept_.clear();
    order_.clear();
}

// Empty text counts as blank, and so do semicolons, so a trailing ";" is no further statement.
bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
               c == ';';
    });
}

int PreparedStatement::Prepare() {
    statement_ = connection_.statements.Take(text_);
    if (statement_ != nullptr) {
        rest_ = {};
        return SQLITE_OK;
    }
    const char *tail = nullptr;
    // On SQLITE_OK statement_ may still be null, when the text holds only comments or blanks.
    int rc = sqlite3_prepare_v2(connection_.db, text_.data(), static_cast<int>(text_.size()),
                                &statement_, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        return rc;
    }
    rest_ = tail != nullptr ? text_.substr(static_cast<size_t>(tail - text_.data())) : "";
    return SQLITE_OK;
}

PreparedStatement::~PreparedStatement() {
    if (statement_ == nullptr) {
        return;
    }
    // Only a text holding a single statement is kept, because the cache key is the whole text and
    // a kept statement gets an empty rest_.
    if (IsBlank(rest_)) {
        connection_.statements.GiveBack(text_, statement_);
    } else {
        sqlite3_finalize(statement_);
    }
}

}  // namespace fw::db
