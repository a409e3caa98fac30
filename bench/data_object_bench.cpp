// GetDataObject over a two-table join (PARENT inner join CHILD, ten
// children per parent) of 10 000 and 100 000 result rows in an SQLite file
// through the SQLite ODBC driver, against ExecuteQuery of the same statement
// on the same connection. GetDataObject runs that statement, turns every
// result row into a parent row (once per parent) and a child row, each
// found by its key, and keeps them in the object (freed outside the timing).
// The third pair compares GetDataObject's time per row at 100 000 rows with
// its time per row at 10 000 rows: 1.00 means the cost per row is flat.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratio_main.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/sql_generators.h"

namespace {

constexpr int kChildren = 100000;
constexpr int kChildrenPerParent = 10;

std::string Scratch(const char *suffix) {
    return "/tmp/fw-data-object-bench-" + std::to_string(getpid()) + suffix;
}

// The database file, made once per run with the sqlite3 API.
const std::string &Database() {
    static const std::string path = [] {
        std::string p = Scratch(".db");
        sqlite3 *db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db,
                     "create table PARENT (ID int primary key, NAME varchar(40));"
                     "create table CHILD (ID int primary key, PARENT_ID int, LABEL varchar(40));"
                     "begin",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *parent = nullptr;
        sqlite3_stmt *child = nullptr;
        sqlite3_prepare_v2(db, "insert into PARENT values (?, ?)", -1, &parent, nullptr);
        sqlite3_prepare_v2(db, "insert into CHILD values (?, ?, ?)", -1, &child, nullptr);
        for (int i = 0; i < kChildren; ++i) {
            if (i % kChildrenPerParent == 0) {
                std::string name = "parent number " + std::to_string(i / kChildrenPerParent);
                sqlite3_bind_int(parent, 1, i / kChildrenPerParent);
                sqlite3_bind_text(parent, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(parent);
                sqlite3_reset(parent);
            }
            std::string label = "child number " + std::to_string(i) + " of the benchmark";
            sqlite3_bind_int(child, 1, i);
            sqlite3_bind_int(child, 2, i / kChildrenPerParent);
            sqlite3_bind_text(child, 3, label.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(child);
            sqlite3_reset(child);
        }
        sqlite3_finalize(parent);
        sqlite3_finalize(child);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        atexit([] {
            remove(Scratch(".db").c_str());
            remove(Scratch(".xml").c_str());
        });
        return p;
    }();
    return path;
}

const char kTables[] = R"(<data-dictionary>
  <table name="PARENT"><columns>
    <column name="ID"><data-type>INTEGER</data-type></column>
    <column name="NAME"><data-type>CHAR</data-type><max-size>40</max-size></column>
  </columns><primary-key><primary-key-column>ID</primary-key-column></primary-key></table>
  <table name="CHILD"><columns>
    <column name="ID"><data-type>INTEGER</data-type></column>
    <column name="PARENT_ID"><data-type>INTEGER</data-type></column>
    <column name="LABEL"><data-type>CHAR</data-type><max-size>40</max-size></column>
  </columns><primary-key><primary-key-column>ID</primary-key-column></primary-key>
  <foreign-keys><foreign-key reference-table-name="PARENT"><fk-columns><fk-column>
    <fk-local-column>PARENT_ID</fk-local-column><fk-reference-column>ID</fk-reference-column>
  </fk-column></fk-columns></foreign-key></foreign-keys></table>
</data-dictionary>
)";

// The data layer on the one connection "bench", and the join of the first
// rows children.
class DataLayer {
  public:
    explicit DataLayer(int rows) {
        std::string dictionary = Scratch(".xml");
        FILE *file = fopen(dictionary.c_str(), "w");
        fputs(kTables, file);
        fclose(file);
        InitializeMemPool();
        InitTableDefnList();
        LoadDataDictFromXMLFile(dictionary.c_str());
        InitDBProvider();
        RegisterQueryGenerators();
        std::string text = std::string("Driver=") + FW_SQLITE_ODBC_DRIVER +
                           ";Database=" + Database() + ";StepAPI=1";
        AddConnParamsEntry(CreateConnParamsEntry("localhost", 0, "bench", nullptr, nullptr, 0,
                                                 "bench", 1, text.c_str(), "ODBC", "SQLITE"));
        AddDataSourceMapEntry(CreateDataSourceMapEntry("PARENT", "bench"));
        AddDataSourceMapEntry(CreateDataSourceMapEntry("CHILD", "bench"));
        SetDSNMapValid(1, 0);
        ok_ = EstablishDBConnections() == 1;

        query_ = CreateSelectQuery();
        AddSelectJoin(query_, "PARENT", nullptr, "CHILD", nullptr, SQL_JOIN_INNER,
                      MakeColumnVectorForJoin(query_->pool, "PARENT", 1, "ID"),
                      MakeColumnVectorForJoin(query_->pool, "CHILD", 1, "PARENT_ID"));
        SetSelectQueryCriteria(
            query_, CreateCriteriaCondition(CreateSelectColumn("CHILD", nullptr, "ID", nullptr, 0,
                                                               KEL_SQL_INT, 0, query_->pool),
                                            &rows, sizeof rows, SQL_OPERATOR_LESS, query_->pool));
        statement_ = GenerateSelectQuery(query_);
        ok_ = ok_ && statement_ != nullptr;
    }
    ~DataLayer() {
        free(statement_);
        FreeSelectQuery(query_);
        CloseAllDBConnections();
        DeInitDBProvider();
        FreeAllConnParamsEntries();
        FreeAllDataSourceMapEntries();
        SetDSNMapValid(0, 0);
        FreeQueryGenerators();
        FreeTableDefnList();
        TerminateMemPool();
    }
    bool ok() const { return ok_; }
    SelectQuery *query() const { return query_; }
    const char *statement() const { return statement_; }

  private:
    bool ok_ = false;
    SelectQuery *query_ = nullptr;
    char *statement_ = nullptr;
};

int32_t UnitCount(DataObject *dataObject, const char *table) {
    int32_t count = 0;
    for (RowUnit *unit = GetFirstRowUnit(table, dataObject); unit != nullptr; unit = unit->next) {
        ++count;
    }
    return count;
}

void BM_GetDataObject(benchmark::State &state) {
    auto rows = static_cast<int>(state.range(0));
    DataLayer layer(rows);
    if (!layer.ok()) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        DataObject *dataObject = GetDataObject(layer.query());
        state.PauseTiming();
        if (dataObject == nullptr || UnitCount(dataObject, "CHILD") != rows ||
            UnitCount(dataObject, "PARENT") != rows / kChildrenPerParent) {
            state.SkipWithError("wrong data object");
        }
        FreeDataObject(dataObject);
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_GetDataObject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ExecuteQueryJoin(benchmark::State &state) {
    auto rows = static_cast<int>(state.range(0));
    DataLayer layer(rows);
    ConnectionHandle *handle = layer.ok() ? GetDBConnection("bench") : nullptr;
    if (handle == nullptr) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        ResultSet *set = ExecuteQuery(handle, layer.statement());
        state.PauseTiming();
        if (set == nullptr || set->rowCount != rows) {
            state.SkipWithError("wrong result");
        }
        FreeResultSet(set);
        malloc_trim(0);
        state.ResumeTiming();
    }
    ReleaseDBConnection("bench");
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ExecuteQueryJoin)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

FW_BENCH_RATIO("BM_GetDataObject/10000", "BM_ExecuteQueryJoin/10000");
FW_BENCH_RATIO("BM_GetDataObject/100000", "BM_ExecuteQueryJoin/100000");
FW_BENCH_RATIO("BM_GetDataObject/100000", "BM_GetDataObject/10000");

}  // namespace

FW_BENCH_MAIN()
