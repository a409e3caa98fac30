// Select statements of every dialect.
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "agent/log.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/sql/sql_generate.hpp"
#include "datalayer/sql/sql_values.hpp"

namespace fw::sql {

namespace {

// A where-tree deeper than this is refused rather than walked (a tree that
// loops back on itself would otherwise never end).
constexpr int kMaxCriteriaDepth = 4096;

// It logs, marks out as refused and returns false, so a caller can return its result directly.
bool Refuse(SqlText &out, const char *message) {
    LogError("%s", message);
    out.Refuse();
    return false;
}

template <class T>
T *Element(const VectorNode *node) {
    // The cast is unchecked: the caller must know which type each list holds.
    return static_cast<T *>(node->element);
}

bool IsEmpty(const Vector *list) {
    return list == nullptr || list->head == nullptr;
}

// The column's prefix: its table alias, else its table name, with a dot.
void WritePrefix(SqlText &out, const SelectColumn &column) {
    // The alias takes precedence over the table name; with neither, the column is written bare.
    const char *prefix = column.tableAlias != nullptr ? column.tableAlias : column.tableName;
    if (prefix != nullptr) {
        out << prefix << '.';
    }
}

// A column as a having condition names it: with its aggregate function.
bool WriteAggregate(SqlText &out, const SelectColumn &column) {
    // The function number is checked against the name count before it indexes
    // gv_aggregateFunctionNames.
    if (column.function >= SQL_FUNCTION_NAME_COUNT) {
        return Refuse(out, "Invalid aggregate function\n");
    }
    if (column.function == SQL_FUNCTION_DISTINCT) {
        return Refuse(out, "DISTINCT is not a condition's function\n");
    }
    if (column.function != SQL_FUNCTION_NONE) {
        out << gv_aggregateFunctionNames[column.function] << '(';
    }
    if (column.columnName != nullptr) {
        WritePrefix(out, column);
        out << column.columnName;
    } else if (column.function == SQL_FUNCTION_COUNT) {
        out << '*';
    } else {
        return Refuse(out, "\nColumn Name is NULL\n");
    }
    if (column.function != SQL_FUNCTION_NONE) {
        out << ')';
    }
    return true;
}

// A bound of a BETWEEN range without its blanks; a bound in quotes loses
// them, and its doubled quotes their doubling.
std::string UnquotedBound(std::string_view text) {
    // An all-blank bound gives an empty string, which SplitRange treats as a missing bound.
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::string();
    }
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // Only a bound at least two characters long and quoted at both ends is unquoted. A lone "'" is
    // kept as it is.
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') {
        return std::string(text);
    }
    std::string inner;
    text = text.substr(1, text.size() - 2);
    for (size_t k = 0; k < text.size(); ++k) {
        inner += text[k];
        // A doubled quote inside keeps one quote and skips the other, so 'it''s' becomes it's.
        if (text[k] == '\'' && k + 1 < text.size() && text[k + 1] == '\'') {
            ++k;
        }
    }
    return inner;
}

// The bounds of a BETWEEN value, "low AND high" (the word in any case).
bool SplitRange(std::string_view range, std::string &low, std::string &high) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // The range is split at the first "and" in any case that has a blank or tab on each side, so
    // "1 AND 5" gives 1 and 5. "Band" or "andes" do not split.
    for (size_t i = 0; i + 5 <= range.size(); ++i) {
        if (blank(range[i]) && strncasecmp(range.data() + i + 1, "and", 3) == 0 &&
            blank(range[i + 4])) {
            low = UnquotedBound(range.substr(0, i));
            high = UnquotedBound(range.substr(i + 5));
            return !low.empty() && !high.empty();
        }
    }
    return false;
}

