/*
 * Builds the in-memory form of a select statement, allocating everything from the MemPool that
 * CreateSelectQuery gives each query. A zeroing pool allocator makes every record and texts are
 * duplicated into the pool. Lists are Vectors whose record and nodes come from the same pool, so
 * FreeSelectQuery releases everything by destroying that pool. Where clauses are binary trees:
 * CreateCriteriaCondition makes leaves, and the AND and OR constructors join two subtrees and set
 * their parent links. The wrapper calls build a part with the query's pool and append it in one
 * step, and the variadic helpers turn argument lists of names into lists.
 */
#include "datalayer/sql/select_query.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "agent/log.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "util/string_util.h"

// Kept in the order of the SQL_FUNCTION_ codes; an entry put anywhere but the end would shift the
// text of every later code.
const char *const gv_aggregateFunctionNames[SQL_FUNCTION_NAME_COUNT] = {
    "INVALID TYPE", "DISTINCT", "COUNT", "MIN", "MAX", "SUM", "AVG"};

// Kept in the order of the SQL_OPERATOR_ codes; NewBranch stores codes 7 and 8 for AND and OR.
const char *const gv_criteriaOperatorNames[SQL_OPERATOR_NAME_COUNT] = {
    "INVALID OPERATOR", "<", ">", "<=", ">=", "=", "!=", "AND", "OR", "LIKE", "BETWEEN"};

// Index 0 is the inner join and 1 the left join, matching the SelectJoin.joinType codes.
const char *const gv_joinTypeNames[2] = {"INNER_JOIN", "LEFT_JOIN"};

namespace {

// Every record is zeroed, so pointer fields start NULL and numbers start at 0. A criteria leaf
// thus has no children or parent, and a condition without a value keeps value NULL and valueLength
// 0. A NULL pool yields NULL without any allocation.
template <class T>
T *NewInPool(MemPool *pool) {
    void *memory = pool != nullptr ? MemPoolAlloc(pool, sizeof(T)) : nullptr;
    if (memory != nullptr) {
        memset(memory, 0, sizeof(T));
    }
    return static_cast<T *>(memory);
}

// A pool copy of text, or NULL for NULL; false when the copy fails.
bool CopyText(MemPool *pool, const char *text, char *&copy) {
    copy = text != nullptr ? MemPoolStrdup(pool, text) : nullptr;
    return text == nullptr || copy != nullptr;
}

// Both the Vector record and, through Append, its nodes are pool memory, so a list is never freed
// on its own.
Vector *NewList(MemPool *pool) {
    auto *list = NewInPool<Vector>(pool);
    if (list != nullptr) {
        InitVector(list, nullptr);
    }
    return list;
}

// Links element into list through a node of the pool: the vector calls
// would free a node with free(), so list nodes are never removed by them.
int Append(MemPool *pool, Vector *list, void *element) {
    if (list == nullptr || element == nullptr) {
        return 0;
    }
    auto *node = NewInPool<VectorNode>(pool);
    if (node == nullptr) {
        return 0;
    }
    node->element = element;
    // A node whose AddElement fails stays in the pool until the query goes.
    return AddElement(list, node) == 1 ? 1 : 0;
}

SelectColumn *NewColumn(const char *tableName, const char *tableAlias, const char *columnName,
                        const char *columnAlias, int32_t number, uint8_t dataType, uint8_t function,
                        MemPool *pool) {
    auto *column = NewInPool<SelectColumn>(pool);
    // On a failed copy, the record and any texts already copied stay in the pool.
    if (column == nullptr || !CopyText(pool, tableName, column->tableName) ||
        !CopyText(pool, tableAlias, column->tableAlias) ||
        !CopyText(pool, columnName, column->columnName) ||
        !CopyText(pool, columnAlias, column->columnAlias)) {
        return nullptr;
    }
    // The type is checked after the copies, so a refused record still takes its pool memory; codes
    // above KEL_SQL_TEXT are refused.
    if (dataType > KEL_SQL_TEXT) {
        LogError("\nInvalid Data Type\n");
        return nullptr;
    }
    column->number = number;
    column->dataType = dataType;
    column->function = function;
    return column;
}

// A pool copy of a criteria value; a date value is a block whose pointers
// lead into itself, so it is rebuilt rather than copied byte by byte. The
// range of a BETWEEN is a text whatever the column's type.
unsigned char *CopyValue(MemPool *pool, const void *value, int32_t length, uint8_t type,
                         uint8_t op) {
    auto *bytes = static_cast<const unsigned char *>(value);
    if (IsDateColumnType(type) && op != SQL_OPERATOR_BETWEEN) {
        // The block size depends on both length and type, so it comes from
        // GetColumnValueStorageSize rather than from length alone.
        size_t size = GetColumnValueStorageSize(length, type);
        auto *copy = static_cast<unsigned char *>(MemPoolAlloc(pool, size));
        if (copy != nullptr) {
            CopyColumnValueTo(bytes, length, type, copy);
        }
        return copy;
    }
    return static_cast<unsigned char *>(MemPoolMemdup(pool, bytes, static_cast<size_t>(length)));
}

CriteriaCondition *NewBranch(CriteriaCondition *left, CriteriaCondition *right, uint8_t op,
                             MemPool *pool) {
    // Both operands are required, so a NULL from a failed CreateCriteriaCondition stops here
    // instead of producing a half-built tree.
    if (left == nullptr || right == nullptr) {
        LogError("Criteria operand is NULL\n");
        return nullptr;
    }
    auto *node = NewInPool<CriteriaCondition>(pool);
    if (node == nullptr) {
        return nullptr;
    }
    node->operatorIndex = op;
    node->left = left;
    node->right = right;
    // A node has one parent. Putting a subtree under a second branch points its parent at the
    // later branch, while the first branch still holds it as a child.
    left->parent = node;
    right->parent = node;
    return node;
}

// The n texts of a variadic call as columns of tableName (columns true) or
// as plain pool strings.
Vector *ListOfNames(MemPool *pool, const char *tableName, bool columns, int n, va_list names) {
    Vector *list = NewList(pool);
    // A negative n returns NULL after the empty list has already been made in the pool.
    if (list == nullptr || n < 0) {
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        // Names are read in call order, so the list follows the argument order. A NULL name gives
        // a NULL element, either because CreateSelectColumn refuses it or because nothing is
        // copied. Append then refuses that element and the list ends; elements already read stay
        // in the pool.
        const char *name = va_arg(names, const char *);
        void *element =
            columns ? static_cast<void *>(CreateSelectColumn(tableName, nullptr, name, nullptr, 0,
                                                             KEL_SQL_INT, 0, pool))
                    : static_cast<void *>(name != nullptr ? MemPoolStrdup(pool, name) : nullptr);
        if (Append(pool, list, element) != 1) {
            return nullptr;
        }
    }
    return list;
}

}  // namespace

