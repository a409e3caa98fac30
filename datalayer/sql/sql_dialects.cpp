// The facts of the four dialects. Column types are chosen so that each
// engine keeps every value of the type whole and its driver hands it back in
// a form the row conversion reads without loss.
#include "datalayer/sql/sql_dialect.hpp"

namespace fw::sql {

namespace {

constexpr ColumnTypeClause Slot(const char *type) {
    return {type, ClauseShape::kDefaultSlot, false};
}
constexpr ColumnTypeClause Sized(const char *type) {
    return {type, ClauseShape::kDefaultSlot, true};
}
constexpr ColumnTypeClause Bare(const char *type) {
    return {type, ClauseShape::kBare, false};
}
constexpr ColumnTypeClause Boolean(const char *type) {
    return {type, ClauseShape::kDefaultSlotBlank, false};
}
constexpr ColumnTypeClause Text(const char *type) {
    return {type, ClauseShape::kTrailingBlank, false};
}
constexpr ColumnTypeClause kNoType = {nullptr, ClauseShape::kBare, false};

}  // namespace

// MariaDB: "ENGINE" (it rejects "Type ="); tinyint is what its driver
// reports as a boolean, so only BOOLEAN uses it; a backslash in a literal is
// an escape.
const DialectFacts kMysqlDialect = {
    .name = "MYSQL",
    .prefix = "Mysql",
    .limits = RowLimits::kLimitOffsetFirst,
    .unlimitedCount = "18446744073709551615",
    .joinAliasWord = "as ",
    .tableAliasSeparator = " as ",
    .trueLiteral = "1",
    .falseLiteral = "0",
    .backslashEscapes = true,
    .hexBlobs = false,
    .quotedNumericUpdateKeys = true,
    .unsignedBigint = true,
    .insertEnd = ")",
    .createEnd = "\n) ENGINE = InnoDB;\n\n",
    .indexesForeignKeys = true,
    .uniqueOnKeyColumns = true,
    .keysTextAsVarchar = true,
    .varcharExtra = 0,
    .types = {kNoType,
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("bigint"),
              Slot("bigint"),
              Slot("bigint unsigned"),
              Slot("float"),
              Slot("double"),
              Slot("float"),
              Slot("decimal(65,30)"),
              Slot("decimal(65,30)"),
              Sized("varchar"),
              Sized("varchar"),
              Bare("date"),
              Bare("time"),
              Bare("datetime"),
              Boolean("tinyint"),
              Slot("blob"),
              Slot("blob"),
              Text("text")},
};

// PostgreSQL: bytea is written and read in hex, so any byte survives.
const DialectFacts kPgsqlDialect = {
    .name = "PGSQL",
    .prefix = "Pgsql",
    .limits = RowLimits::kLimitThenOffset,
    .unlimitedCount = nullptr,
    .joinAliasWord = "as ",
    .tableAliasSeparator = " as ",
    .trueLiteral = "'t'",
    .falseLiteral = "'f'",
    .backslashEscapes = false,
    .hexBlobs = true,
    .quotedNumericUpdateKeys = false,
    .unsignedBigint = false,
    .insertEnd = ");",
    .createEnd = "\n);\n\n",
    .indexesForeignKeys = false,
    .uniqueOnKeyColumns = true,
    .keysTextAsVarchar = false,
    .varcharExtra = 1,
    .types = {kNoType,
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("bigint"),
              Slot("bigint"),
              Slot("bigint"),
              Slot("real"),
              Slot("double precision"),
              Slot("real"),
              Slot("numeric"),
              Slot("numeric"),
              Sized("varchar"),
              Sized("varchar"),
              Bare("date"),
              Bare("time"),
              Bare("timestamp"),
              Boolean("boolean"),
              Slot("bytea"),
              Slot("text"),
              Text("text")},
};

// Firebird: no type "text" (long text is a text blob, which cannot be
// indexed), booleans in a SMALLINT.
const DialectFacts kFirebirdDialect = {
    .name = "FIREBIRD",
    .prefix = "Firebird",
    .limits = RowLimits::kFirstSkip,
    .unlimitedCount = nullptr,
    .joinAliasWord = "",
    .tableAliasSeparator = " ",
    .trueLiteral = "1",
    .falseLiteral = "0",
    .backslashEscapes = false,
    .hexBlobs = false,
    .quotedNumericUpdateKeys = false,
    .unsignedBigint = false,
    .insertEnd = ");",
    .createEnd = "\n);\n\n",
    .indexesForeignKeys = false,
    .uniqueOnKeyColumns = false,
    .keysTextAsVarchar = true,
    .varcharExtra = 0,
    .types = {kNoType,
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("bigint"),
              Slot("bigint"),
              Slot("bigint"),
              Slot("float"),
              Slot("double precision"),
              Slot("float"),
              Slot("decimal(18,9)"),
              Slot("decimal(18,9)"),
              Sized("varchar"),
              Sized("varchar"),
              Bare("date"),
              Bare("time"),
              Bare("timestamp"),
              Boolean("SMALLINT"),
              Slot("BLOB"),
              Slot("BLOB SUB_TYPE TEXT"),
              Text("BLOB SUB_TYPE TEXT")},
};

// SQLite: dates are kept as their texts; tinyint would come back as a
// boolean, so every small integer is an int; foreign keys are enforced
// because its connections turn them on.
const DialectFacts kSqliteDialect = {
    .name = "SQLITE",
    .prefix = "Sqlite",
    .limits = RowLimits::kLimitThenOffset,
    .unlimitedCount = "-1",
    .joinAliasWord = "as ",
    .tableAliasSeparator = " as ",
    .trueLiteral = "1",
    .falseLiteral = "0",
    .backslashEscapes = false,
    .hexBlobs = false,
    .quotedNumericUpdateKeys = false,
    .unsignedBigint = false,
    .insertEnd = ");",
    .createEnd = "\n);\n\n",
    .indexesForeignKeys = false,
    .uniqueOnKeyColumns = true,
    .keysTextAsVarchar = false,
    .varcharExtra = 0,
    .types = {kNoType,
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("int"),
              Slot("bigint"),
              Slot("bigint"),
              Slot("bigint"),
              Slot("real"),
              Slot("double"),
              Slot("real"),
              Slot("numeric"),
              Slot("numeric"),
              Sized("varchar"),
              Sized("varchar"),
              Bare("varchar(30)"),
              Bare("varchar(30)"),
              Bare("varchar(30)"),
              Boolean("boolean"),
              Slot("blob"),
              Slot("text"),
              Text("text")},
};

}  // namespace fw::sql
