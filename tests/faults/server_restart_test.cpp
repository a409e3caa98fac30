// The database server stopped in the middle of a save and started again,
// on servers of this program's own (tests/support/with_own_servers.sh): the
// save reports failure and keeps every change pending, saves while the
// server is away fail the same way, and the first save once it is back
// stores everything exactly once, on a new connection in place of the
// lost one. Sequences go on after the restart without a number twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "datalayer/db/startup.h"
#include "datalayer/memstore/row_object.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/table_save.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/datalayer/persist/persist_site.hpp"
#include "tests/datalayer/persist/table_rows.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::Add;
using fw::test::Engine;
using fw::test::Find;
using fw::test::Flags;
using fw::test::GetEnv;
using fw::test::QuillonSite;
using fw::test::ResetLog;
using fw::test::Set;
using fw::test::TextOf;

class ServerRestartTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        fw::test::InstallHookedProvider(GetParam());
        ASSERT_TRUE(site_.Create("HOOKED"));
        ASSERT_EQ(1, InitQuillon(site_.root().c_str())) << site_.Log();
    }
    void TearDown() override {
        fw::test::SetStatementHook(nullptr);
        if (halted_) {
            Resume();
        }
        DeInitQuillon();
        ResetLog();
    }

    // Stops or starts this program's own server of the engine, through
    // the script with_own_servers.sh names.
    bool Control(const char *verb) {
        std::string script;
        if (!GetEnv("FW_TESTDB_SCRIPT", script)) {
            return false;
        }
        std::string server = std::string(GetParam().databaseType) == "PGSQL" ? "pgsql" : "mariadb";
        std::string command = script + " " + verb + " " + server;
        return std::system(command.c_str()) == 0;
    }
    void Halt() {
        EXPECT_TRUE(Control("halt"));
        halted_ = true;
    }
    void Resume() {
        EXPECT_TRUE(Control("resume"));
        halted_ = false;
    }

    // What the database holds, on a connection of the test's own.
    int Count(const std::string &table) {
        fw::test::RawConnection raw;
        if (!raw.Connect(site_.connectionString())) {
            return -1;
        }
        std::vector<std::string> rows = raw.Rows("select count(*) from " + table);
        return rows.size() == 1 ? std::stoi(rows[0]) : -1;
    }
    size_t Pending(const char *table) {
        std::vector<uint8_t> flags = Flags(table);
        return static_cast<size_t>(
            std::count_if(flags.begin(), flags.end(), [](uint8_t f) { return f != ROW_FROM_DB; }));
    }

    QuillonSite site_{GetParam()};
    bool halted_ = false;
};

TEST_P(ServerRestartTest, ASaveCutByTheServerStoppingIsStoredOnceAfterItsRestart) {
    const int before = Count("PRODUCTS");
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "N-" + std::to_string(i)}}));
    }
    ASSERT_TRUE(Set("PRODUCTS", Find("PRODUCTS", "PRODUCT_CODE", "P-100"), "PRICE", "7"));

    // The server stops while the save's statements run.
    int inserts = 0;
    fw::test::SetStatementHook([&](const std::string &statement) {
        if (statement.rfind("insert into  PRODUCTS", 0) == 0 && ++inserts == 2) {
            Halt();
        }
    });
    EXPECT_EQ(0, SaveTable("PRODUCTS"));
    fw::test::SetStatementHook(nullptr);
    ASSERT_TRUE(halted_);
    EXPECT_EQ(601u, Pending("PRODUCTS")) << "nothing marked saved";

    // While it is away, saves fail and keep everything too.
    EXPECT_EQ(0, SaveTable("PRODUCTS"));
    EXPECT_EQ(601u, Pending("PRODUCTS"));

    Resume();
    EXPECT_EQ(1, SaveTable("PRODUCTS")) << site_.Log();
    EXPECT_EQ(0u, Pending("PRODUCTS"));
    EXPECT_EQ(before + 600, Count("PRODUCTS"));
    EXPECT_EQ(1, SaveTable("PRODUCTS"));
    EXPECT_EQ(before + 600, Count("PRODUCTS")) << "stored once";
    EXPECT_NE(std::string::npos,
              site_.Log().find("The connection main to the database is lost; a new one is "
                               "opened when it is next handed out\n"));
}

TEST_P(ServerRestartTest, TheFirstSaveAfterARestartNobodyNoticedSucceeds) {
    const int before = Count("PRODUCTS");
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "A-1"}}));
    ASSERT_EQ(1, SaveTable("PRODUCTS"));
    // The pooled connection is idle across the restart: the save's begin
    // finds it lost and takes a new one.
    Halt();
    Resume();
    ASSERT_TRUE(Add("PRODUCTS", {{"PRODUCT_CODE", "A-2"}}));
    EXPECT_EQ(1, SaveTable("PRODUCTS")) << site_.Log();
    EXPECT_EQ(before + 2, Count("PRODUCTS"));
}

TEST_P(ServerRestartTest, SequencesGoOnAfterARestartWithoutANumberTwice) {
    const int before = Count("CUSTOMERS");
    std::set<std::string> identifiers;
    auto addCustomers = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(Add("CUSTOMERS", {{"NAME", "c"}}));
            TableData *table = GetTableDataByName("CUSTOMERS");
            EXPECT_TRUE(
                identifiers.insert(TextOf("CUSTOMERS", table->lastRow, "CUSTOMER_ID")).second)
                << "identifier handed out twice";
        }
    };
    addCustomers(10);
    Halt();
    Resume();
    // More than a batch: at least one reservation on the connection the
    // restart ended.
    addCustomers(350);
    EXPECT_EQ(1, SaveTable("CUSTOMERS")) << site_.Log();
    EXPECT_EQ(before + static_cast<int>(identifiers.size()), Count("CUSTOMERS"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRestartTest,
                         testing::Values(fw::test::kPostgres, fw::test::kMariaDb),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
