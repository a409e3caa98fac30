// definition_tables.hpp - the tables a stored query is kept in, for the
// suites and the fuzz target that fill and empty them.
#ifndef FW_TESTS_DATALAYER_SQL_DEFINITION_TABLES_HPP
#define FW_TESTS_DATALAYER_SQL_DEFINITION_TABLES_HPP

namespace fw::test {

inline constexpr const char *kDefinitionTables[] = {
    "QueryDetails", "QueryvsColumns",  "ColumnDetails", "QueryvsTables",  "TableDetails",
    "QueryvsJoins", "JoinDetails",     "QueryvsGB",     "GroupByDetails", "QueryvsSort",
    "SortDetails",  "QueryvsCriteria", "BooleanExp",    "RelationalExp"};

}  // namespace fw::test

#endif
