// Build-time environment builtins: `__env_or("NAME", "default")` and
// `__env_has("NAME")`, evaluated while the call is parsed.
//
// Only names that begin with "TESK_" or with an entry of the --env-allow=
// list are read; every read appends one line to the parser's env log.
#pragma once

#include <string_view>

#include "front/parser/parser.h"

namespace tesk {

inline constexpr u32 kEnvOr = 1;
inline constexpr u32 kEnvHas = 2;
inline constexpr u64 kEnvNameMax = 64;
inline constexpr u64 kEnvValueMax = 4096;

// kEnvOr, kEnvHas, or 0 for any other callee.
u32 env_builtin_kind(const Parser* p, u32 callee);
// The node that replaces the call whose `count` arguments start at `first`
// in the expression-list pool: a text node, a bool literal, or the integer
// literal 0 (one error counted) when the call is refused.
u32 parse_env_builtin(Parser* p, u32 kind, u32 first, u32 count);

bool env_name_valid(std::string_view name);
bool env_name_allowed(const Parser* p, std::string_view name);
bool utf8_valid(std::string_view bytes);
bool env_value_valid(std::string_view value);
// The value of the first environment entry NAME=VALUE of the start block, at
// most kEnvValueMax + 1 bytes of it (enough to refuse a longer one); false
// when there is no start block or no such entry.
bool env_var_read(const Parser* p, std::string_view name, ByteBuf* out);

void env_log_or(Parser* p, std::string_view name, std::string_view text, bool from_environment);
void env_log_has(Parser* p, std::string_view name, bool present);

}  // namespace tesk