SelectQuery *CreateSelectQuery(void) {
    // calloc zeroes the record, so criteria, groupBy and sort start NULL, and limit and offset
    // start at 0: no clause, no limit, no offset.
    auto *query = static_cast<SelectQuery *>(calloc(1, sizeof(SelectQuery)));
    if (query == nullptr) {
        return nullptr;
    }
    if (CreateMemPool(&query->pool, nullptr, nullptr) != 1) {
        LogError("\nMEMORY ALLOCATION FOR SELECTQUERYPTR FAILED\n");
        free(query);
        return nullptr;
    }
    query->columns = NewList(query->pool);
    query->joins = NewList(query->pool);
    query->tables = NewList(query->pool);
    // FreeSelectQuery destroys the pool, and with it any list already made.
    if (query->columns == nullptr || query->joins == nullptr || query->tables == nullptr) {
        FreeSelectQuery(query);
        return nullptr;
    }
    return query;
}

void FreeSelectQuery(SelectQuery *query) {
    if (query == nullptr) {
        return;
    }
    // Every record made in this pool becomes invalid here, including records the caller built but
    // never added.
    DestroyMemPool(query->pool);
    free(query);
}

SelectColumn *CreateSelectColumn(const char *tableName, const char *tableAlias,
                                 const char *columnName, const char *columnAlias, int32_t number,
                                 uint8_t dataType, uint8_t function, MemPool *pool) {
    // A NULL name is allowed with an aggregate, as for a COUNT that names no column.
    if (columnName == nullptr && function == SQL_FUNCTION_NONE) {
        LogError("\nColumn Name is NULL\n");
        return nullptr;
    }
    return NewColumn(tableName, tableAlias, columnName, columnAlias, number, dataType, function,
                     pool);
}

SelectColumn *CreateListColumn(const char *tableName, const char *tableAlias,
                               const char *columnName, const char *columnAlias, int32_t number,
                               uint8_t dataType, uint8_t function, MemPool *pool) {
    if (columnName == nullptr) {
        LogError("\nColumn Name is NULL\n");
        return nullptr;
    }
    return NewColumn(tableName, tableAlias, columnName, columnAlias, number, dataType, function,
                     pool);
}

