// How a generated top-level name reads in a message: the parts that module
// prefixes and method names join with two underscores are shown with dots,
// as the program writes them ("a__Sq__leak" reads "a.Sq.leak").
#pragma once

#include <string_view>

#include "support/bytebuf.h"

namespace tesk {

// Appends the name as the program writes it. Names of generated functions
// (holding '#', '$' or "::") and names that begin with '_' are appended as
// they are, and so is a name with an empty part between its separators.
void append_display_name(ByteBuf* out, std::string_view name);

}  // namespace tesk
