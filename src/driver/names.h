// The program's one namespace: the tests that refuse a top-level name
// defined twice, a program name that the GC runtime also declares, and two
// imported modules of the same last segment that declare a common name.
// Each refusal writes one message and yields its exit status.
#pragma once

#include <string_view>

#include "driver/modules.h"
#include "support/vec.h"

namespace tesk {

class AstStore;
class Err;
class GcInfo;
class Iface;
class Interner;
class Lexer;
class Mono;
class PackageSet;
class Pattern;

// Where a run of declarations came from.
enum class DeclOrigin : u8 { Module = 0, Root = 1, Runtime = 2, Comptime = 3 };

// The parsed units in parse order, each with the first row it added to the
// function, constant, static and struct tables. Rows are only appended, so
// a row belongs to the last unit that began at or before it.
class DeclUnits {
public:
    DeclUnits() = default;
    DeclUnits(const DeclUnits&) = delete;
    DeclUnits& operator=(const DeclUnits&) = delete;

    // Called right before a unit is parsed; module_row is its row in the
    // module list (only for imported modules).
    void begin(const AstStore* ast, DeclOrigin origin, u64 module_row);
    u64 count() const { return origin_.len(); }
    DeclOrigin origin(u64 unit) const { return static_cast<DeclOrigin>(origin_.get(unit)); }
    u64 module_row(u64 unit) const { return module_row_.get(unit); }
    // The unit that added row `row` of a table (0 functions, 1 constants,
    // 2 statics, 3 structs); count() when no unit began before it.
    u64 unit_of(u32 table, u64 row) const;

private:
    VecU64 start_[4];
    VecU8 origin_;
    VecU64 module_row_;
};

// The records that hold the program's top-level declarations by kind.
struct ProgramDecls {
    const AstStore* ast;
    const Mono* mono;
    const Pattern* pattern;
    const Err* err;
    const GcInfo* gc;
    const Iface* iface;
};

// Marks in `declared` (by symbol id) every name that the runtime text
// (lexed in `runtime`) declares at its top level: functions, constants,
// statics, structs and gc classes.
void collect_runtime_names(const Lexer* runtime, VecU8* declared);

// Before the runtime module is parsed: when a function, constant, static,
// struct, generic function or struct, enum, error set, interface or gc
// class of the program has a name of `declared`, writes
// "error: 'NAME' is a name of the GC runtime" and yields 1; else 0.
int refuse_runtime_names(const VecU8* declared, const ProgramDecls* decls, const Interner* in);

// The same for the generic functions and structs, enums, error sets and
// interfaces of a compile-time block's text (lexed in `emitted`), which is
// parsed after the runtime; its other declarations meet the runtime's in
// refuse_defined_twice. An empty `declared` (no runtime) refuses nothing.
int refuse_emitted_runtime_names(const Lexer* emitted, const VecU8* declared, const Interner* in);

// After every unit is parsed: two imported modules of the same last segment
// that declare a common name yield 2 with the name-conflict message of the
// package rules; a function symbol, a constant or static, a function beside
// a constant or static of its name, a struct defined twice, or a struct and
// a gc class of one name yield 1 with "error: 'NAME' is defined twice" (or,
// when one of them is the runtime's, the runtime message). Yields 0 when
// every name is defined once.
int refuse_defined_twice(const AstStore* ast, const GcInfo* gc, const Interner* in, const DeclUnits* units,
                         const ModuleList* list, PackageSet* pkgs, std::string_view working_dir);

// After the generic instances are made (the functions from row
// first_instance on): an instance whose symbol is the name of a function of
// the program (`id[u64]` beside a `fn id__u64`) writes
// "error: 'NAME' is defined twice" and yields 1; else 0.
int refuse_instance_clash(const AstStore* ast, const Interner* in, u64 first_instance);

}  // namespace tesk