// The operator and value of a condition whose column the caller wrote: gap,
// the operator, two blanks and the value; gap and "IS NULL " for a missing
// value compared with "=".
bool WriteComparison(SqlText &out, const DialectFacts &dialect, const CriteriaCondition &node,
                     const char *gap) {
    const SelectColumn &column = *node.column;
    ValueSite site = {column.tableName, column.columnName};
    uint8_t op = node.operatorIndex;
    // AND and OR belong to the tree's branches, not to a comparison, and any number at or past the
    // name count would index past gv_criteriaOperatorNames.
    if (op == SQL_OPERATOR_INVALID || op == SQL_OPERATOR_AND || op == SQL_OPERATOR_OR ||
        op >= SQL_OPERATOR_NAME_COUNT) {
        LogError("Invalid criteria operator %d for column %s\n", op, OrNone(column.columnName));
        out.Refuse();
        return false;
    }
    if (node.value == nullptr) {
        // A comparison with NULL is never true: "= NULL" means IS NULL.
        if (op != SQL_OPERATOR_EQUAL && op != SQL_OPERATOR_NOT_EQUAL) {
            LogError("Criteria value of column %s is missing\n", OrNone(column.columnName));
            out.Refuse();
            return false;
        }
        // With a null value, "=" is written as the gap and "IS NULL ", and "<>" as "IS NOT NULL ".
        out << gap << (op == SQL_OPERATOR_EQUAL ? "IS NULL " : "IS NOT NULL ");
        return true;
    }
    // The operator's name from gv_criteriaOperatorNames is followed by two blanks before the
    // value.
    out << gap << gv_criteriaOperatorNames[op] << "  ";
    // A value of a type without values is taken for the text it holds.
    uint8_t type =
        column.dataType == KEL_SQL_NOT_SUPPORTED_TYPE ? KEL_SQL_VARCHAR : column.dataType;
    // BETWEEN's value is a text holding both bounds. Each bound is written as a literal of the
    // column's type, so "10 and 20" on an int column becomes the two literals 10 and 20 joined by
    // " AND ".
    if (op == SQL_OPERATOR_BETWEEN) {
        std::string low, high;
        std::string_view range(reinterpret_cast<const char *>(node.value),
                               static_cast<size_t>(node.valueLength));
        if (!SplitRange(range, low, high)) {
            LogError("The range of column %s is not two bounds joined by AND\n",
                     OrNone(column.columnName));
            out.Refuse();
            return false;
        }
        if (!WriteLiteralFromText(out, dialect, type, low, site)) {
            return false;
        }
        out << " AND ";
        if (!WriteLiteralFromText(out, dialect, type, high, site)) {
            return false;
        }
    } else if (!WriteLiteral(out, dialect, type, node.value, node.valueLength, site)) {
        return false;
    }
    out << ' ';
    return true;
}

// A leaf is written as a blank, the column with its prefix, then the comparison with a one-blank
// gap.
bool WriteCondition(SqlText &out, const DialectFacts &dialect, const CriteriaCondition &node) {
    const SelectColumn &column = *node.column;
    if (column.columnName == nullptr) {
        return Refuse(out, "\nColumn Name is NULL\n");
    }
    out << ' ';
    WritePrefix(out, column);
    out << column.columnName;
    return WriteComparison(out, dialect, node, " ");
}

// Every AND and OR node is parenthesised, so the tree's own grouping holds
// whatever the database's precedence.
bool WriteTree(SqlText &out, const DialectFacts &dialect, const CriteriaCondition *node,
               int depth) {
    // An empty subtree writes nothing and succeeds, so a null criteria gives a bare "where ".
    if (node == nullptr) {
        return true;
    }
    // depth is 0 at the root and grows by one for each branch level.
    if (depth > kMaxCriteriaDepth) {
        return Refuse(out, "Criteria nested too deep\n");
    }
    bool branch = node->operatorIndex == SQL_OPERATOR_AND || node->operatorIndex == SQL_OPERATOR_OR;
    // A node that has a column is written as a leaf even if its operator is AND or OR;
    // WriteComparison then refuses that operator. A leaf without a column is refused.
    if (!branch || node->column != nullptr) {
        if (node->column == nullptr) {
            return Refuse(out, "\nEmpty Column Assigned\n");
        }
        return WriteCondition(out, dialect, *node);
    }
    // A branch needs both operands.
    if (node->left == nullptr || node->right == nullptr) {
        return Refuse(out, "Criteria operand is NULL\n");
    }
    out << '(';
    if (!WriteTree(out, dialect, node->left, depth + 1)) {
        return false;
    }
    out << ' ' << gv_criteriaOperatorNames[node->operatorIndex] << ' ';
    if (!WriteTree(out, dialect, node->right, depth + 1)) {
        return false;
    }
    out << ')';
    return true;
}

