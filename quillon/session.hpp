// session.hpp - the parts of the data layer a command of quillon brings up,
// each reading the files of one data directory by their paths, and their
// shut-down in the order the data layer's own takes.
//
// check, schema and select change nothing in any database, so they do not
// run the data layer's whole start-up (which creates missing tables and
// stores default rows); they start the parts they need, one by one.
#ifndef FW_QUILLON_SESSION_HPP
#define FW_QUILLON_SESSION_HPP

#include <map>
#include <string>
#include <vector>

#include "quillon/command_line.hpp"
#include "quillon/data_directory.hpp"
#include "quillon/log_capture.hpp"
#include "quillon/problems.hpp"

namespace fw::quillon {

class Session {
  public:
    explicit Session(const DataDirectory &directory) : directory_(directory) {}
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const DataDirectory &directory() const { return directory_; }
    LogCapture &log() { return log_; }

    // The log (into LogCapture), the memory pools, the table-definition
    // registry and the SQL generators. false, after a message on the
    // console, when one cannot start.
    bool Start(const Console &console);

    // Loads each file the dictionary listing names, one by one, so that
    // every table is known with its file. false when the listing cannot be
    // read; a problem for each listed file that cannot be read, for each
    // ERROR record of the reader, and for a table defined twice.
    bool LoadDictionary(Problems &problems);

    // LoadDictionary for a command that goes on despite the problems: they
    // are written on the console as warnings (as errors when the listing
    // cannot be read, and the result is false).
    bool LoadDictionary(const Console &console);

    // The file a table was defined in, as shown to the user; empty when not
    // known.
    std::string FileOfTable(const std::string &table) const;

    // Reads connparams.txt and dsn_table_map.txt, the records of their
    // readers as problems. false when connparams.txt is missing.
    bool LoadConnectionFiles(Problems &problems);

    // The dialect choice of the data layer's start-up: when the first
    // connection names one of the four dialects, each table is written for
    // its own connection's database type, else all as MYSQL.
    void ChooseDialect();

    // Loads the database providers; false after a message on the console.
    bool StartProviders(const Console &console);

    // Opens one pooled handle per connection, skipping those that cannot be
    // opened (what the driver said goes to the log).
    void OpenPool();

    // Loads a table from its database into memory; false with the data
    // layer's reasons in error.
    bool LoadTable(const std::string &table, std::string &error);

  private:
    DataDirectory directory_;
    LogCapture log_;
    std::map<std::string, std::string> tableFiles_;  // by upper-case table name
    bool logStarted_ = false;
    bool poolsStarted_ = false;
    bool registryStarted_ = false;
    bool connectionsRead_ = false;
    bool providersStarted_ = false;
    bool poolOpened_ = false;
    bool tablesLoaded_ = false;
};

// The index of a dialect name (MYSQL, PGSQL, FIREBIRD, SQLITE; any letter
// case), or -1.
int DialectIndexOf(const std::string &name);

}  // namespace fw::quillon

#endif
