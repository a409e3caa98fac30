// Data objects built from the result of a select query: each table's rows
// taken from the columns the query selected of it, each cell made in its
// column's type as loading makes it, each row once.
#include "datalayer/persist/data_object_build.hpp"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/persist/data_object_internal.hpp"
#include "datalayer/persist/query_columns.hpp"
#include "datalayer/persist/sql_literals.hpp"
#include "datalayer/persist/table_connection.hpp"
#include "datalayer/persist/table_order.hpp"
#include "datalayer/sql/sql_generate.hpp"

namespace fw::persist {

namespace {

// Covers the four text type codes. KeptAsItIs uses it so that, for example, a CHAR cell read into
// a VARCHAR column keeps its bytes instead of going through the dialect's conversion.
bool IsTextKind(uint8_t type) {
    return type == KEL_SQL_CHAR || type == KEL_SQL_VARCHAR || type == KEL_SQL_CLOB ||
           type == KEL_SQL_TEXT;
}

// Whether a cell of cellType already holds the value a column of
// columnType takes, byte for byte: the same type, or text into text
// (bytes excepted where the dialect hands them out in hex).
bool KeptAsItIs(const fw::sql::DialectFacts *dialect, uint8_t cellType, uint8_t columnType) {
    // A BLOB column is converted even from a BLOB cell when the dialect facts are unknown or say
    // bytes come out in hex. Every other column falls through to the type comparison below.
    if (columnType == KEL_SQL_BLOB && (dialect == nullptr || dialect->hexBlobs)) {
        return false;
    }
    // For example, a VARCHAR cell into a CHAR column is kept as it is, but an INTEGER cell into a
    // VARCHAR column is converted.
    return cellType == columnType || (IsTextKind(cellType) && IsTextKind(columnType));
}

// The values of one unit, read from the cells of a result row: a cell's own
// data where it is in its column's type already, else the value the
// dialect's row conversion makes of it.
class CellValues {
  public:
    CellValues(const RowCollection &collection, const ResultSet &result,
               const std::vector<int32_t> &positions, const fw::sql::DialectFacts *dialect);
    ~CellValues() { Release(); }
    CellValues(const CellValues &) = delete;
    CellValues &operator=(const CellValues &) = delete;

    // Reads the row whose cells are given by position; false, after an
    // ERROR record, when a cell cannot be made in its column's type.
    bool Read(const std::vector<const ResultSetCell *> &cells);
    // A unit over the values read, borrowed (for looking it up).
    RowUnit &probe() { return probe_; }

  private:
    void Release();

