// Stand-ins for the see and do roads until they are built, so that the
// front ends link and report plainly what is missing.

#include "lib/roads.hpp"

namespace lib {

Result<std::string> run_see(const std::string&, const SeeOptions&) {
    return fail("the see road is not built yet");
}

Result<std::string> run_do_cut(const std::string&, const std::string&, const DoOptions&) {
    return fail("the do road is not built yet");
}

Result<std::string> run_do_full(const std::string&, const std::string&, const DoOptions&) {
    return fail("the do road is not built yet");
}

}  // namespace lib
