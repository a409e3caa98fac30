// table_connection.hpp - the connection a table is loaded from or saved to,
// and the dialect of its statements. Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_TABLE_CONNECTION_HPP
#define FW_DATALAYER_PERSIST_TABLE_CONNECTION_HPP

#include <string>

#include "datalayer/db/db_provider.h"
#include "datalayer/db/query_dispatch.h"

namespace fw::persist {

// The calling thread's handle of a table's connection, given back when this
// object goes (or by Release). With the map-valid flag set, the table's
// data-source map entry names the connection and the connection's database
// type is the dialect; otherwise the pool's only connection and the dialect
// of the dialect index. A save always needs the table's map entry.
class TableConnection {
  public:
    enum class Purpose { kLoad, kSave };

    TableConnection(const char *tableName, Purpose purpose);
    ~TableConnection() { Release(); }
    TableConnection(const TableConnection &) = delete;
    TableConnection &operator=(const TableConnection &) = delete;

    enum class Failure { kNone, kNoMapEntry, kNoGenerator, kNoHandle };

    bool ok() const { return failure_ == Failure::kNone; }
    Failure failure() const { return failure_; }
    ConnectionHandle *handle() const { return handle_; }
    // The dialect's generator (its name is the dialect).
    const QueryGenerator *generator() const { return generator_; }
    const char *dialect() const { return generator_ != nullptr ? generator_->name : nullptr; }
    // The connection's name; NULL for the pool's only connection.
    const char *connectionName() const { return named_ ? connection_.c_str() : nullptr; }

    // Gives the handle back now.
    void Release();
    // Gives the handle back and asks the pool again, which replaces a
    // handle marked lost: false when it has none to give.
    bool Renew();

  private:
    std::string connection_;
    bool named_ = false;
    ConnectionHandle *handle_ = nullptr;
    const QueryGenerator *generator_ = nullptr;
    Failure failure_ = Failure::kNone;
};

}  // namespace fw::persist

#endif
