// quillon schema: the CREATE TABLE statements of the data dictionary.
#include <cstdlib>
#include <string>

#include "datalayer/db/data_source_map.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/table_registry.h"
#include "quillon/commands.hpp"
#include "quillon/session.hpp"

namespace fw::quillon {

namespace {

// Sets the dialect every table is written in: kExitSuccess, or the exit
// status after a message when it cannot be chosen.
int ChooseSchemaDialect(const Invocation &invocation, Session &session, const Console &console) {
    // A named dialect is used without reading connparams.txt. RunSchema has already rejected
    // unknown names, so DialectIndexOf is not negative here.
    if (const std::string *name = invocation.Option("--dialect")) {
        SetDSNMapValid(0, static_cast<uint8_t>(DialectIndexOf(*name)));
        return kExitSuccess;
    }
    Problems problems;
    if (!session.LoadConnectionFiles(problems)) {
        problems.Print(console.err, "quillon: ");
        console.Error("without connparams.txt the dialect is not known: name one with --dialect");
        return kExitFailure;
    }
    // Problems that did not stop loading are printed only as warnings, and the dialect then comes
    // from the loaded connection files.
    problems.Print(console.err, "quillon: warning: ");
    session.ChooseDialect();
    return kExitSuccess;
}

}  // namespace

int RunSchema(const Invocation &invocation, const Console &console) {
    const std::string *dialect = invocation.Option("--dialect");
    // An unknown dialect ends with the usage status before any session is started.
    if (dialect != nullptr && DialectIndexOf(*dialect) < 0) {
        fprintf(console.err,
                "quillon schema: unknown dialect \"%s\": MYSQL, PGSQL, FIREBIRD or SQLITE\n",
                dialect->c_str());
        return kExitUsage;
    }
    Session session(DataDirectory(invocation.positionals[0]));
    if (!session.Start(console) || !session.LoadDictionary(console)) {
        return kExitFailure;
    }
    int status = ChooseSchemaDialect(invocation, session, console);
    if (status != kExitSuccess) {
        return status;
    }
    for (VectorNode *node = GetTableDefnList()->head; node != nullptr; node = node->next) {
        const char *table = static_cast<const TableDefn *>(node->element)->tableName;
        // Discards the records logged so far, so the reason taken after a failure holds only this
        // table's errors.
        session.log().TakeErrors();
        char *statement = GenerateCreateTableQuery(table);
        if (statement == nullptr) {
            std::string reason = JoinMessages(session.log().TakeErrors());
            console.Error("no CREATE TABLE statement for " + std::string(table) +
                          (reason.empty() ? "" : ": " + reason));
            // A failed table marks the run as failed, but the remaining tables are still printed.
            status = kExitFailure;
            continue;
        }
        std::string text = statement;
        free(statement);
        // Trailing newlines, blanks and semicolons are stripped, so every statement ends in
        // exactly one ";" followed by a blank line.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == ';')) {
            text.pop_back();
        }
        fprintf(console.out, "%s;\n\n", text.c_str());
    }
    return status;
}

}  // namespace fw::quillon