int AddColumnToSelectQuery(SelectQuery *query, SelectColumn *column) {
    // Append refuses a NULL column, so passing the result of a failed create returns 0.
    return query != nullptr ? Append(query->pool, query->columns, column) : 0;
}

int RemoveColumnFromSelectQuery(SelectQuery *query, const char *columnName, const char *tableName) {
    bool removed = false;
    if (query != nullptr && columnName != nullptr) {
        // The list is rebuilt from the nodes it keeps; a removed node stays
        // in the pool until the query goes.
        VectorNode *node = query->columns->head;
        // Resetting the list lets the kept nodes be relinked in their old order. next is read
        // before relinking because AddElement may rewrite a node's next pointer.
        InitVector(query->columns, nullptr);
        while (node != nullptr) {
            VectorNode *next = node->next;
            auto *column = static_cast<SelectColumn *>(node->element);
            // A column with no table matches any tableName, and an aggregate column without a name
            // never matches. With columnName id and tableName orders, orders.id and a bare id are
            // removed while customers.id stays.
            bool matches = column->columnName != nullptr &&
                           CompareStringsIgnoreCase(column->columnName, columnName) == 0 &&
                           (column->tableName == nullptr ||
                            CompareStringsIgnoreCase(column->tableName, tableName) == 0);
            if (matches) {
                removed = true;
            } else {
                AddElement(query->columns, node);
            }
            node = next;
        }
    }
    // A NULL query or columnName also ends here, with the same message.
    if (!removed) {
        LogError("Invalid Column Name");
        return 0;
    }
    return 1;
}

CriteriaCondition *CreateCriteriaCondition(SelectColumn *column, const void *value,
                                           int32_t valueLength, uint8_t operatorIndex,
                                           MemPool *pool) {
    if (column == nullptr) {
        LogError("\nEmpty Column Assigned\n");
        return nullptr;
    }
    // valueLength is checked only when a value is given; without one it stays 0.
    if (value != nullptr && valueLength < 0) {
        LogError("Invalid criteria value length\n");
        return nullptr;
    }
    auto *node = NewInPool<CriteriaCondition>(pool);
    if (node == nullptr) {
        return nullptr;
    }
    node->column = column;
    if (value != nullptr) {
        // The column's type and the operator choose how the value is copied, so a BETWEEN range on
        // a date column is copied as plain bytes.
        node->value = CopyValue(pool, value, valueLength, column->dataType, operatorIndex);
        if (node->value == nullptr) {
            // The node stays in the pool when the copy fails.
            return nullptr;
        }
        node->valueLength = valueLength;
    }
    node->operatorIndex = operatorIndex;
    return node;
}

CriteriaCondition *CreateAndCriteria(CriteriaCondition *left, CriteriaCondition *right,
                                     MemPool *pool) {
    return NewBranch(left, right, SQL_OPERATOR_AND, pool);
}

CriteriaCondition *CreateOrCriteria(CriteriaCondition *left, CriteriaCondition *right,
                                    MemPool *pool) {
    return NewBranch(left, right, SQL_OPERATOR_OR, pool);
}

int SetSelectQueryCriteria(SelectQuery *query, CriteriaCondition *criteria) {
    if (query == nullptr) {
        return 0;
    }
    // The previous tree is not freed; it stays in the pool until the query goes.
    query->criteria = criteria;
    return 1;
}

SelectJoin *CreateSelectJoin(const char *leftTable, const char *leftAlias, const char *rightTable,
                             const char *rightAlias, uint8_t joinType, Vector *leftColumns,
                             Vector *rightColumns, MemPool *pool) {
    // Both column lists are kept by pointer. joinType is stored without checking it against the
    // two known codes.
    auto *join = NewInPool<SelectJoin>(pool);
    if (join == nullptr || !CopyText(pool, leftTable, join->leftTable) ||
        !CopyText(pool, leftAlias, join->leftAlias) ||
        !CopyText(pool, rightTable, join->rightTable) ||
        !CopyText(pool, rightAlias, join->rightAlias)) {
        return nullptr;
    }
    join->joinType = joinType;
    join->leftColumns = leftColumns;
    join->rightColumns = rightColumns;
    return join;
}

int AddJoinToSelectQuery(SelectQuery *query, SelectJoin *join) {
    return query != nullptr ? Append(query->pool, query->joins, join) : 0;
}

SelectGroupBy *CreateSelectGroupBy(Vector *columns, CriteriaCondition *having, MemPool *pool) {
    auto *groupBy = NewInPool<SelectGroupBy>(pool);
    // The list and the having tree are kept by pointer, so a later change to the list shows in the
    // query.
    if (groupBy != nullptr) {
        groupBy->columns = columns;
        groupBy->having = having;
    }
    return groupBy;
}