// The prefix falls back in order: the column's alias, the column's table, the join's alias and
// then the join's table. If all are null, the column is written bare.
bool WriteJoinColumnPair(SqlText &out, const SelectJoin &join, const SelectColumn &left,
                         const SelectColumn &right) {
    if (left.columnName == nullptr || right.columnName == nullptr) {
        return Refuse(out, "\nColumn Name is NULL\n");
    }
    auto prefix = [&](const SelectColumn &column, const char *alias, const char *table) {
        const char *chosen = column.tableAlias != nullptr  ? column.tableAlias
                             : column.tableName != nullptr ? column.tableName
                             : alias != nullptr            ? alias
                                                           : table;
        if (chosen != nullptr) {
            out << chosen << '.';
        }
    };
    prefix(left, join.leftAlias, join.leftTable);
    out << left.columnName << " = ";
    prefix(right, join.rightAlias, join.rightTable);
    out << right.columnName;
    return true;
}

bool WriteJoin(SqlText &out, const DialectFacts &dialect, const SelectJoin &join, bool first) {
    // Only the inner and left joins are known; any type above SQL_JOIN_LEFT is refused.
    if (join.joinType > SQL_JOIN_LEFT) {
        return Refuse(out, "Invalid Join Type\n");
    }
    // Without join columns a join is a cross product: refused.
    if (IsEmpty(join.leftColumns) || IsEmpty(join.rightColumns) ||
        join.leftColumns->count != join.rightColumns->count) {
        LogError("The join of %s has no join columns in pairs\n", OrNone(join.rightTable));
        out.Refuse();
        return false;
    }
    if (join.rightTable == nullptr || (first && join.leftTable == nullptr)) {
        return Refuse(out, "A join without its table\n");
    }
    // Only the first join writes its left table; each later join chains onto what comes before it.
    if (first) {
        out << ' ' << join.leftTable << ' ';
        if (join.leftAlias != nullptr) {
            out << dialect.joinAliasWord << join.leftAlias << ' ';
        }
    }
    out << (join.joinType == SQL_JOIN_INNER ? " inner join " : " left join ");
    out << ' ' << join.rightTable << ' ';
    if (join.rightAlias != nullptr) {
        out << dialect.joinAliasWord << join.rightAlias << ' ';
    }
    out << " on ";
    const VectorNode *right = join.rightColumns->head;
    // The right list is advanced in step with the left one.
    for (const VectorNode *left = join.leftColumns->head; left != nullptr;
         left = left->next, right = right->next) {
        if (left != join.leftColumns->head) {
            out << " and ";
        }
        if (!WriteJoinColumnPair(out, join, *Element<SelectColumn>(left),
                                 *Element<SelectColumn>(right))) {
            return false;
        }
    }
    out << ' ';
    return true;
}

// The row limits at the end of the statement. An offset without a limit
// takes the dialect's stand-in for "no limit" where it needs one.
void WriteRowLimits(SqlText &out, const DialectFacts &dialect, const SelectQuery &query) {
    // A limit or offset of 0 means that none is given.
    bool limited = query.limit != 0;
    bool skipping = query.offset != 0;
    auto count = [&] {
        if (limited) {
            out.Number(query.limit);
        } else {
            out << dialect.unlimitedCount;
        }
    };
    switch (dialect.limits) {
        case RowLimits::kFirstSkip:
            break;  // in the head
        case RowLimits::kLimitOffsetFirst:
            // This form puts the offset first: limit 10 with offset 20 gives "limit 20 , 10", and
            // an offset alone writes the dialect's unlimitedCount as the count.
            if (limited || skipping) {
                out << "limit";
                if (skipping) {
                    out << ' ';
                    out.Number(query.offset) << " ,";
                }
                out << ' ';
                count();
            }
            break;
        case RowLimits::kLimitThenOffset:
            // Here the count comes first: limit 10 with offset 20 gives "limit 10 offset 20". An
            // offset alone gets "limit" with unlimitedCount only where the dialect has one, and
            // otherwise a bare "offset 20".
            if (limited || (skipping && dialect.unlimitedCount != nullptr)) {
                out << "limit ";
                count();
                if (skipping) {
                    out << ' ';
                }
            }
            if (skipping) {
                out << "offset ";
                out.Number(query.offset);
            }
            break;
    }
}

}  // namespace

