// address_lock.hpp - the address lock as a C++ scope, for the sources that
// take one; not part of the public API.
#ifndef FW_AGENT_ADDRESS_LOCK_HPP
#define FW_AGENT_ADDRESS_LOCK_HPP

#include "agent/address_lock.h"

namespace fw::agent {

// Holds LockObject(address) from construction to destruction, so every exit
// of the scope releases it.
class ScopedAddressLock {
  public:
    explicit ScopedAddressLock(const void *address) : address_(address) { LockObject(address_); }
    ~ScopedAddressLock() { UnlockObject(address_); }
    ScopedAddressLock(const ScopedAddressLock &) = delete;
    ScopedAddressLock &operator=(const ScopedAddressLock &) = delete;

  private:
    const void *address_;
};

}  // namespace fw::agent

#endif
