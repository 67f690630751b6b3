#pragma once
// Dropping a part from an Office Open XML package: the entry, the
// relationship that points at it and its content-type override go together.

#include <string_view>

#include "lib/error.hpp"
#include "pkg/pkg.hpp"

namespace pkg {

// Plans the removal of `part` (a package path without a leading '/') into
// `changes`: the part goes to `removed`; the relationships part of `owner`
// loses every relationship whose type ends with "/calcChain" (the one kind of
// part the program drops), and "[Content_Types].xml" the Override of exactly
// "/" + `part`. Both XML parts are read from the package as it is in the file
// and always put into `replaced`, changed by byte cuts only. Every name goes
// into the plan as the package's entry really spells it.
lib::Status remove_part(const Package& package, std::string_view owner, std::string_view part,
                        PartChanges& changes);

}  // namespace pkg