// Each column is written with its prefix, wrapped in its function as "name(...)" when it has one,
// and followed by " as alias" when it has one. The columns are joined by commas, and the list ends
// with " \n".
bool WriteColumnList(SqlText &out, const DialectFacts &, const SelectQuery &query) {
    for (const VectorNode *node = query.columns->head; node != nullptr; node = node->next) {
        const SelectColumn &column = *Element<SelectColumn>(node);
        if (column.function >= SQL_FUNCTION_NAME_COUNT) {
            return Refuse(out, "Invalid aggregate function\n");
        }
        // DISTINCT is accepted only on the first column and only with a column name; it is written
        // like a function around that column.
        if (column.function == SQL_FUNCTION_DISTINCT &&
            (node != query.columns->head || column.columnName == nullptr)) {
            // SQL knows DISTINCT only at the head of the select list.
            return Refuse(out, "DISTINCT can only qualify the first select column\n");
        }
        if (column.function != SQL_FUNCTION_NONE) {
            out << ' ' << gv_aggregateFunctionNames[column.function] << '(';
            if (column.columnName != nullptr) {
                WritePrefix(out, column);
                out << column.columnName;
            } else {
                out << '*';
            }
            out << ')';
            if (column.columnAlias != nullptr) {
                out << " as " << column.columnAlias << ' ';
            }
        } else {
            if (column.columnName == nullptr) {
                return Refuse(out, "\nColumn Name is NULL\n");
            }
            WritePrefix(out, column);
            out << column.columnName;
            if (column.columnAlias != nullptr) {
                out << " as " << column.columnAlias << ' ';
            }
        }
        out << (node->next != nullptr ? "," : " \n");
    }
    return true;
}

bool WriteJoins(SqlText &out, const DialectFacts &dialect, const SelectQuery &query) {
    for (const VectorNode *node = query.joins->head; node != nullptr; node = node->next) {
        // Only the head join is told that it is first, and only it writes its left table.
        if (!WriteJoin(out, dialect, *Element<SelectJoin>(node), node == query.joins->head)) {
            return false;
        }
    }
    return true;
}

bool WriteTableList(SqlText &out, const DialectFacts &dialect, const SelectQuery &query) {
    for (const VectorNode *node = query.tables->head; node != nullptr; node = node->next) {
        const SelectTable &table = *Element<SelectTable>(node);
        if (table.tableName == nullptr) {
            return Refuse(out, "A table without a name\n");
        }
        out << table.tableName;
        if (table.alias != nullptr) {
            // The word or blank between a table and its alias comes from the dialect's
            // tableAliasSeparator.
            out << dialect.tableAliasSeparator << table.alias << ' ';
        }
        out << (node->next != nullptr ? ", " : "\n");
    }
    return true;
}

bool WriteCriteria(SqlText &out, const DialectFacts &dialect, const CriteriaCondition *node) {
    return WriteTree(out, dialect, node, 0);
}

bool WriteWhereClause(SqlText &out, const DialectFacts &dialect, const SelectQuery &query) {
    out << "where ";
    return WriteCriteria(out, dialect, query.criteria);
}

bool WriteGroupBy(SqlText &out, const DialectFacts &dialect, const SelectQuery &query) {
    const SelectGroupBy &groupBy = *query.groupBy;
    // An empty group-by list is refused rather than written as a bare "group by".
    if (IsEmpty(groupBy.columns)) {
        return Refuse(out, "Group-by without columns\n");
    }
    out << "group by ";
    for (const VectorNode *node = groupBy.columns->head; node != nullptr; node = node->next) {
        const SelectColumn &column = *Element<SelectColumn>(node);
        // The alias is preferred over the column name, so a group can name a column by its alias
        // from the select list.
        if (column.columnAlias != nullptr) {
            out << column.columnAlias;
        } else if (column.columnName != nullptr) {
            WritePrefix(out, column);
            out << column.columnName;
        } else {
            return Refuse(out, "\nColumn Name is NULL\n");
        }
        out << (node->next != nullptr ? "," : "\n");
    }
    // The having clause is one condition, not a tree: the column in its aggregate, then the
    // comparison with a two-blank gap.
    if (groupBy.having != nullptr) {
        const CriteriaCondition &having = *groupBy.having;
        if (having.column == nullptr) {
            return Refuse(out, "\nEmpty Column Assigned\n");
        }
        out << "having " << ' ';
        if (!WriteAggregate(out, *having.column) || !WriteComparison(out, dialect, having, "  ")) {
            return false;
        }
    }
    return true;
}

