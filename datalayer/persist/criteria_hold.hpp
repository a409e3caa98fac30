// criteria_hold.hpp - the criteria lock (criteria.h) held for a scope.
// Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_CRITERIA_HOLD_HPP
#define FW_DATALAYER_PERSIST_CRITERIA_HOLD_HPP

#include "datalayer/memstore/criteria.h"

namespace fw::persist {

class CriteriaHold {
  public:
    CriteriaHold() { LockCriteria(); }
    ~CriteriaHold() { UnlockCriteria(); }
    CriteriaHold(const CriteriaHold &) = delete;
    CriteriaHold &operator=(const CriteriaHold &) = delete;
};

}  // namespace fw::persist

#endif
