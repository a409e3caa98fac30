// Processes that share one SQLite file: two of them save into it at once,
// each through the data layer started on a data directory of its own, and
// both succeed. Each waits for the other's lock rather than fail.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/startup.h"
#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/support/test_support.hpp"

extern char **environ;

namespace {

using fw::test::Engine;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WriteFile;

const std::string kClient = FW_SAVE_CLIENT;

class SharedSqliteFile : public testing::TestWithParam<Engine> {
  protected:
    void TearDown() override { ResetLog(); }

    // A data directory of its own over the shared file: the example's
    // tables, one connection "main" through the engine's provider.
    std::string MakeRoot(const std::string &name) {
        std::string root = dir_.File(name);
        std::filesystem::create_directories(root + "/run");
        std::filesystem::copy(FW_EXAMPLES_DATA, root + "/data");
        std::string text = fw::test::SqliteConnectionText(GetParam(), database_, ";Timeout=60000");
        WriteFile(root + "/data/connparams.txt", std::string("localhost 0 x NULL NULL 0 main ") +
                                                     GetParam().providerName + " SQLITE YES " +
                                                     text + "\n");
        return root;
    }

    // The tables and default rows, made once before the processes start.
    void Prepare(const std::string &root) {
        char here[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(here, sizeof here));
        ASSERT_EQ(0, chdir((root + "/run").c_str()));
        EXPECT_EQ(1, InitQuillon(root.c_str())) << ReadFile(root + "/logs/quillon.log");
        DeInitQuillon();
        ASSERT_EQ(0, chdir(here));
    }

    // A number from a one-row, one-column query on the file.
    long Count(const std::string &query) {
        ConnParamsEntry *entry =
            CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0, "check", 1,
                                  fw::test::SqliteConnectionText(GetParam(), database_).c_str(),
                                  GetParam().providerName, "SQLITE");
        EXPECT_EQ(1, InitDBProvider());
        ConnectionHandle *handle = OpenDBConnection(entry);
        ResultSet *set = handle != nullptr ? ExecuteQuery(handle, query.c_str()) : nullptr;
        long count = -1;
        if (set != nullptr && set->rows != nullptr && set->rows->cells->data != nullptr) {
            count = strtol(reinterpret_cast<const char *>(set->rows->cells->data), nullptr, 10);
        }
        FreeResultSet(set);
        CloseDBConnection(handle);
        FreeConnParamsEntry(entry);
        DeInitDBProvider();
        return count;
    }

    TempDir dir_;
    std::string database_ = dir_.File("shared.db");
};

TEST_P(SharedSqliteFile, TwoProcessesSavingIntoOneFileBothSucceed) {
    constexpr int kRounds = 20;
    constexpr int kRows = 40;
    std::vector<std::string> roots = {MakeRoot("a"), MakeRoot("b")};
    ASSERT_NO_FATAL_FAILURE(Prepare(roots[0]));
    const std::string rounds = std::to_string(kRounds);
    const std::string rows = std::to_string(kRows);
    std::vector<pid_t> children;
    for (size_t i = 0; i < roots.size(); ++i) {
        std::string prefix = i == 0 ? "A" : "B";
        const char *argv[] = {kClient.c_str(), roots[i].c_str(), prefix.c_str(),
                              rounds.c_str(),  rows.c_str(),     nullptr};
        pid_t pid = 0;
        ASSERT_EQ(0, posix_spawn(&pid, kClient.c_str(), nullptr, nullptr, const_cast<char **>(argv),
                                 environ));
        children.push_back(pid);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(children[i], waitpid(children[i], &status, 0));
        std::string log = ReadFile(roots[i] + "/logs/quillon.log");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "client " << i << " status " << status << "\n"
            << log;
        EXPECT_EQ(std::string::npos, log.find("database is locked")) << log;
    }
    // Every row of both, once; the customers' numbers never met.
    const long each = kRounds * kRows;
    EXPECT_EQ(3 + 2 * each, Count("select count(*) from PRODUCTS"));
    EXPECT_EQ(1 + 2 * each, Count("select count(*) from CUSTOMERS"));
    EXPECT_EQ(1 + 2 * each, Count("select count(distinct CUSTOMER_ID) from CUSTOMERS"));
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedSqliteFile,
                         testing::Values(fw::test::kSqlite, fw::test::kSqliteNative),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