bool WriteOrderBy(SqlText &out, const DialectFacts &, const SelectQuery &query) {
    const SelectSort &sort = *query.sort;
    if (IsEmpty(sort.columns)) {
        return Refuse(out, "Order-by without columns\n");
    }
    out << "order by ";
    // The columns are joined by commas, and one direction, set by sort.ascending, follows the last
    // of them for the whole list.
    for (const VectorNode *node = sort.columns->head; node != nullptr; node = node->next) {
        const SelectColumn &column = *Element<SelectColumn>(node);
        if (column.columnName == nullptr) {
            return Refuse(out, "\nColumn Name is NULL\n");
        }
        WritePrefix(out, column);
        out << column.columnName << (node->next != nullptr ? "," : " ");
    }
    out << (sort.ascending != 0 ? " asc " : " desc ");
    return true;
}

char *GenerateSelect(const DialectFacts &dialect, const SelectQuery *query) {
    LogTrace("@@@ Inside %sGenSelectQuery @@@\n", dialect.prefix);
    SqlText out;
    // The columns, joins and tables lists must exist even when they are empty; IsEmpty tells an
    // empty list from one with entries.
    if (query == nullptr || query->columns == nullptr || query->joins == nullptr ||
        query->tables == nullptr) {
        LogError("SelectQuery is NULL\n");
        return nullptr;
    }
    // A negative limit or offset would be written into the statement, so it is refused.
    if (query->limit < 0 || query->offset < 0) {
        LogError("Invalid row limit %d or offset %d\n", query->limit, query->offset);
        return nullptr;
    }
    // A select needs at least one join or at least one table.
    if (IsEmpty(query->joins) && IsEmpty(query->tables)) {
        LogError("\nNo Tables To Be Selected\n");
        return nullptr;
    }
    out << "select ";
    // Dialects with kFirstSkip put their row limits right after "select"; WriteRowLimits writes
    // nothing for them.
    if (dialect.limits == RowLimits::kFirstSkip) {
        if (query->limit != 0) {
            out << "first ";
            out.Number(query->limit);
            out << ' ';
        }
        if (query->offset != 0) {
            out << "skip ";
            out.Number(query->offset);
            out << ' ';
        }
    }
    // With no columns listed, every column is selected.
    if (IsEmpty(query->columns)) {
        out << (dialect.limits == RowLimits::kFirstSkip ? " * from " : "* from ");
    } else if (WriteColumnList(out, dialect, *query)) {
        out << "from ";
    }
    bool joined = !IsEmpty(query->joins);
    // A comma separates the joined tables from the table list only when both are present.
    if (out.ok() && joined && WriteJoins(out, dialect, *query) && !IsEmpty(query->tables)) {
        out << ',';
    }
    // The clauses are chained with &&, so the first one that fails stops the rest, and each
    // optional clause is written only when the query has it.
    bool written = out.ok() && WriteTableList(out, dialect, *query) &&
                   (query->criteria == nullptr || WriteWhereClause(out, dialect, *query)) &&
                   (query->groupBy == nullptr || WriteGroupBy(out, dialect, *query)) &&
                   (query->sort == nullptr || WriteOrderBy(out, dialect, *query));
    // Row limits are written only when every clause before them succeeded; Finish is given out in
    // every case.
    if (written) {
        WriteRowLimits(out, dialect, *query);
    }
    return out.Finish("select", "@@@ Query String Copy falied @@@\n");
}

}  // namespace fw::sql
