// XML table data without a database: values and their widths, containers,
// keys inherited from enclosing rows and searched below, reference values
// whose referenced column has no sequence, cycles, and failed imports that
// leave the tables as they were. Imports that draw new identifiers from
// sequences run on the engines in tests/datalayer/persist.
#include "datalayer/memstore/xml_table_data.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/index_table.h"
#include "tests/datalayer/memstore/table_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::DropAllTableData;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WriteFile;

const std::string kTables = std::string(FW_FIXTURES) + "/xml_table_data/tables.xml";

// Every test starts from a fresh dictionary loaded from kTables, with notification set up and a
// log in its own temporary directory. TearDown undoes SetUp in reverse: it releases the tables
// first, then notification, then the definitions, then the log.
class XmlTableDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log goes into the test's temporary directory so that Log() can read back the
        // messages an import wrote.
        log_ = OpenTestLog(dir_, 4);
        InitTableDefnList();
        InitNotification();
        // An ASSERT failing in SetUp ends the test before its body runs. The EMP check attaches
        // the log so a failed dictionary load shows why.
        ASSERT_EQ(1, LoadDataDictFromXMLFile(kTables.c_str()));
        ASSERT_NE(nullptr, GetTableDefn("EMP")) << Log();
    }
    void TearDown() override {
        // Releases every table the imports of this test created, so the next test starts with no
        // table data.
        DropAllTableData();
        DeInitNotification();
        FreeTableDefnList();
        ResetLog();
    }

    // Wraps the body in a <data> root with an XML declaration. The length passed excludes the
    // terminator, and the result is 1 on success and 0 on failure, as the tests expect.
    int Import(const std::string &body) {
        std::string document = "<?xml version=\"1.0\"?>\n<data>" + body + "</data>\n";
        return LoadTableDataFromXMLBuffer(document.data(), static_cast<int32_t>(document.size()));
    }

    // Follows the firstRow/next chain in insertion order. A table that does not exist gives an
    // empty vector, so tests can count rows of tables an import may not have made.
    static std::vector<RowObject *> Rows(const char *table) {
        std::vector<RowObject *> rows;
        TableData *data = GetTableDataByName(table);
        for (RowObject *row = data != nullptr ? data->firstRow : nullptr; row != nullptr;
             row = row->next) {
            rows.push_back(row);
        }
        return rows;
    }

    // EXPECT_NE, not ASSERT, so an unknown column marks the test failed while it goes on.
    static int32_t ColumnAt(const char *table, const char *column) {
        int32_t position = GetColIndex(column, table, nullptr);
        EXPECT_NE(-1, position) << "no column " << column << " in " << table;
        return position;
    }

    // The text form of a row's value ("NULL" for none).
    static std::string Text(const char *table, const RowObject *row, const char *column) {
        int32_t i = ColumnAt(table, column);
        // The converter returns an allocated string, copied and then released with free. A null
        // result becomes "(none)", unlike a NULL value, whose text the converter gives as "NULL".
        char *text = ConvertColumnValueToString(row->values[i], GetColumnType(table, column));
        std::string copy = text != nullptr ? text : "(none)";
        free(text);
        return copy;
    }

    // Text of column in every row of table, in order, joined by '|'.
    static std::string Column(const char *table, const char *column) {
        // For example, DEPT rows whose CODE texts are NONE and R&D give "NONE|R&D", and a table
        // with no rows gives "".
        std::string all;
        for (RowObject *row : Rows(table)) {
            all += (all.empty() ? "" : "|") + Text(table, row, column);
        }
        return all;
    }

    // Reads the whole log file on each call, so the text also holds messages from earlier imports
    // in the same test.
    std::string Log() { return ReadFile(log_); }

    TempDir dir_;
    std::string log_;
};

