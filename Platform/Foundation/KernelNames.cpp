/*
 * Copies three fields of one uname call into owned strings; a failed call gives nullopt.
 */
#include "Platform/Foundation/KernelNames.h"

#include <sys/utsname.h>

namespace Platform {

std::optional<KernelNames> KernelNames::current() {
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    return KernelNames{names.sysname, names.release, names.machine};
}

}  // namespace Platform