    const RowCollection &collection_;
    const ResultSet &result_;
    const std::vector<int32_t> &positions_;
    const fw::sql::DialectFacts *dialect_;
    std::vector<bool> converts_;
    std::vector<unsigned char *> values_;
    std::vector<int32_t> lengths_;
    std::vector<unsigned char *> converted_;  // owned
    RowUnit probe_{};
};

// Decides once per column, from the result column's declared type, whether its cells need
// conversion, so Read only checks a flag per cell. probe_ points into values_ and lengths_. Both
// are sized here and only assigned element by element afterwards, so those pointers stay valid for
// the object's life.
CellValues::CellValues(const RowCollection &collection, const ResultSet &result,
                       const std::vector<int32_t> &positions, const fw::sql::DialectFacts *dialect)
    : collection_(collection),
      result_(result),
      positions_(positions),
      dialect_(dialect),
      converts_(static_cast<size_t>(collection.columnCount), false),
      values_(static_cast<size_t>(collection.columnCount)),
      lengths_(static_cast<size_t>(collection.columnCount)) {
    // The probe borrows the collection's table name rather than copying it.
    probe_.tableName = collection.tableName;
    probe_.valueCount = collection.columnCount;
    probe_.values = values_.data();
    probe_.lengths = lengths_.data();
    probe_.rowState = ROW_FROM_DB;
    for (int32_t k = 0; k < collection.columnCount; ++k) {
        int32_t position = positions[static_cast<size_t>(k)];
        // A column the appearance does not select (position -1) never converts; Read leaves its
        // value missing. The index into result.columns relies on positions already checked against
        // the result width in ReadInto.
        converts_[static_cast<size_t>(k)] =
            position >= 0 &&
            !KeptAsItIs(dialect, result.columns[position].type, collection.columnTypes[k]);
    }
}

// Frees only the values this object made; cell data belong to the result and are never freed here.
// The destructor calls it too. Converted values therefore live until the next Read or destruction,
// which is why StoreUnit copies them.
void CellValues::Release() {
    for (unsigned char *value : converted_) {
        free(value);
    }
    converted_.clear();
}

// Release comes first, so probe values that pointed at the previous row's conversions are gone
// once this runs. A row yields at most columnCount conversions, so the reservation below covers
// every push_back.
bool CellValues::Read(const std::vector<const ResultSetCell *> &cells) {
    Release();
    // Room first: a value made must not be lost to a list that cannot grow.
    converted_.reserve(static_cast<size_t>(collection_.columnCount));
    for (int32_t k = 0; k < collection_.columnCount; ++k) {
        auto at = static_cast<size_t>(k);
        int32_t position = positions_[at];
        // Cells are indexed by result position; a -1 position reads as a missing value.
        const ResultSetCell *cell = position >= 0 ? cells[static_cast<size_t>(position)] : nullptr;
        values_[at] = cell != nullptr ? cell->data : nullptr;
        // A missing value always carries length 0, whatever the cell's own length says.
        lengths_[at] = values_[at] != nullptr ? static_cast<int32_t>(cell->length) : 0;
        // A missing value, or one already in its column's type, borrows the cell's data directly,
        // with no copy.
        if (values_[at] == nullptr || !converts_[at]) {
            continue;
        }
        // Without dialect facts no conversion is attempted. Any cell flagged for conversion then
        // makes the read fail, and with it the whole build.
        unsigned char *made =
            dialect_ != nullptr
                ? fw::sql::ConvertValue(*dialect_, result_.columns[position].type, cell->data,
                                        cell->length, collection_.columnTypes[k], lengths_[at])
                : nullptr;
        if (made == nullptr) {
            LogError("Cannot read column %s of table %s in its type %d.\n",
                     collection_.columnNames[k], collection_.tableName, collection_.columnTypes[k]);
            // Values converted earlier in this row stay in converted_. They are freed by the next
            // Read or the destructor.
            return false;
        }
        converted_.push_back(made);
        // The probe now points at memory this object owns; converted_ keeps it for the later free.
        values_[at] = made;
    }
    return true;
}

// A unit in pool holding copies of the values of probe.
RowUnit *StoreUnit(MemPool *pool, const RowCollection &collection, const RowUnit &probe) {
    // The copies are needed because probe values borrow either result cells, which go with the
    // result, or CellValues' conversions, which go with the next Read. PoolValue copies each value
    // by its column's type into the pool.
    RowUnit *unit = NewUnit(pool, collection);
    for (int32_t k = 0; k < collection.columnCount; ++k) {
        unit->values[k] =
            PoolValue(pool, probe.values[k], probe.lengths[k], collection.columnTypes[k]);
        // A value that PoolValue leaves NULL gets length 0, so a missing value never carries a
        // stale length.
        unit->lengths[k] = unit->values[k] != nullptr ? probe.lengths[k] : 0;
    }
    unit->rowState = ROW_FROM_DB;
    return unit;
}

// One appearance of a table in the result: where each column of its
// collection stands in a result row (-1: not selected there).
struct Source {
    // Indexed by the collection's column number; each entry holds a result column position.
    std::vector<int32_t> positions;
    // Taken from the appearance. It is read only for tables without a key, to skip rows whose
    // columns are all NULL.
    bool optional;
};

// The collections a result fills, and how each takes its rows.
class ResultReader {
  public:
    // The dialect's facts are looked up once and may be NULL; every CellValues shares them.
    ResultReader(MemPool *pool, DataObjectKeys &keys, const ResultSet &result, const char *dialect)
        : pool_(pool), keys_(keys), result_(result), dialect_(DialectFactsOf(dialect)) {}

    // A new collection for table, planned over the appearances; NULL when
    // the table has no definition.
    RowCollection *Plan(const char *table, const std::vector<TableAppearance> &appearances,
                        const std::vector<std::vector<SelectedColumn>> &selected);
    bool ReadRows();

  private:
    struct Target {
        RowCollection *collection;
        const KeyShape *shape;
        std::vector<Source> sources;
    };

    bool ReadSource(Target &target, const Source &source, CellValues &values,
                    const std::vector<const ResultSetCell *> &cells);

