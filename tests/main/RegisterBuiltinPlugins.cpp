// Linked as an object file into every test, benchmark and fuzz program (never through an archive,
// which would drop it): the programs see the same plugin classes as the quorvel program, which
// registers them in main().
#include "App/BuiltinPlugins.h"

namespace {

const bool kRegistered = [] {
    registerBuiltinPlugins();
    return true;
}();

}  // namespace
