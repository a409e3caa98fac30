// logged_boundary.hpp - the exception boundary of platform/c_boundary.hpp
// reporting into the agent log. Not part of the public API.
#ifndef FW_AGENT_LOGGED_BOUNDARY_HPP
#define FW_AGENT_LOGGED_BOUNDARY_HPP

#include "agent/log.h"
#include "platform/c_boundary.hpp"

namespace fw {

// ERROR records "Unable to allocate memory\n" and "Unexpected failure\n".
inline constexpr BoundaryLog kLogFailure{LogError};

// The same with the data layer's other out-of-memory record,
// "MEMORY_ALLOCATION_FAILURE\n".
inline constexpr BoundaryLog kLogAllocationFailure{LogError, "MEMORY_ALLOCATION_FAILURE\n"};

}  // namespace fw

#endif
