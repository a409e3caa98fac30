/*
 * A test-only database provider that sends the data layer's statements to a Firebird database
 * through the Firebird client library. FirebirdTestDb attaches to the path named by
 * FW_TEST_FIREBIRD_DB, and Run carries each statement through a transaction of its own: prepare,
 * describe, bind buffers, execute, fetch every row into the data layer's ResultSet, then commit. A
 * Statement holds the client handles for one run, and its destructor drops the statement and rolls
 * back a transaction still open, so each early return from Run cleans up. Cells are converted to
 * the bytes and type codes the data layer's ODBC reader produces. kFirebirdTestProvider exposes
 * open, update, query and close through the DBProvider table.
 */
#include "tests/datalayer/sql/firebird_test_db.hpp"

#include <ibase.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "agent/log.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/dictionary/column_types.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "util/kel_datetime.h"

// The build stops unless the attachment handle is exactly as wide as an unsigned int.
static_assert(sizeof(isc_db_handle) == sizeof(unsigned int), "attachment handle width");

namespace fw::test {

namespace {

// SQL dialect 3 is passed to every prepare, describe, execute and fetch.
constexpr unsigned short kDialect = 3;

// fb_interpret advances the cursor one message at a time through the status vector; the messages
// are joined with "; ", and none gives an empty text.
std::string StatusText(const ISC_STATUS *status) {
    std::string text;
    char line[512];
    const ISC_STATUS *cursor = status;
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) {
            text += "; ";
        }
        text += line;
    }
    return text;
}

// The data of one output column of a fetched row, converted the way the data
// layer's ODBC reader converts a driver's value of the same SQL type.
struct Cell {
    bool isNull = true;
    std::string bytes;     // text, blob contents or a fixed-width number
    unsigned char *value;  // a date value (owned), instead of bytes
};

// Renders a scaled integer as decimal text: -1234 with scale -2 gives "12.34" with a "-" in front,
// making "-12.34"; 5 with scale -3 is padded to "0005" and gives "0.005". The magnitude is taken
// by unsigned subtraction, so the most negative int64 does not overflow. A scale of zero or above
// leaves the digits unchanged.
std::string DecimalText(int64_t unscaled, int scale) {
    bool negative = unscaled < 0;
    uint64_t magnitude =
        negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(unscaled) : unscaled;
    std::string digits = std::to_string(magnitude);
    int places = -scale;
    if (places > 0) {
        if (static_cast<int>(digits.size()) <= places) {
            digits.insert(0, static_cast<size_t>(places) - digits.size() + 1, '0');
        }
        digits.insert(digits.size() - static_cast<size_t>(places), ".");
    }
    return negative ? "-" + digits : digits;
}

// The number's in-memory bytes in host order, sizeof(T) of them, as the fixed-width form of a
// cell.
template <class T>
std::string Bytes(T number) {
    return std::string(reinterpret_cast<const char *>(&number), sizeof number);
}

}  // namespace

// One prepared statement with its output area.
struct FirebirdTestDb::Statement {
    ISC_STATUS_ARRAY status = {};
    isc_db_handle *attachment;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;
    // The XSQLDA is kept as raw bytes because its size depends on the number of columns it
    // describes.
    std::vector<char> area;  // the XSQLDA
    std::vector<std::vector<char>> data;
    std::vector<ISC_SHORT> indicators;

    explicit Statement(isc_db_handle *db) : attachment(db) {}

    // Errors from dropping or rolling back go into status and are not checked.
    ~Statement() {
        if (statement != 0) {
            isc_dsql_free_statement(status, &statement, DSQL_drop);
        }
        if (transaction != 0) {
            isc_rollback_transaction(status, &transaction);
        }
    }

    // Reads area afresh on each call, since Describe may reallocate it.
    XSQLDA *Output() { return reinterpret_cast<XSQLDA *>(area.data()); }

    // sqln is the number of column slots the area offers; prepare and describe report the real
    // count in sqld.
    void Describe(short columns) {
        area.assign(XSQLDA_LENGTH(columns), 0);
        Output()->version = SQLDA_VERSION1;
        Output()->sqln = columns;
    }

