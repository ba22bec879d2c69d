// The seam to the safety checks that run at the end of the checker: the
// no-GC check of functions with the attribute `no_gc` and the escape
// analysis of addresses of locals. Both return the number of findings that
// the checker adds to its count; the escape analysis also writes its
// diagnostics to standard error.
#include "safety/escape.h"
#include "safety/nogc.h"
#include "sema/check/sema_internal.h"

namespace tesk {

u64 sema_run_nogc_check(Sema* s) { return nogc_check_program(s, s->pattern, s->gc, s->in); }

u64 sema_run_escape_check(Sema* s) { return escape_check_program(s, s->pattern, s->in); }

}  // namespace tesk
