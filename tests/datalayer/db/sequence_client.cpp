// sequence_client: a second process for the sequence tests. It connects with
// the connection string it is given through the provider named, draws count
// numbers from the sequence and writes them, one per line, to the output
// file.
//
//   sequence_client CONNECTION_STRING PROVIDER DATABASE_TYPE SEQUENCE COUNT OUTPUT
#include <cstdio>
#include <cstdlib>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_defn.h"

int main(int argc, char **argv) {
    if (argc != 7) {
        fprintf(stderr,
                "usage: %s CONNECTION_STRING PROVIDER DATABASE_TYPE SEQUENCE COUNT OUTPUT\n",
                argv[0]);
        return 64;
    }
    const char *connection = argv[1];
    const char *provider = argv[2];
    const char *databaseType = argv[3];
    const char *sequence = argv[4];
    int count = atoi(argv[5]);
    const char *output = argv[6];
    InitDBProvider();
    AddConnParamsEntry(CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0, "main", 1,
                                             connection, provider, databaseType));
    if (!EstablishDBConnections() || !InitSequenceGenerator()) {
        return 2;
    }
    ColumnDefn *column =
        CreateColumnDefn("ID", KEL_SQL_INT, nullptr, 0, 0, sequence, nullptr, 0, 0, nullptr);
    FILE *out = fopen(output, "w");
    int status = out != nullptr && UpdateSeqGen(nullptr, sequence) ? 0 : 3;
    for (int i = 0; status == 0 && i < count; ++i) {
        int32_t number = GenerateID(nullptr, column);
        if (number < 0) {
            status = 4;
        }
        fprintf(out, "%d\n", number);
    }
    if (out != nullptr) {
        fclose(out);
    }
    FreeColumnDefn(column);
    FreeSequenceGenerator();
    CloseAllDBConnections();
    FreeAllConnParamsEntries();
    DeInitDBProvider();
    return status;
}