    // Gives every output column a buffer for its native value.
    void Bind() {
        XSQLDA *out = Output();
        data.resize(static_cast<size_t>(out->sqld));
        indicators.assign(static_cast<size_t>(out->sqld), 0);
        for (int i = 0; i < out->sqld; ++i) {
            XSQLVAR &column = out->sqlvar[i];
            // Two extra bytes hold a VARCHAR's length prefix; every other type fits in sqllen
            // alone.
            size_t size = static_cast<size_t>(column.sqllen) + 2;  // VARCHAR's length prefix
            data[static_cast<size_t>(i)].assign(size, 0);
            column.sqldata = data[static_cast<size_t>(i)].data();
            // Every column gets an indicator, but ReadCell reads it only for columns whose type
            // has the nullable bit set.
            column.sqlind = &indicators[static_cast<size_t>(i)];
        }
    }

    // A segment larger than the buffer returns nonzero with isc_segment in status[1]; that part is
    // appended and reading goes on. Any other nonzero status ends the loop, and the read succeeds
    // only if it ended at the blob's end.
    bool ReadBlob(ISC_QUAD id, std::string &bytes) {
        isc_blob_handle blob = 0;
        if (isc_open_blob2(status, attachment, &transaction, &blob, &id, 0, nullptr) != 0) {
            return false;
        }
        char piece[4096];
        for (;;) {
            unsigned short got = 0;
            ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof piece, piece);
            if (rc != 0 && status[1] != isc_segment) {
                break;
            }
            bytes.append(piece, got);
        }
        bool ended = status[1] == isc_segstr_eof;
        // A separate status array for closing leaves status untouched, so a failed read still
        // reports its own error through Run's fail.
        ISC_STATUS_ARRAY closing = {};
        isc_close_blob(closing, &blob);
        return ended;
    }

    // The type code the data layer gives a column of this SQL type: what its
    // ODBC reader makes of the same type, except that numbers arrive in
    // binary, so doubles are not cut to the precision of a text.
    static uint8_t CodeOf(const XSQLVAR &column) {
        // The low bit of sqltype marks a nullable column and is masked off. An integer column with
        // a nonzero scale is NUMERIC: SQL_LONG with scale -2 gives KEL_SQL_NUMERIC.
        switch (column.sqltype & ~1) {
            case SQL_SHORT:
                return column.sqlscale == 0 ? KEL_SQL_SMALLINT : KEL_SQL_NUMERIC;
            case SQL_LONG:
                return column.sqlscale == 0 ? KEL_SQL_INT : KEL_SQL_NUMERIC;
            case SQL_INT64:
                return column.sqlscale == 0 ? KEL_SQL_LONG_INT : KEL_SQL_NUMERIC;
            case SQL_FLOAT:
                return KEL_SQL_FLOAT;
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                return KEL_SQL_DOUBLE;
            case SQL_BOOLEAN:
                return KEL_SQL_BOOLEAN;
            case SQL_TEXT:
                return KEL_SQL_CHAR;
            case SQL_VARYING:
                return KEL_SQL_VARCHAR;
            case SQL_BLOB:  // long text and binary alike, as ODBC's long types
                return KEL_SQL_BLOB;
            case SQL_TYPE_DATE:
                return KEL_SQL_DATE;
            case SQL_TYPE_TIME:
                return KEL_SQL_TIME;
            case SQL_TIMESTAMP:
                return KEL_SQL_DATETIME;
            default:
                return KEL_SQL_NOT_SUPPORTED_TYPE;
        }
    }

    template <class T>
    static void ReadNumber(const XSQLVAR &column, std::string &bytes) {
        T n;
        // memcpy reads the buffer without relying on its alignment.
        memcpy(&n, column.sqldata, sizeof n);
        if constexpr (std::is_integral_v<T>) {
            if (column.sqlscale != 0) {
                // Scaled integers become decimal text, matching the NUMERIC code CodeOf gives
                // them: a 32-bit 1234 with scale -2 becomes "12.34".
                bytes = DecimalText(n, column.sqlscale);
                return;
            }
        }
        bytes = Bytes(n);
    }

    // The cell of column i of the current row.
    bool ReadCell(int i, Cell &cell) {
        XSQLVAR &column = Output()->sqlvar[i];
        // A cell is null only when the column is nullable and its indicator is negative.
        cell.isNull = (column.sqltype & 1) != 0 && *column.sqlind < 0;
        cell.value = nullptr;
        if (cell.isNull) {
            return true;
        }
        const char *raw = column.sqldata;
        switch (column.sqltype & ~1) {
            case SQL_SHORT:
                ReadNumber<int16_t>(column, cell.bytes);
                return true;
            case SQL_LONG:
                ReadNumber<int32_t>(column, cell.bytes);
                return true;
            case SQL_INT64:
                ReadNumber<int64_t>(column, cell.bytes);
                return true;
            case SQL_FLOAT:
                ReadNumber<float>(column, cell.bytes);
                return true;
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                ReadNumber<double>(column, cell.bytes);
                return true;
            case SQL_BOOLEAN:
                // A boolean becomes one byte, 1 for any nonzero value and 0 otherwise.
                cell.bytes = std::string(1, raw[0] != 0 ? 1 : 0);
                return true;
            case SQL_TEXT:
                // Fixed-width text is taken whole, all sqllen bytes, including any padding.
                cell.bytes.assign(raw, static_cast<size_t>(column.sqllen));
                return true;
            case SQL_VARYING: {
                uint16_t length;
                // A VARYING value starts with its two-byte length, then that many bytes of text.
                memcpy(&length, raw, sizeof length);
                cell.bytes.assign(raw + 2, length);
                return true;
            }
            case SQL_BLOB: {
                ISC_QUAD id;
                memcpy(&id, raw, sizeof id);
                return ReadBlob(id, cell.bytes);
            }
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME:
            case SQL_TIMESTAMP:
                return ReadDate(column.sqltype & ~1, raw, cell);
            default:
                // An unsupported type makes Run fail with "read".
                return false;
        }
    }

    // The value is decoded into struct tm, written as ODBC-style text (years counted from 1900,
    // months from 0), then turned into the data layer's date value by ConvertODBCDateTime.
    // Fractions of a second are not written, so they are lost.
    static bool ReadDate(int type, const char *raw, Cell &cell) {
        struct tm fields = {};
        char text[64];
        uint8_t code;
        if (type == SQL_TYPE_DATE) {
            ISC_DATE date;
            memcpy(&date, raw, sizeof date);
            isc_decode_sql_date(&date, &fields);
            code = KEL_SQL_DATE;
            snprintf(text, sizeof text, "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                     fields.tm_mday);
        } else if (type == SQL_TYPE_TIME) {
            ISC_TIME time;
            memcpy(&time, raw, sizeof time);
            isc_decode_sql_time(&time, &fields);
            code = KEL_SQL_TIME;
            snprintf(text, sizeof text, "%02d:%02d:%02d", fields.tm_hour, fields.tm_min,
                     fields.tm_sec);
        } else {
            ISC_TIMESTAMP stamp;
            memcpy(&stamp, raw, sizeof stamp);
            isc_decode_timestamp(&stamp, &fields);
            code = KEL_SQL_DATETIME;
            snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900,
                     fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                     fields.tm_sec);
        }
        int32_t length = 0;
        cell.value = ConvertODBCDateTime(text, &length, code);
        return cell.value != nullptr;
    }
};

