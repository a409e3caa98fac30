// quillon select: the rows of a table that a criteria selects.
#include <memory>
#include <string>
#include <vector>

#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/result_data.h"
#include "quillon/cell_value.hpp"
#include "quillon/commands.hpp"
#include "quillon/output_format.hpp"
#include "quillon/progress.hpp"
#include "quillon/session.hpp"

namespace fw::quillon {

namespace {

// Lets unique_ptr release SelectRows' result through FreeResultData on every return that follows
// its creation in RunSelect.
struct ResultDataDeleter {
    void operator()(ResultData *result) const { FreeResultData(result); }
};

// The number of rows of table in its database, as a text ("" when the
// database does not say), for the progress line.
std::string CountRows(const std::string &table, LogCapture &log) {
    // The data-source map is looked up only when its valid flag is 1, which ChooseDialect sets.
    // Otherwise connection stays null and GetDBConnection is asked for null.
    const DataSourceMapEntry *entry =
        IsDSNMapValid() == 1 ? GetDataSourceMapEntry(table.c_str()) : nullptr;
    const char *connection = entry != nullptr ? entry->connectionName : nullptr;
    ConnectionHandle *handle = GetDBConnection(connection);
    if (handle == nullptr) {
        return {};
    }
    std::string statement = "select count(*) from " + table;
    ResultSet *set = ExecuteQuery(handle, statement.c_str());
    // The connection is given back right after the query; the result set is read only afterwards.
    ReleaseDBConnection(connection);
    // Drops whatever the count query logged, so those errors cannot show up in the messages of the
    // steps that follow.
    log.TakeErrors();
    std::string count;
    // Only a first row with exactly one column gives a count. Any other shape leaves count empty,
    // and the progress line then shows no number.
    if (set != nullptr && GotoNextResultSetRow(set) != nullptr && set->columnCount == 1) {
        const ResultSetCell *cell = set->cursor->cells;
        count =
            CellOfValue(cell->data, static_cast<int32_t>(cell->length), set->columns[0].type).text;
    }
    FreeResultSet(set);
    return count;
}

// Names and types come from the dictionary in its column order, and each row's values are read by
// the same index, so row value i must belong to dictionary column i.
void WriteRows(const TableDefn &definition, ResultData &result, RowWriter &writer) {
    std::vector<std::string> names;
    std::vector<uint8_t> types;
    for (VectorNode *node = definition.columnVect->head; node != nullptr; node = node->next) {
        const auto *column = static_cast<const ColumnDefn *>(node->element);
        names.emplace_back(column->columnName);
        types.push_back(column->dataType);
    }
    writer.Begin(names);
    // Sized once to the column count and overwritten for each row, rather than built anew per row.
    std::vector<Cell> cells(names.size());
    for (RowObject *row = GotoNextRowObject(&result); row != nullptr;
         row = GotoNextRowObject(&result)) {
        for (size_t i = 0; i < cells.size(); ++i) {
            cells[i] = CellOfValue(row->values[i], row->lengths[i], types[i]);
        }
        writer.Row(cells);
    }
    writer.End();
}

}  // namespace

// Runs in order: parse the format, start the session, load the dictionary, check the table, read
// the connection files, start the providers, load the table, select and write. A bad --format, or
// criteria that make the select fail, exit with kExitUsage. Every other failure exits with
// kExitFailure.
int RunSelect(const Invocation &invocation, const Console &console) {
    OutputFormat format = OutputFormat::kTable;
    if (const std::string *word = invocation.Option("--format")) {
        std::optional<OutputFormat> parsed = ParseOutputFormat(*word);
        if (!parsed.has_value()) {
            fprintf(console.err, "quillon select: unknown format \"%s\": table, csv or json\n",
                    word->c_str());
            return kExitUsage;
        }
        format = *parsed;
    }
    // positionals[0] names the data directory, [1] the table, and the optional [2] the criteria.
    // Without criteria, SelectRows is given null.
    const std::string &table = invocation.positionals[1];
    const char *criteria =
        invocation.positionals.size() > 2 ? invocation.positionals[2].c_str() : nullptr;

    Session session(DataDirectory(invocation.positionals[0]));
    if (!session.Start(console) || !session.LoadDictionary(console)) {
        return kExitFailure;
    }
    const TableDefn *definition = GetTableDefn(table.c_str());
    if (definition == nullptr) {
        console.Error("table " + table + " is not in the data dictionary");
        return kExitFailure;
    }
    Problems problems;
    bool connections = session.LoadConnectionFiles(problems);
    // Reader problems are printed as warnings when the connection files loaded, and as errors just
    // before the command gives up.
    problems.Print(console.err, connections ? "quillon: warning: " : "quillon: ");
    if (!connections || !session.StartProviders(console)) {
        return kExitFailure;
    }
    // Sets the map flag that CountRows tests, so it has to run before the count query.
    session.ChooseDialect();
    session.OpenPool();
    std::string error;
    bool tableLoaded = false;
    {
        // The row count is queried only when stderr is a terminal, where the progress line is
        // shown. For example, a count of 1200 gives "loading ORDERS (1200 rows)".
        std::string count = console.errIsTerminal ? CountRows(table, session.log()) : "";
        ProgressLine progress(console,
                              "loading " + table + (count.empty() ? "" : " (" + count + " rows)"));
        // The block ends the ProgressLine's lifetime before the load's outcome is reported below.
        tableLoaded = session.LoadTable(table, error);
    }
    if (!tableLoaded) {
        console.Error("cannot load table " + table + (error.empty() ? "" : ": " + error));
        return kExitFailure;
    }
    // Drops what loading logged, so that the reason below holds only SelectRows' errors.
    session.log().TakeErrors();
    std::unique_ptr<ResultData, ResultDataDeleter> result(SelectRows(table.c_str(), criteria));
    if (result == nullptr) {
        std::string reason = JoinMessages(session.log().TakeErrors());
        // With no criteria, the failure is the data layer's and exits with kExitFailure. With
        // criteria, it is reported against them and exits with kExitUsage.
        if (criteria == nullptr) {
            console.Error("cannot select the rows of " + table + ": " + reason);
            return kExitFailure;
        }
        console.Error(std::string("cannot select with the criteria \"") + criteria + "\"" +
                      (reason.empty() ? "" : ": " + reason));
        return kExitUsage;
    }
    // The writer returned by MakeRowWriter lives until the end of this full expression, which
    // covers the whole WriteRows call.
    WriteRows(*definition, *result, *MakeRowWriter(format, console.out));
    return kExitSuccess;
}

}  // namespace fw::quillon