int SetSelectQueryGroupBy(SelectQuery *query, SelectGroupBy *groupBy) {
    if (query == nullptr) {
        return 0;
    }
    query->groupBy = groupBy;
    return 1;
}

SelectSort *CreateSelectSort(Vector *columns, uint8_t ascending, MemPool *pool) {
    auto *sort = NewInPool<SelectSort>(pool);
    if (sort != nullptr) {
        sort->columns = columns;
        sort->ascending = ascending;
    }
    return sort;
}

int SetSelectQuerySort(SelectQuery *query, SelectSort *sort) {
    if (query == nullptr) {
        return 0;
    }
    query->sort = sort;
    return 1;
}

SelectTable *CreateSelectTable(const char *tableName, const char *alias, MemPool *pool) {
    auto *table = NewInPool<SelectTable>(pool);
    if (table == nullptr || !CopyText(pool, tableName, table->tableName) ||
        !CopyText(pool, alias, table->alias)) {
        return nullptr;
    }
    return table;
}

int AddTableToSelectQuery(SelectQuery *query, SelectTable *table) {
    return query != nullptr ? Append(query->pool, query->tables, table) : 0;
}

const char *GetSelectQueryFirstTable(const SelectQuery *query) {
    if (query == nullptr) {
        return nullptr;
    }
    // The first table counts only when it has a name. Otherwise, or when there are no tables, the
    // first join's left table is used, which may itself be NULL.
    if (query->tables != nullptr && query->tables->head != nullptr) {
        auto *table = static_cast<const SelectTable *>(query->tables->head->element);
        if (table != nullptr && table->tableName != nullptr) {
            return table->tableName;
        }
    }
    if (query->joins != nullptr && query->joins->head != nullptr) {
        auto *join = static_cast<const SelectJoin *>(query->joins->head->element);
        if (join != nullptr) {
            return join->leftTable;
        }
    }
    return nullptr;
}

Vector *CreateColumnList(MemPool *pool) {
    return NewList(pool);
}

int AddColumnToList(MemPool *pool, SelectColumn *column, Vector *list) {
    return Append(pool, list, column);
}

Vector *MakeColumnVector(MemPool *pool, int n, ...) {
    va_list names;
    va_start(names, n);
    // The elements are plain pool strings, not SelectColumn records.
    Vector *list = ListOfNames(pool, nullptr, false, n, names);
    va_end(names);
    return list;
}

Vector *MakeColumnVectorForJoin(MemPool *pool, const char *tableName, int n, ...) {
    va_list names;
    va_start(names, n);
    // Each name becomes a SelectColumn of tableName with type KEL_SQL_INT and no function.
    Vector *list = ListOfNames(pool, tableName, true, n, names);
    va_end(names);
    return list;
}

int AddSelectColumn(SelectQuery *query, const char *tableName, const char *tableAlias,
                    const char *columnName, const char *columnAlias, int32_t number,
                    uint8_t dataType, uint8_t function) {
    if (query == nullptr) {
        return 0;
    }
    // A failed CreateSelectColumn has already logged its reason; AddColumnToSelectQuery then
    // returns 0 for the NULL.
    return AddColumnToSelectQuery(
        query, CreateSelectColumn(tableName, tableAlias, columnName, columnAlias, number, dataType,
                                  function, query->pool));
}

int AddSelectJoin(SelectQuery *query, const char *leftTable, const char *leftAlias,
                  const char *rightTable, const char *rightAlias, uint8_t joinType,
                  Vector *leftColumns, Vector *rightColumns) {
    if (query == nullptr) {
        return 0;
    }
    return AddJoinToSelectQuery(
        query, CreateSelectJoin(leftTable, leftAlias, rightTable, rightAlias, joinType, leftColumns,
                                rightColumns, query->pool));
}

int AddSelectJoinOnColumns(SelectQuery *query, const char *leftTable, const char *leftAlias,
                           const char *rightTable, const char *rightAlias, uint8_t joinType, int n,
                           ...) {
    if (query == nullptr) {
        return 0;
    }
    va_list names;
    va_start(names, n);
    // The columns get no table, so one list can serve both sides of the join.
    Vector *columns = ListOfNames(query->pool, nullptr, true, n, names);
    va_end(names);
    // The && makes the result 1 or 0, and a NULL list skips the join entirely. Both sides share
    // one Vector, so changing either list changes both.
    return columns != nullptr && AddSelectJoin(query, leftTable, leftAlias, rightTable, rightAlias,
                                               joinType, columns, columns);
}