FirebirdTestDb::~FirebirdTestDb() {
    // Attach resets the handle to 0 when it fails, so a handle that was never opened is not
    // detached.
    if (attachment_ != 0) {
        ISC_STATUS_ARRAY status = {};
        isc_detach_database(status, &attachment_);
    }
}

testing::AssertionResult FirebirdTestDb::Attach() {
    std::string path;
    testing::AssertionResult found = GetEnv("FW_TEST_FIREBIRD_DB", path);
    if (!found) {
        return found;
    }
    // The user name is taken from ISC_USER, or SYSDBA when that is unset.
    std::string user = getenv("ISC_USER") != nullptr ? getenv("ISC_USER") : "SYSDBA";
    // The parameter buffer is a version byte followed by tag, length and value items: the user
    // name, then UTF8 as the connection's character set.
    std::vector<char> dpb = {isc_dpb_version1, isc_dpb_user_name, static_cast<char>(user.size())};
    dpb.insert(dpb.end(), user.begin(), user.end());
    const std::string charset = "UTF8";
    dpb.push_back(isc_dpb_lc_ctype);
    dpb.push_back(static_cast<char>(charset.size()));
    dpb.insert(dpb.end(), charset.begin(), charset.end());
    ISC_STATUS_ARRAY status = {};
    if (isc_attach_database(status, 0, path.c_str(), &attachment_, static_cast<short>(dpb.size()),
                            dpb.data()) != 0) {
        attachment_ = 0;
        return testing::AssertionFailure()
               << "cannot attach the Firebird test database " << path << ": " << StatusText(status);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult FirebirdTestDb::Execute(const std::string &statement) {
    if (Run(statement, nullptr)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "Firebird refused [" << statement << "]: " << lastError_;
}

ResultSet *FirebirdTestDb::Query(const std::string &statement) {
    ResultSet *rows = nullptr;
    return Run(statement, &rows) ? rows : nullptr;
}

// lastError_ is cleared first, so LastError describes only the latest run.
bool FirebirdTestDb::Run(const std::string &text, ResultSet **rows) {
    lastError_.clear();
    Statement s(&attachment_);
    auto fail = [&](const char *step) {
        lastError_ = std::string(step) + ": " + StatusText(s.status);
        return false;
    };
    // The client library's prepare takes the length as an unsigned short, so longer text is
    // refused before anything starts.
    if (text.size() > 0xffff) {
        lastError_ = "statement longer than the client library takes";
        return false;
    }
    if (isc_start_transaction(s.status, &s.transaction, 1, &attachment_, 0, nullptr) != 0) {
        return fail("start transaction");
    }
    if (isc_dsql_allocate_statement(s.status, &attachment_, &s.statement) != 0) {
        return fail("allocate");
    }
    // A single slot is enough for prepare to report the column count; only a statement with more
    // columns needs a larger area and a second describe.
    s.Describe(1);
    if (isc_dsql_prepare(s.status, &s.transaction, &s.statement,
                         static_cast<unsigned short>(text.size()), text.c_str(), kDialect,
                         s.Output()) != 0) {
        return fail("prepare");
    }
    short columns = s.Output()->sqld;
    if (columns > 1) {
        s.Describe(columns);
        if (isc_dsql_describe(s.status, &s.statement, kDialect, s.Output()) != 0) {
            return fail("describe");
        }
    }
    // A statement without columns binds nothing and fetches nothing.
    s.Bind();
    if (isc_dsql_execute(s.status, &s.transaction, &s.statement, kDialect, nullptr) != 0) {
        return fail("execute");
    }
    ResultSetRow *list = nullptr;
    if (columns > 0) {
        for (;;) {
            ISC_STATUS rc = isc_dsql_fetch(s.status, &s.statement, kDialect, s.Output());
            // Fetch returns 100 when no rows are left.
            if (rc == 100) {
                break;
            }
            if (rc != 0) {
                FreeResultSetRows(list);
                return fail("fetch");
            }
            ResultSetCell *cells = nullptr;
            for (int i = 0; i < columns; ++i) {
                Cell cell;
                if (!s.ReadCell(i, cell)) {
                    // On failure both the partly built row and the rows so far are freed before
                    // returning.
                    FreeResultSetCells(cells);
                    FreeResultSetRows(list);
                    return fail("read");
                }
                ResultSetCell *appended;
                if (cell.isNull) {
                    appended = AppendResultSetCell(cells, 0, nullptr);
                } else if (cell.value != nullptr) {
                    // A date value is handed over with its fixed length; the cell takes the data
                    // rather than copying it.
                    appended =
                        AppendResultSetCellTakingData(cells, KEL_DATETIME_VALUE_LENGTH, cell.value);
                } else {
                    appended = AppendResultSetCell(cells, static_cast<uint32_t>(cell.bytes.size()),
                                                   cell.bytes.data());
                }
                cells = appended;
            }
            list = AppendResultSetRow(list, cells);
        }
    }
    if (isc_commit_transaction(s.status, &s.transaction) != 0) {
        FreeResultSetRows(list);
        return fail("commit");
    }
    // Zeroing the handle keeps the Statement destructor from rolling back the committed
    // transaction.
    s.transaction = 0;
    if (rows == nullptr) {
        FreeResultSetRows(list);
        return true;
    }
    // Allocates at least one entry, so a statement without columns still gets an array.
    auto *names = static_cast<ResultSetColumn *>(
        calloc(static_cast<size_t>(columns > 0 ? columns : 1), sizeof(ResultSetColumn)));
    for (int i = 0; i < columns; ++i) {
        const XSQLVAR &column = s.Output()->sqlvar[i];
        // aliasname is not null-terminated, so exactly aliasname_length bytes are copied.
        names[i].name = strndup(column.aliasname, static_cast<size_t>(column.aliasname_length));
        names[i].type = Statement::CodeOf(column);
    }
    *rows = CreateResultSet(list, names, columns);
    return true;
}

namespace {

FirebirdTestDb *DatabaseOf(const ConnectionHandle *handle) {
    // providerConnection holds the FirebirdTestDb that OpenAttachment made.
    return handle != nullptr ? static_cast<FirebirdTestDb *>(handle->providerConnection) : nullptr;
}

// Only the entry's connection name is used; the database path comes from the environment through
// Attach. A failed attach is logged and gives no handle.
ConnectionHandle *OpenAttachment(const ConnParamsEntry *entry) {
    auto *db = new FirebirdTestDb;
    testing::AssertionResult attached = db->Attach();
    if (!attached) {
        LogError("%s\n", attached.message());
        delete db;
        return nullptr;
    }
    auto *handle = static_cast<ConnectionHandle *>(calloc(1, sizeof(ConnectionHandle)));
    handle->providerConnection = db;
    handle->connectionName = strdup(entry->connectionName);
    handle->ownerThread = -1;
    return handle;
}

int RunUpdate(ConnectionHandle *handle, const char *statement) {
    testing::AssertionResult done = DatabaseOf(handle)->Execute(statement);
    if (!done) {
        LogError("%s\n", done.message());
    }
    // The result follows the provider's convention: 1 on success, 0 on failure.
    return done ? 1 : 0;
}

ResultSet *RunQuery(ConnectionHandle *handle, const char *statement) {
    ResultSet *rows = DatabaseOf(handle)->Query(statement);
    if (rows == nullptr) {
        // Query returns null only on failure, and the reason is left in LastError.
        LogError("Firebird refused [%s]: %s\n", statement, DatabaseOf(handle)->LastError().c_str());
    }
    return rows;
}

int Detach(ConnectionHandle *handle) {
    // Deleting the database detaches it; the handle itself is not freed here.
    delete DatabaseOf(handle);
    handle->providerConnection = nullptr;
    return 1;
}

// Answers 0 for each of the three optional operations it fills.
int NotOffered(ConnectionHandle *) {
    return 0;
}

// Streamed blob writes and reads are refused.
int NoBlobUpdate(ConnectionHandle *, const char *, DBChunkSource, void *) {
    return 0;
}

ResultSet *NoBlobQuery(ConnectionHandle *, const char *, DBChunkSink, void *) {
    return nullptr;
}

}  // namespace

// The optional operations are not offered: the statement calls fall back
// to the ones above.
const DBProvider kFirebirdTestProvider = {
    "FIREBIRD_TEST", OpenAttachment, RunUpdate,   RunQuery, Detach,  NotOffered, NotOffered,
    NotOffered,      NoBlobUpdate,   NoBlobQuery, nullptr,  nullptr, nullptr,    nullptr,
};

}  // namespace fw::test
