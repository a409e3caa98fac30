// internal.hpp - helpers shared by the platform's own C++ sources; not part of
// the public API.
#ifndef FW_PLATFORM_INTERNAL_HPP
#define FW_PLATFORM_INTERNAL_HPP

#include <string>
#include <utility>

#include "platform/c_boundary.hpp"
#include "platform/paths.h"
#include "platform/win32_codes.h"

namespace fw::platform {

// The path as the Linux file system wants it: every '\' becomes '/'.
inline std::string NativePath(const char *path) {
    std::string native = path;
    PlatformNativePathInPlace(native.data());
    return native;
}

// Runs the body of a call that returns a Win32 code behind the exception
// boundary: running out of memory inside it becomes code 8.
template <class Body>
int ReturnWin32(Body &&body) noexcept {
    return fw::Guarded<int>(FW_ERROR_NOT_ENOUGH_MEMORY, std::forward<Body>(body));
}

}  // namespace fw::platform

#endif
