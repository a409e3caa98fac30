// connection_hold.hpp - which thread has a connection handle to itself.
//
// A thread holds a handle while one of its statements runs on it, and from
// a successful BeginDBTransaction to its commit or rollback. Other threads
// that want the handle meanwhile wait; the holder's own calls go through.
// The state lives in the handle (holderThread, holdDepth, inTransaction),
// guarded by one lock for all handles.
#ifndef FW_DATALAYER_DB_CONNECTION_HOLD_HPP
#define FW_DATALAYER_DB_CONNECTION_HOLD_HPP

#include "datalayer/db/db_provider.h"

namespace fw::db {

// Waits until no other thread holds handle, then holds it for the calling
// thread (once more when it holds it already).
void HoldHandle(ConnectionHandle *handle);

// Gives back one of the calling thread's holds; false when it has none.
bool LetGoHandle(ConnectionHandle *handle);

// Opens or closes the transaction of the calling thread, which holds
// handle: an open transaction keeps the handle held by that thread without
// any hold, until it is closed.
void SetHandleTransaction(ConnectionHandle *handle, bool open);

// True when some thread holds handle, for a statement or a transaction.
bool IsHandleHeld(const ConnectionHandle *handle);

// True when the calling thread holds handle with a transaction open.
bool CallerHoldsTransaction(const ConnectionHandle *handle);

// Holds a handle for a scope.
class HandleHold {
  public:
    explicit HandleHold(ConnectionHandle *handle) : handle_(handle) { HoldHandle(handle_); }
    ~HandleHold() { LetGoHandle(handle_); }
    HandleHold(const HandleHold &) = delete;
    HandleHold &operator=(const HandleHold &) = delete;

  private:
    ConnectionHandle *handle_;
};

}  // namespace fw::db

#endif
