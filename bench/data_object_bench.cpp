// GetDataObject over a two-table join (PARENT inner join CHILD, ten
// children per parent) of 10 000 and 100 000 result rows in an SQLite file
// through the SQLite ODBC driver, against ExecuteQuery of the same statement
// on the same connection. GetDataObject runs that statement, turns every
// result row into a parent row (once per parent) and a child row, each
// found by its key, and keeps them in the object (freed outside the timing).
// The later pairs compare the time per row at 100 000 rows with the time
// per row at 10 000 rows (1.00: the cost per row is flat), of GetDataObject,
// of ExecuteQuery, and of the building alone (CreateDataObjectFromResultSet
// of a result fetched outside the timing).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratio_main.hpp"
#include "bench/sqlite_data_layer.hpp"
#include "bench/sqlite_rows.hpp"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/sql/select_query.h"

namespace {

constexpr int kChildren = 100000;
constexpr int kChildrenPerParent = 10;

std::string Scratch(const char *suffix) {
    return "/tmp/fw-data-object-bench-" + std::to_string(getpid()) + suffix;
}

// The database file, made once per run: CHILD holds the numbered rows and
// the number of its parent, PARENT every tenth of them.
const std::string &Database() {
    static const std::string path = [] {
        std::string p = Scratch(".db");
        fw::bench::MakeSqliteRows(p, "create table CHILD (A int primary key, B varchar(40), C int)",
                                  "CHILD", kChildren);
        std::string parents =
            "alter table CHILD add column PARENT_ID int;"
            "update CHILD set PARENT_ID = A / " +
            std::to_string(kChildrenPerParent) +
            ";"
            "create table PARENT (A int primary key, B varchar(40), C int);"
            "insert into PARENT select A, B, C from CHILD where A < " +
            std::to_string(kChildren / kChildrenPerParent);
        sqlite3 *db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, parents.c_str(), nullptr, nullptr, nullptr);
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
    <column name="A"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>CHAR</data-type><max-size>40</max-size></column>
    <column name="C"><data-type>INTEGER</data-type></column>
  </columns><primary-key><primary-key-column>A</primary-key-column></primary-key></table>
  <table name="CHILD"><columns>
    <column name="A"><data-type>INTEGER</data-type></column>
    <column name="B"><data-type>CHAR</data-type><max-size>40</max-size></column>
    <column name="C"><data-type>INTEGER</data-type></column>
    <column name="PARENT_ID"><data-type>INTEGER</data-type></column>
  </columns><primary-key><primary-key-column>A</primary-key-column></primary-key>
  <foreign-keys><foreign-key reference-table-name="PARENT"><fk-columns><fk-column>
    <fk-local-column>PARENT_ID</fk-local-column><fk-reference-column>A</fk-reference-column>
  </fk-column></fk-columns></foreign-key></foreign-keys></table>
</data-dictionary>
)";

// The data layer on the one connection "bench", and the join of the first
// rows children with their parents.
class JoinSite {
  public:
    explicit JoinSite(int rows)
        : layer_(Database(), Scratch(".xml"), kTables, {"PARENT", "CHILD"}) {
        query_ = CreateSelectQuery();
        AddSelectJoin(query_, "PARENT", nullptr, "CHILD", nullptr, SQL_JOIN_INNER,
                      MakeColumnVectorForJoin(query_->pool, "PARENT", 1, "A"),
                      MakeColumnVectorForJoin(query_->pool, "CHILD", 1, "PARENT_ID"));
        SetSelectQueryCriteria(
            query_, CreateCriteriaCondition(CreateSelectColumn("CHILD", nullptr, "A", nullptr, 0,
                                                               KEL_SQL_INT, 0, query_->pool),
                                            &rows, sizeof rows, SQL_OPERATOR_LESS, query_->pool));
        statement_ = GenerateSelectQuery(query_);
    }
    ~JoinSite() {
        if (held_) {
            ReleaseDBConnection("bench");
        }
        free(statement_);
        FreeSelectQuery(query_);
    }
    JoinSite(const JoinSite &) = delete;
    JoinSite &operator=(const JoinSite &) = delete;

    bool ok() const { return layer_.ok() && statement_ != nullptr; }
    SelectQuery *query() const { return query_; }
    const char *statement() const { return statement_; }
    // The calling thread's handle of the connection, held until the site
    // goes; NULL when there is none.
    ConnectionHandle *Handle() {
        ConnectionHandle *handle = ok() ? GetDBConnection("bench") : nullptr;
        held_ = held_ || handle != nullptr;
        return handle;
    }

  private:
    fw::bench::SqliteDataLayer layer_;
    SelectQuery *query_ = nullptr;
    char *statement_ = nullptr;
    bool held_ = false;
};

int32_t UnitCount(DataObject *dataObject, const char *table) {
    int32_t count = 0;
    for (RowUnit *unit = GetFirstRowUnit(table, dataObject); unit != nullptr; unit = unit->next) {
        ++count;
    }
    return count;
}

// Checks and frees what one iteration made, outside the timing.
void Discard(benchmark::State &state, DataObject *dataObject, int rows) {
    state.PauseTiming();
    if (dataObject == nullptr || UnitCount(dataObject, "CHILD") != rows ||
        UnitCount(dataObject, "PARENT") != rows / kChildrenPerParent) {
        state.SkipWithError("wrong data object");
    }
    FreeDataObject(dataObject);
    // The allocator puts off merging the freed memory until a later
    // allocation asks for it; that cost is not the next iteration's.
    malloc_trim(0);
    state.ResumeTiming();
}

void BM_GetDataObject(benchmark::State &state) {
    auto rows = static_cast<int>(state.range(0));
    JoinSite site(rows);
    if (!site.ok()) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        Discard(state, GetDataObject(site.query()), rows);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_GetDataObject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ExecuteQueryJoin(benchmark::State &state) {
    auto rows = static_cast<int>(state.range(0));
    JoinSite site(rows);
    ConnectionHandle *handle = site.Handle();
    if (handle == nullptr) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        ResultSet *set = ExecuteQuery(handle, site.statement());
        state.PauseTiming();
        if (set == nullptr || set->rowCount != rows) {
            state.SkipWithError("wrong result");
        }
        FreeResultSet(set);
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ExecuteQueryJoin)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The building alone: CreateDataObjectFromResultSet of a result fetched
// outside the timing.
void BM_BuildDataObject(benchmark::State &state) {
    auto rows = static_cast<int>(state.range(0));
    JoinSite site(rows);
    ConnectionHandle *handle = site.Handle();
    if (handle == nullptr) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ResultSet *set = ExecuteQuery(handle, site.statement());
        state.ResumeTiming();
        Discard(state, CreateDataObjectFromResultSet(set, site.query()), rows);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_BuildDataObject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

FW_BENCH_RATIO("BM_GetDataObject/10000", "BM_ExecuteQueryJoin/10000");
FW_BENCH_RATIO("BM_GetDataObject/100000", "BM_ExecuteQueryJoin/100000");
FW_BENCH_RATIO("BM_GetDataObject/100000", "BM_GetDataObject/10000");
FW_BENCH_RATIO("BM_ExecuteQueryJoin/100000", "BM_ExecuteQueryJoin/10000");
FW_BENCH_RATIO("BM_BuildDataObject/100000", "BM_BuildDataObject/10000");

}  // namespace

FW_BENCH_MAIN()