// Each case gives a type, an input text, the byte length the value must take and its text form.
// For example, "12abc" as INT becomes 0, a DATE from a date-and-time text keeps only the date in
// 11 bytes, and for BOOLEAN only "false" in any case gives 'f', so "no" gives 't'.
TEST(AllocateAndCopyColumnValue, EveryTypeInItsOwnWidth) {
    struct Case {
        uint8_t type;
        const char *text;
        int32_t length;
        const char *asText;  // ConvertColumnValueToString of the value
    };
    const Case cases[] = {
        {KEL_SQL_TINYINT, "-7", 1, "-7"},
        {KEL_SQL_UNSIGNED_TINYINT, "200", 1, "200"},
        {KEL_SQL_SMALLINT, "-300", 2, "-300"},
        {KEL_SQL_UNSIGNED_SMALLINT, "60000", 2, "60000"},
        {KEL_SQL_INT, "-2147483648", 4, "-2147483648"},
        {KEL_SQL_INT, "12abc", 4, "0"},  // not a number: 0, never a failure
        {KEL_SQL_UNSIGNED_INT, "4000000000", 4, "4000000000"},
        {KEL_SQL_LONG_INT, "5000000000", 8, "5000000000"},
        {KEL_SQL_UNSIGNED_LONG_INT, "18000000000000000000", 8, "18000000000000000000"},
        {KEL_SQL_FLOAT, "2.5", 4, "2.500000"},
        {KEL_SQL_DOUBLE, "-0.125", 8, "-0.125000"},
        {KEL_SQL_REAL, "1.5", 4, "1.500000"},
        {KEL_SQL_DECIMAL, "12.340", 6, "12.340"},
        {KEL_SQL_CHAR, "it's", 4, "it's"},
        {KEL_SQL_VARCHAR, "", 0, ""},
        {KEL_SQL_TEXT, "a:b:c", 5, "a:b:c"},
        {KEL_SQL_DATE, "2024-02-29", 11, "2024-02-29"},
        {KEL_SQL_DATE, "2024-02-29 10:11:12", 11, "2024-02-29"},
        {KEL_SQL_TIME, "10:11:12", 11, "10:11:12"},
        {KEL_SQL_DATETIME, "2024-02-29 10:11:12", 11, "2024-02-29 10:11:12"},
        {KEL_SQL_BOOLEAN, "FALSE", 1, "'f'"},
        {KEL_SQL_BOOLEAN, "false", 1, "'f'"},
        {KEL_SQL_BOOLEAN, "no", 1, "'t'"},
        {KEL_SQL_BOOLEAN, "TRUE", 1, "'t'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        unsigned char *value = nullptr;
        // Starts at -1 so that the length check proves the call wrote it.
        int32_t length = -1;
        // ASSERT ends the loop at the first refusal rather than converting and freeing a value
        // that was never made.
        ASSERT_EQ(1, AllocateAndCopyColumnValue(&value, &length, c.type, c.text));
        EXPECT_EQ(c.length, length);
        char *text = ConvertColumnValueToString(value, c.type);
        EXPECT_STREQ(c.asText, text);
        free(text);
        free(value);
    }
}

TEST(AllocateAndCopyColumnValue, RefusesNoTextAndTypesWithoutValues) {
    TempDir dir;
    std::string log = OpenTestLog(dir, 4);
    // Preset to the address of dir as a non-null marker, as is the length of 42, to show that a
    // refused call writes neither.
    unsigned char *value = reinterpret_cast<unsigned char *>(&dir);
    int32_t length = 42;
    EXPECT_EQ(0, AllocateAndCopyColumnValue(&value, &length, KEL_SQL_INT, nullptr));
    EXPECT_EQ(reinterpret_cast<unsigned char *>(&dir), value) << "left as it was";
    EXPECT_EQ(42, length);
    EXPECT_NE(std::string::npos,
              ReadFile(log).find("value parameter in AllocateAndCopyColumnValue is NULL \n"));
    // A type without values and a type code outside the known ones are refused just as missing
    // text is.
    EXPECT_EQ(0, AllocateAndCopyColumnValue(&value, &length, KEL_SQL_NOT_SUPPORTED_TYPE, "1"));
    EXPECT_EQ(0, AllocateAndCopyColumnValue(&value, &length, 23, "1"));
    // This test does not use the fixture, so it resets the log itself.
    ResetLog();
}

// Attribute names match column names whatever their case, as emp_id and Name show.
TEST_F(XmlTableDataTest, AttributesBecomeValuesOfTheirColumnsIgnoringCase) {
    ASSERT_EQ(1, Import(R"(<EMP emp_id="1" Name="Ann" HIRED="2024-03-15 10:20:30"
                           BIRTHDAY="1990-01-02" STARTS="08:30:00" ACTIVE="False"
                           SALARY="1234.5" RATE="0.5" BADGE="5000000000" GRADE="-3"
                           FLOOR_NO="7"/>)"))
        << Log();
    std::vector<RowObject *> rows = Rows("EMP");
    ASSERT_EQ(1u, rows.size());
    RowObject *row = rows[0];
    EXPECT_EQ(ROW_NEW, row->flags);
    EXPECT_EQ("1", Text("EMP", row, "EMP_ID"));
    EXPECT_EQ("Ann", Text("EMP", row, "NAME"));
    EXPECT_EQ("2024-03-15 10:20:30", Text("EMP", row, "HIRED")) << "a time of day is no reference";
    EXPECT_EQ("1990-01-02", Text("EMP", row, "BIRTHDAY"));
    EXPECT_EQ("08:30:00", Text("EMP", row, "STARTS"));
    EXPECT_EQ("'f'", Text("EMP", row, "ACTIVE"));
    // DEPT_ID has no attribute here and comes out as a NULL value.
    EXPECT_EQ("NULL", Text("EMP", row, "DEPT_ID"));
    // Each value in its column's width: reading a BIGINT or a DOUBLE by its
    // width must not run past a 4-byte value.
    int64_t badge = 0;
    // The bytes are copied with memcpy into a local of the column's width, making no assumption
    // about the value's alignment.
    ASSERT_EQ(8, row->lengths[ColumnAt("EMP", "BADGE")]);
    memcpy(&badge, row->values[ColumnAt("EMP", "BADGE")], 8);
    EXPECT_EQ(5000000000, badge);
    double salary = 0;
    ASSERT_EQ(8, row->lengths[ColumnAt("EMP", "SALARY")]);
    memcpy(&salary, row->values[ColumnAt("EMP", "SALARY")], 8);
    EXPECT_EQ(1234.5, salary);
    // RATE takes 4 bytes where SALARY takes 8, so each column keeps its own width.
    EXPECT_EQ(4, row->lengths[ColumnAt("EMP", "RATE")]);
    int16_t grade = 0;
    ASSERT_EQ(2, row->lengths[ColumnAt("EMP", "GRADE")]);
    memcpy(&grade, row->values[ColumnAt("EMP", "GRADE")], 2);
    EXPECT_EQ(-3, grade);
    EXPECT_EQ(1, row->lengths[ColumnAt("EMP", "FLOOR_NO")]);
}

TEST_F(XmlTableDataTest, DefaultsFillWhatNoAttributeGives) {
    ASSERT_EQ(1, Import(R"(<DEPT DEPT_ID="1"/><DEPT DEPT_ID="2" CODE="R&amp;D"/>)")) << Log();
    // The first DEPT gives no CODE and receives the default "NONE". In the second, &amp; is
    // decoded to &.
    EXPECT_EQ("NONE|R&D", Column("DEPT", "CODE"));
}

// A TABLE:COLUMN:rest text whose table and column exist, in any case, is reduced to rest. So
// "EMP:NAME:a:b:c" becomes "a:b:c", while "EMP:NOSUCH:y", a URL and "::" stay whole.
TEST_F(XmlTableDataTest, TextsWithColonsStayWholeUnlessTheyNameATableAndColumn) {
    ASSERT_EQ(1, Import(R"(
        <EMP EMP_ID="1" NAME="DEPT:NAME:Sales" HOMEPAGE="http://host:8080/x"/>
        <EMP EMP_ID="2" NAME="EMP:NAME:a:b:c" HOMEPAGE="EMP:NOSUCH:y"/>
        <EMP EMP_ID="3" NAME="dept:name:lower case names" HOMEPAGE="::"/>)"))
        << Log();
    EXPECT_EQ("Sales|a:b:c|lower case names", Column("EMP", "NAME"));
    EXPECT_EQ("http://host:8080/x|EMP:NOSUCH:y|::", Column("EMP", "HOMEPAGE"));
}

TEST_F(XmlTableDataTest, NestedRowsTakeForeignKeysFromEnclosingRowsNotFromContainers) {
    // Rows nested directly, inside a container, and two levels deep; the
    // container's own DEPT_ID contributes nothing.
    ASSERT_EQ(1, Import(R"(
        <DEPT DEPT_ID="10">
          <EMP EMP_ID="1"/>
          <EMPList DEPT_ID="99">
            <EMP EMP_ID="2">
              <SKILL SKILL_NO="1" LABEL="welding"/>
            </EMP>
          </EMPList>
        </DEPT>)"))
        << Log();
    // The direct EMP and the one inside EMPList both get DEPT_ID 10 from the enclosing DEPT, not
    // 99 from the container.
    EXPECT_EQ("1|2", Column("EMP", "EMP_ID"));
    EXPECT_EQ("10|10", Column("EMP", "DEPT_ID"));
    // SKILL takes EMP_ID 2 from its enclosing EMP, two elements below DEPT.
    EXPECT_EQ("2", Column("SKILL", "EMP_ID"));
    EXPECT_EQ("1", Column("SKILL", "SKILL_NO"));
    // EMPList is taken as a container, so no table of that name exists after the import.
    EXPECT_EQ(nullptr, GetTableDataByName("EMPList")) << "a container is no table";
}

TEST_F(XmlTableDataTest, AnInheritedKeyThatIsAReferenceIsResolvedLikeTheParents) {
    // The enclosing EMP's identifier is a reference value; the SKILL row
    // must receive the value the EMP row received, not 0.
    ASSERT_EQ(1, Import(R"(<EMP EMP_ID="EMP:EMP_ID:41"><SKILL SKILL_NO="1"/></EMP>)")) << Log();
    // With no sequence, the reference EMP:EMP_ID:41 resolves to 41 for both the EMP row and the
    // nested SKILL row.
    EXPECT_EQ("41", Column("EMP", "EMP_ID"));
    EXPECT_EQ("41", Column("SKILL", "EMP_ID"));
}

TEST_F(XmlTableDataTest, MissingForeignKeysAreSearchedBelowTheRow) {
    // Compact and indented documents give the same: the search visits the
    // first element at each depth, whatever text lies between.
    const char *documents[] = {
        R"(<EMP EMP_ID="1"><DEPT DEPT_ID="10"/></EMP>)",
        "<EMP EMP_ID=\"1\">\n  <!-- the department -->\n  <DEPT DEPT_ID=\"10\"/>\n</EMP>",
        R"(<EMP EMP_ID="1"><SKILL SKILL_NO="4"><DEPT DEPT_ID="10"/></SKILL></EMP>)",
    };
    for (const char *document : documents) {
        SCOPED_TRACE(document);
        // Tables are dropped before each document so that each result stands alone. In the third
        // document DEPT lies two levels down, under SKILL.
        DropAllTableData();
        ASSERT_EQ(1, Import(document)) << Log();
        EXPECT_EQ("10", Column("EMP", "DEPT_ID"));
    }
    DropAllTableData();
    // With nothing below the row to search, DEPT_ID stays NULL.
    ASSERT_EQ(1, Import(R"(<EMP EMP_ID="1"/>)")) << "a row without children";
    EXPECT_EQ("NULL", Column("EMP", "DEPT_ID"));
}

TEST_F(XmlTableDataTest, SelfReferencesAndKeyCyclesEnd) {
    // A manager encloses the employee who reports to him: the inner row
    // refers to the outer one, never the outer one to the inner.
    ASSERT_EQ(1, Import(R"(<EMP EMP_ID="1"><EMP EMP_ID="2"><EMP EMP_ID="3"/></EMP></EMP>)"))
        << Log();
    // EMP 1 encloses 2, which encloses 3, so the outer row has no manager, 2 refers to 1 and 3
    // refers to 2.
    EXPECT_EQ("NULL|1|2", Column("EMP", "MANAGER_ID"));

    // LOOP_A and LOOP_B refer to each other key to key: filling either one's
    // key from the other would go round forever.
    ASSERT_EQ(1, Import(R"(<LOOP_A><LOOP_B><LOOP_A/></LOOP_B></LOOP_A>)")) << Log();
    // The import ends with one row per element, two LOOP_A and one LOOP_B, rather than looping.
    EXPECT_EQ(2u, Rows("LOOP_A").size());
    EXPECT_EQ(1u, Rows("LOOP_B").size());

    // A reference whose chain of foreign keys comes back to its start, with
    // no sequence anywhere on it, keeps the old value.
    ASSERT_EQ(1, Import(R"(<LINK LINK_NO="1" A_REF="LOOP_A:A_ID:7"/>)")) << Log();
    EXPECT_EQ("7", Column("LINK", "A_REF"));
}

TEST_F(XmlTableDataTest, ReferencesWithoutSequencesKeepOldValuesInTheColumnsType) {
    ASSERT_EQ(1, Import(R"(<EMP EMP_ID="EMP:EMP_ID:6000000"/>
                           <BADGE_LOG LOG_NO="1" EMP_REF="EMP:EMP_ID:6000000"/>
                           <BADGE_LOG LOG_NO="2" EMP_REF="EMP:EMP_ID:5000000000"/>)"))
        << Log();
    // Both old values are kept even though 5000000000 exceeds a 32-bit range, because each is
    // stored in the 8 bytes of the EMP_REF column.
    EXPECT_EQ("6000000|5000000000", Column("BADGE_LOG", "EMP_REF"));
    for (RowObject *row : Rows("BADGE_LOG")) {
        EXPECT_EQ(8, row->lengths[ColumnAt("BADGE_LOG", "EMP_REF")]);
    }
}

TEST_F(XmlTableDataTest, EntitiesAreSubstitutedButExternalOnesNeverLoaded) {
    std::string outside = dir_.File("outside.xml");
    WriteFile(outside, "<DEPT DEPT_ID=\"666\" NAME=\"loaded\"/>");
    // Declares an internal entity and an external one pointing at a file that holds a DEPT row
    // with DEPT_ID 666.
    std::string prologue =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE data [\n"
        "  <!ENTITY company \"Acme\">\n"
        "  <!ENTITY outside SYSTEM \"file://" +
        outside + "\">\n]>\n";
    std::string inContent = prologue + "<data><DEPT DEPT_ID=\"1\" NAME=\"&company; Ltd\"/>" +
                            "<EMPList>&outside;</EMPList></data>";
    ASSERT_EQ(1,
              LoadTableDataFromXMLBuffer(inContent.data(), static_cast<int32_t>(inContent.size())))
        << Log();
    // The external entity in content is not loaded, so DEPT 666 never appears and EMPList stays
    // empty.
    EXPECT_EQ("1", Column("DEPT", "DEPT_ID")) << "no row from the outside file";
    EXPECT_EQ("Acme Ltd", Column("DEPT", "NAME"));

    std::string inAttribute = prologue + "<data><DEPT DEPT_ID=\"2\" NAME=\"&outside;\"/></data>";
    // An external entity inside an attribute makes the whole import fail, and DEPT still holds
    // only row 1.
    EXPECT_EQ(0, LoadTableDataFromXMLBuffer(inAttribute.data(),
                                            static_cast<int32_t>(inAttribute.size())));
    EXPECT_EQ("1", Column("DEPT", "DEPT_ID"));
}

TEST_F(XmlTableDataTest, AFailedImportLeavesTheTablesAsTheyWere) {
    ASSERT_EQ(1, Import(R"(<DEPT DEPT_ID="1" NAME="kept"/>)"));
    // An element that is neither a table nor a container, after rows of a
    // loaded table and of a table the import creates.
    EXPECT_EQ(0, Import(R"(<DEPT DEPT_ID="2"/><EMP EMP_ID="1"><SKILL SKILL_NO="1"/></EMP>
                           <Unknown/><DEPT DEPT_ID="3"/>)"));
    std::string log = Log();
    EXPECT_NE(std::string::npos,
              log.find("Cannot create and add a new row while constructing tabledata from XML "
                       "file.\n"));
    EXPECT_NE(std::string::npos, log.find("Cannot construct table data from XML buffer.\n"));
    // A single "kept" means the DEPT table holds only the row from the first import.
    EXPECT_EQ("kept", Column("DEPT", "NAME"));
    // The EMP and SKILL tables that the failed import created are removed, not just emptied.
    EXPECT_EQ(nullptr, GetTableDataByName("EMP")) << "the tables the import made are gone";
    EXPECT_EQ(nullptr, GetTableDataByName("SKILL"));
    ASSERT_EQ(1, Import(R"(<EMP EMP_ID="1"/>)")) << "a later import makes them again";
}

TEST_F(XmlTableDataTest, MalformedDocumentsImportNothing) {
    ASSERT_EQ(1, Import(R"(<DEPT DEPT_ID="1"/>)"));
    // The documents are empty, have an unclosed element, lack the root's end tag, are plain text,
    // or hold a NUL byte inside the given length. Each is refused, and DEPT keeps its one row.
    const std::string documents[] = {
        "",
        "<data><DEPT DEPT_ID=\"2\"></data>",
        "<data><DEPT DEPT_ID=\"2\"/>",
        "not xml at all",
        std::string("<data><DEPT DEPT_ID=\"2\"/>") + '\0' + "</data>",
    };
    for (const std::string &document : documents) {
        SCOPED_TRACE(document);
        EXPECT_EQ(
            0, LoadTableDataFromXMLBuffer(document.data(), static_cast<int32_t>(document.size())));
        EXPECT_EQ("1", Column("DEPT", "DEPT_ID"));
    }
    // The parse error logged for a buffer names file.xml.
    EXPECT_NE(std::string::npos, Log().find("error: could not parse file file.xml\n"));
    // A null buffer and a negative length are both refused.
    EXPECT_EQ(0, LoadTableDataFromXMLBuffer(nullptr, 0));
    EXPECT_EQ(0, LoadTableDataFromXMLBuffer("<data/>", -1));
}

TEST_F(XmlTableDataTest, FilesAreReadFromTheirPath) {
    std::string path = dir_.File("rows.xml");
    WriteFile(path, "<data><DEPT DEPT_ID=\"5\"/></data>");
    ASSERT_EQ(1, LoadTableDataFromXMLFile(path.c_str())) << Log();
    EXPECT_EQ("5", Column("DEPT", "DEPT_ID"));

    // A missing file and a file whose element is neither a table nor a container both return 0.
    EXPECT_EQ(0, LoadTableDataFromXMLFile(dir_.File("missing.xml").c_str()));
    WriteFile(path, "<data><Nothing/></data>");
    EXPECT_EQ(0, LoadTableDataFromXMLFile(path.c_str()));
    std::string log = Log();
    // The log holds a parse error line and the file-level failure message.
    EXPECT_NE(std::string::npos, log.find("error: could not parse file file.xml\n"));
    EXPECT_NE(std::string::npos, log.find("Cannot construct table data from XML file.\n"));
    EXPECT_EQ(0, LoadTableDataFromXMLFile(nullptr));
}

TEST_F(XmlTableDataTest, TheNodeImportHandsItsIdentifierMapToTheCaller) {
    const char text[] = R"(<data><group><EMP EMP_ID="EMP:EMP_ID:9"/></group>
                           <EMP EMP_ID="2"/></data>)";
    // XML_PARSE_NONET stops libxml2 from fetching anything over the network. The length passed,
    // sizeof text - 1, leaves out the terminator.
    xmlDoc *document = xmlReadMemory(text, sizeof text - 1, nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(nullptr, document);
    // <group> follows <data> with no text between them, so the root's first child is that element.
    xmlNode *group = xmlDocGetRootElement(document)->children;
    ASSERT_STREQ("group", reinterpret_cast<const char *>(group->name));

    // Imports only the rows below the given node and returns a map from each reference text to its
    // int64_t identifier. The caller frees it with FreeIdentifierMap.
    HashTable *map = LoadTableDataFromXMLNode(document, group);
    ASSERT_NE(nullptr, map) << Log();
    // EMP 2 lies outside <group>, so only row 9 is imported.
    EXPECT_EQ("9", Column("EMP", "EMP_ID")) << "only the rows below the node";
    auto *identifier = static_cast<int64_t *>(HashTableGet(map, "EMP:EMP_ID:9"));
    ASSERT_NE(nullptr, identifier);
    EXPECT_EQ(9, *identifier);
    FreeIdentifierMap(map);

    // Starting at the root fails, returning null, because <group> is taken as a row and is no
    // table. The EMP rows stay as they were.
    EXPECT_EQ(nullptr, LoadTableDataFromXMLNode(document, xmlDocGetRootElement(document)))
        << "the root itself is no row, but <group> below it is no table";
    EXPECT_NE(std::string::npos, Log().find("Cannot construct table data from buffer node.\n"));
    EXPECT_EQ("9", Column("EMP", "EMP_ID"));
    EXPECT_EQ(nullptr, LoadTableDataFromXMLNode(document, nullptr));
    xmlFreeDoc(document);
    // FreeIdentifierMap is called with null as well as with a map.
    FreeIdentifierMap(nullptr);
}

}  // namespace
