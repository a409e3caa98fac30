// sqlite_data_layer.hpp - the data layer as the start-up leaves it, for the
// benchmarks that go through it: the tables of a dictionary text, and one
// connection "bench" to an SQLite file, through the SQLite ODBC driver or
// the native SQLITE provider, which the data-source map gives every table
// named.
#ifndef FW_BENCH_SQLITE_DATA_LAYER_HPP
#define FW_BENCH_SQLITE_DATA_LAYER_HPP

#include <cstdio>
#include <initializer_list>
#include <string>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/sql/sql_generators.h"

namespace fw::bench {

inline std::string SqliteConnectionText(const std::string &database) {
    return std::string("Driver=") + FW_SQLITE_ODBC_DRIVER + ";Database=" + database + ";StepAPI=1";
}

class SqliteDataLayer {
  public:
    // Writes dictionary (the XML text of the tables) to dictionaryPath and
    // loads it; tables are mapped to the connection to database through
    // provider ("ODBC" or "SQLITE").
    SqliteDataLayer(const std::string &database, const std::string &dictionaryPath,
                    const char *dictionary, std::initializer_list<const char *> tables,
                    const char *provider = "ODBC") {
        FILE *file = fopen(dictionaryPath.c_str(), "w");
        if (file != nullptr) {
            fputs(dictionary, file);
            fclose(file);
        }
        InitializeMemPool();
        InitTableDefnList();
        LoadDataDictFromXMLFile(dictionaryPath.c_str());
        InitDBProvider();
        RegisterQueryGenerators();
        std::string text =
            std::string(provider) == "SQLITE" ? database : SqliteConnectionText(database);
        AddConnParamsEntry(CreateConnParamsEntry("localhost", 0, "bench", nullptr, nullptr, 0,
                                                 "bench", 1, text.c_str(), provider, "SQLITE"));
        for (const char *table : tables) {
            AddDataSourceMapEntry(CreateDataSourceMapEntry(table, "bench"));
        }
        SetDSNMapValid(1, 0);
        ok_ = file != nullptr && EstablishDBConnections() == 1;
    }
    ~SqliteDataLayer() {
        UnLoadAllTable();
        CloseAllDBConnections();
        DeInitDBProvider();
        FreeAllConnParamsEntries();
        FreeAllDataSourceMapEntries();
        SetDSNMapValid(0, 0);
        FreeQueryGenerators();
        FreeTableDefnList();
        TerminateMemPool();
    }
    SqliteDataLayer(const SqliteDataLayer &) = delete;
    SqliteDataLayer &operator=(const SqliteDataLayer &) = delete;

    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

}  // namespace fw::bench

#endif