    MemPool *pool_;
    DataObjectKeys &keys_;
    const ResultSet &result_;
    const fw::sql::DialectFacts *dialect_;
    std::vector<Target> targets_;
};

// The first pass builds the union of the columns selected across every appearance of table, each
// name once, keeping its first position. Suppose one appearance selects id at 0 and name at 3, and
// another selects id at 5 and code at 6. The collection columns are then id, name, code, in that
// order.
RowCollection *ResultReader::Plan(const char *table,
                                  const std::vector<TableAppearance> &appearances,
                                  const std::vector<std::vector<SelectedColumn>> &selected) {
    const TableDefn *definition = DefinitionOf(table);
    if (definition == nullptr) {
        return nullptr;
    }
    // The table's columns each once, in the order the result holds them.
    std::vector<SelectedColumn> columns;
    for (size_t a = 0; a < appearances.size(); ++a) {
        if (strcasecmp(appearances[a].table, table) != 0) {
            continue;
        }
        for (const SelectedColumn &column : selected[a]) {
            bool known = std::any_of(columns.begin(), columns.end(), [&](const SelectedColumn &c) {
                return strcmp(c.name, column.name) == 0;
            });
            // Names are compared exactly, and names that are not columns of the definition are
            // dropped here.
            if (!known && DefinitionPosition(definition, column.name) >= 0) {
                columns.push_back(column);
            }
        }
    }
    // Sorting by result position makes the collection's column order follow the result.
    std::sort(columns.begin(), columns.end(), [](const SelectedColumn &a, const SelectedColumn &b) {
        return a.position < b.position;
    });
    std::vector<int32_t> definitionPositions;
    for (const SelectedColumn &column : columns) {
        definitionPositions.push_back(DefinitionPosition(definition, column.name));
    }
    RowCollection *collection = NewCollection(pool_, definition, definitionPositions);
    // Such a collection is still returned, and ReadInto links it. Because no target is added,
    // ReadRows never fills it, so the table ends up with an empty collection.
    if (!HoldsKeyColumns(*collection)) {
        LogError("\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR %s\n", table);
        return collection;
    }
    Target target{collection, &keys_.ShapeOf(collection), {}};
    for (size_t a = 0; a < appearances.size(); ++a) {
        if (strcasecmp(appearances[a].table, table) != 0) {
            continue;
        }
        // Each appearance gets its own Source, starting with every position at -1. If a column is
        // selected twice within one appearance, its first position wins.
        Source source{std::vector<int32_t>(static_cast<size_t>(collection->columnCount), -1),
                      appearances[a].optional};
        for (const SelectedColumn &column : selected[a]) {
            int32_t k = CollectionColumn(*collection, column.name);
            if (k >= 0 && source.positions[static_cast<size_t>(k)] < 0) {
                source.positions[static_cast<size_t>(k)] = column.position;
            }
        }
        // An appearance that misses any key column is dropped, so its rows never reach the table.
        // Other appearances of the same table still feed it.
        bool keyed =
            std::all_of(target.shape->columns.begin(), target.shape->columns.end(),
                        [&](int32_t k) { return source.positions[static_cast<size_t>(k)] >= 0; });
        if (keyed) {
            target.sources.push_back(std::move(source));
        } else {
            LogDebug(
                "One appearance of %s in the query lacks its key columns; its rows are not "
                "read.\n",
                table);
        }
    }
    // Only tables whose collection holds their key columns get a target.
    targets_.push_back(std::move(target));
    return collection;
}

// One CellValues per source per target is made before any row is read, so conversion decisions are
// computed once. Each result row is then offered to every source of every target. A single joined
// row can therefore give units to several tables, or to one table twice through two appearances.
bool ResultReader::ReadRows() {
    std::vector<const ResultSetCell *> cells(static_cast<size_t>(result_.columnCount));
    std::vector<std::vector<std::unique_ptr<CellValues>>> readers(targets_.size());
    for (size_t t = 0; t < targets_.size(); ++t) {
        for (const Source &source : targets_[t].sources) {
            readers[t].push_back(std::make_unique<CellValues>(*targets_[t].collection, result_,
                                                              source.positions, dialect_));
        }
    }
    for (const ResultSetRow *row = result_.rows; row != nullptr; row = row->next) {
        size_t count = 0;
        // Cells beyond the result's column count are not gathered; only the first columnCount are
        // read.
        for (const ResultSetCell *cell = row->cells; cell != nullptr && count < cells.size();
             cell = cell->next) {
            cells[count++] = cell;
        }
        // For example, a result of 4 columns whose row carries 3 cells fails the whole read. The
        // caller then frees the partly filled object.
        if (count < cells.size()) {
            LogError("A row of the result has %zu cells of its %d columns.\n", count,
                     result_.columnCount);
            return false;
        }
        for (size_t t = 0; t < targets_.size(); ++t) {
            for (size_t s = 0; s < targets_[t].sources.size(); ++s) {
                if (!ReadSource(targets_[t], targets_[t].sources[s], *readers[t][s], cells)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool ResultReader::ReadSource(Target &target, const Source &source, CellValues &values,
                              const std::vector<const ResultSetCell *> &cells) {
    const KeyShape &shape = *target.shape;
    // A column this appearance does not select counts as NULL.
    auto isNull = [&](int32_t k) {
        int32_t position = source.positions[static_cast<size_t>(k)];
        return position < 0 || cells[static_cast<size_t>(position)]->data == nullptr;
    };
    // The missing side of an outer join: no row of this table.
    if (!shape.keyless && std::all_of(shape.columns.begin(), shape.columns.end(), isNull)) {
        return true;
    }
    // For a table without a key, only rows from an optional appearance are checked, and only those
    // with every column NULL are skipped. Rows from required appearances are always read.
    if (shape.keyless && source.optional) {
        bool none = true;
        for (int32_t k = 0; k < target.collection->columnCount && none; ++k) {
            none = isNull(k);
        }
        if (none) {
            return true;
        }
    }
    if (!values.Read(cells)) {
        return false;
    }
    // A row whose key values are registered already is left out, which also collapses the repeats
    // a join produces.
    if (keys_.Find(shape, values.probe()) != nullptr) {
        // KeyText formats every key value, so it is built only when trace records are written.
        if (LogLevel >= 4) {
            LogTrace("HashKey %s Not Inserted\n",
                     KeyText(*target.collection, values.probe()).c_str());
        }
        return true;
    }
    // The unit is registered in the key index before it is appended. Later rows of the same key,
    // even from another appearance, are then skipped.
    RowUnit *unit = StoreUnit(pool_, *target.collection, values.probe());
    keys_.Add(shape, unit);
    AppendUnit(target.collection, unit);
    if (LogLevel >= 4) {
        LogTrace("KeyStr %s\n", KeyText(*target.collection, *unit).c_str());
        LogTrace("HashKey Inserted\n");
    }
    return true;
}

// The tables of query that get collections: those with a definition that
// the object does not hold yet (table, when given, alone).
bool ReadInto(DataObject *dataObject, const ResultSet &result, const SelectQuery &query,
              const char *dialect, const char *onlyTable, RowCollection **made) {
    // A result whose width differs from the query's selected columns is refused before anything is
    // planned. Each column position the planner uses is then known to lie inside every row.
    std::vector<TableAppearance> appearances = AppearancesOf(query);
    if (appearances.empty()) {
        LogError("\nNo Tables To Be Selected\n");
        return false;
    }
    std::vector<std::vector<SelectedColumn>> selected;
    if (!SelectedColumns(query, appearances, selected)) {
        return false;
    }
    int32_t width = ResultWidth(selected, query);
    if (result.columnCount != width) {
        LogError(
            "The result has %d columns where the query's tables have %d: its rows cannot "
            "be read into the tables.\n",
            result.columnCount, width);
        return false;
    }
    ResultReader reader(dataObject->pool, KeysOf(dataObject), result, dialect);
    // The reservation is sized as result rows times distinct tables, the most units this read can
    // add. A negative row count counts as 0.
    KeysOf(dataObject).Reserve(static_cast<size_t>(result.rowCount > 0 ? result.rowCount : 0) *
                               DistinctTables(appearances).size());
    for (const char *table : DistinctTables(appearances)) {
        // With onlyTable, every other table is skipped. Without it, a table the object already
        // holds is skipped, so a second collection of it is never made.
        if (onlyTable != nullptr ? strcasecmp(table, onlyTable) != 0
                                 : FindCollection(dataObject, table) != nullptr) {
            continue;
        }
        LogTrace("TableName %s\n", table);
        RowCollection *collection = reader.Plan(table, appearances, selected);
        // A collection handed back through made is not linked into the object, yet its units are
        // still registered in the object's key index. If onlyTable is not among the query's
        // tables, made stays untouched.
        if (collection != nullptr && made != nullptr) {
            *made = collection;
        } else if (collection != nullptr) {
            LinkCollection(dataObject, collection);
        }
    }
    // Rows are read only after every table is planned, because Plan fills the targets ReadRows
    // walks.
    return reader.ReadRows();
}

}  // namespace

// Without a valid data source map, the process-wide dialect is used for every table. With one, the
// dialect is that of the table's mapped connection, and it is NULL when the table has no entry or
// connection.
const char *DialectOfTable(const char *table) {
    if (IsDSNMapValid() != 1) {
        return GetDialectName(GetDialectIndex());
    }
    const DataSourceMapEntry *entry = table != nullptr ? GetDataSourceMapEntry(table) : nullptr;
    return entry != nullptr && entry->connectionName != nullptr
               ? GetDatabaseTypeForConnection(entry->connectionName)
               : nullptr;
}

// The connection is that of the query's first listed table, else its first appearance, which is
// the left table of its first join.
ResultSet *RunSelectQuery(SelectQuery *query, std::string *dialect) {
    std::vector<TableAppearance> appearances = AppearancesOf(*query);
    const char *first = nullptr;
    if (query->tables != nullptr && query->tables->head != nullptr) {
        first = static_cast<const SelectTable *>(query->tables->head->element)->tableName;
    } else if (!appearances.empty()) {
        first = appearances.front().table;
    }
    if (first == nullptr) {
        LogError("No Tables selected in select query.\n");
        return nullptr;
    }
    TableConnection connection(first, TableConnection::Purpose::kLoad);
    if (!connection.ok()) {
        LogError("Cannot construct DO. No connection for table %s.\n", first);
        return nullptr;
    }
    char *statement = connection.generator()->GenSelectQuery(query);
    if (statement == nullptr) {
        LogError("Cannot construct DO. No statement for the select query.\n");
        return nullptr;
    }
    ResultSet *result = ExecuteQuery(connection.handle(), statement);
    // The statement text is freed right after execution, whether or not a result came back.
    free(statement);
    connection.Release();
    if (result == nullptr) {
        LogError("Cannot create DataObject.  No entries returned for SelectQuery\n");
        return nullptr;
    }
    *dialect = connection.dialect();
    return result;
}

// Every table with a definition that the object does not hold yet gets a collection linked into
// the object.
bool ReadResult(DataObject *dataObject, const ResultSet &result, const SelectQuery &query,
                const char *dialect) {
    return ReadInto(dataObject, result, query, dialect, nullptr, nullptr);
}

// Names are copied out and reordered by ReferencedTablesFirst into a new pool list. The old list
// is not freed; it stays in the pool until FreeDataObject.
void SortTableList(DataObject *dataObject) {
    std::vector<std::string> names;
    for (const VectorNode *node = dataObject->tableList->head; node != nullptr; node = node->next) {
        names.emplace_back(static_cast<const char *>(node->element));
    }
    Vector *sorted = PoolList(dataObject->pool);
    for (const std::string &name : ReferencedTablesFirst(names)) {
        PoolListAppend(dataObject->pool, sorted, PoolText(dataObject->pool, name.c_str()));
    }
    dataObject->tableList = sorted;
}

}  // namespace fw::persist

using namespace fw::persist;

namespace {

// A data object of result in dialect; result is freed.
DataObject *BuildFromResult(ResultSet *result, SelectQuery *query, const char *dialect) {
    // An allocation failure inside the guarded part is logged and counts as a failed build. The
    // result is freed on both paths, since stored units hold pool copies. selectQuery is set only
    // when the read succeeds.
    DataObject *dataObject = NewDataObject();
    bool built = dataObject != nullptr && fw::Guarded(false, fw::kLogAllocationFailure, [&] {
                     if (!ReadResult(dataObject, *result, *query, dialect)) {
                         return false;
                     }
                     dataObject->selectQuery = query;
                     SortTableList(dataObject);
                     return true;
                 });
    FreeResultSet(result);
    if (!built) {
        // This also covers a failed NewDataObject, because FreeDataObject ignores NULL.
        FreeDataObject(dataObject);
        return nullptr;
    }
    return dataObject;
}

}  // namespace

DataObject *GetDataObject(SelectQuery *query) {
    LogTrace("@@@@  Inside GetDataObject @@@@\n");
    if (query == nullptr) {
        LogError("Cannot construct DO. Select Query pointer is NULL.\n");
        return nullptr;
    }
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&]() -> DataObject * {
        // The dialect comes from the connection that ran the query and is used to convert its
        // cells.
        std::string dialect;
        ResultSet *result = RunSelectQuery(query, &dialect);
        return result != nullptr ? BuildFromResult(result, query, dialect.c_str()) : nullptr;
    });
}

// No query is run here. The dialect comes from the data source map entry of the first table the
// result holds.
DataObject *CreateDataObjectFromResultSet(ResultSet *result, SelectQuery *query) {
    LogTrace("@@@@  Inside CreateDataObjectFromResultSet @@@@\n");
    if (result == nullptr || query == nullptr) {
        LogError("Cannot construct DO. Select Query pointer is NULL.\n");
        FreeResultSet(result);
        return nullptr;
    }
    return fw::Guarded<DataObject *>(nullptr, fw::kLogAllocationFailure, [&]() -> DataObject * {
        std::vector<TableAppearance> appearances = AppearancesOf(*query);
        const char *dialect = DialectOfTable(appearances.empty() ? nullptr : appearances[0].table);
        return BuildFromResult(result, query, dialect);
    });
}

// Each table appears once. The list holds the query's own table texts, not copies.
Vector *CreateTableListForDO(SelectQuery *query, MemPool *pool) {
    LogTrace("@@@@  Inside CreateTableListForDO @@@@\n");
    if (query == nullptr || pool == nullptr) {
        return nullptr;
    }
    return fw::Guarded<Vector *>(nullptr, fw::kLogAllocationFailure, [&] {
        Vector *list = PoolList(pool);
        for (const char *table : DistinctTables(AppearancesOf(*query))) {
            PoolListAppend(pool, list, const_cast<char *>(table));
        }
        return list;
    });
}

// The result is NULL when tableName is not among the query's tables, when it has no definition, or
// when any row fails to read. The planned collection is returned even when it lacks key columns,
// in which case it has no rows.
RowCollection *CreateRowCollectionFromResultSet(const char *tableName, ResultSet *result,
                                                SelectQuery *query, DataObject *dataObject) {
    LogTrace("@@@@  Inside CreateRowCollectionFromResultSet @@@@\n");
    if (tableName == nullptr || result == nullptr || query == nullptr || dataObject == nullptr) {
        return nullptr;
    }
    return fw::Guarded<RowCollection *>(nullptr, fw::kLogAllocationFailure, [&] {
        RowCollection *made = nullptr;
        bool read =
            ReadInto(dataObject, *result, *query, DialectOfTable(tableName), tableName, &made);
        return read ? made : nullptr;
    });
}

RowUnit *CreateRowUnitFromResultSet(const char *tableName, ResultSet *result, SelectQuery *query,
                                    const int32_t *definitionPositions,
                                    const int32_t *resultPositions, int32_t count, MemPool *pool) {
    LogTrace("@@@@  Inside CreateRowUnitFromResultSet @@@@\n");
    (void)query;
    const TableDefn *definition = DefinitionOf(tableName);
    if (definition == nullptr) {
        return nullptr;
    }
    // With a count of 0, no positions are needed and the unit holds no values.
    if (result == nullptr || result->cursor == nullptr || pool == nullptr || count < 0 ||
        (count > 0 && (definitionPositions == nullptr || resultPositions == nullptr))) {
        return nullptr;
    }
    return fw::Guarded<RowUnit *>(nullptr, fw::kLogAllocationFailure, [&]() -> RowUnit * {
        // Both arrays are copied into vectors because CellValues and NewCollection take vectors.
        // Each definition position must name a column, and each result position must be below the
        // result's width; -1 means no value.
        std::vector<int32_t> columns(definitionPositions, definitionPositions + count);
        std::vector<int32_t> positions(resultPositions, resultPositions + count);
        for (size_t k = 0; k < columns.size(); ++k) {
            if (DefinitionColumn(definition, columns[k]) == nullptr ||
                positions[k] >= result->columnCount) {
                LogError("Cannot memcopy value.\n");
                return nullptr;
            }
        }
        // This collection only carries column names and types for CellValues and is never linked
        // anywhere. It stays in pool with the unit.
        RowCollection *collection = NewCollection(pool, definition, columns);
        std::vector<const ResultSetCell *> cells;
        for (const ResultSetCell *cell = result->cursor->cells; cell != nullptr;
             cell = cell->next) {
            cells.push_back(cell);
        }
        // A cursor row with fewer cells than the result's columns gives no unit.
        if (cells.size() < static_cast<size_t>(result->columnCount)) {
            return nullptr;
        }
        CellValues values(*collection, *result, positions,
                          DialectFactsOf(DialectOfTable(tableName)));
        return values.Read(cells) ? StoreUnit(pool, *collection, values.probe()) : nullptr;
    });
}
