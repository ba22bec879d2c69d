// The seam to the safety checks that run at the end of the checker: the
// no-GC check of functions with the attribute `no_gc` and the escape
// analysis of addresses of locals. Both return the number of findings that
// the checker adds to its count; until the checks exist they find nothing.
#include "sema/check/sema_internal.h"

namespace tesk {

u64 sema_run_nogc_check(Sema*) { return 0; }

u64 sema_run_escape_check(Sema*) { return 0; }

}  // namespace tesk
