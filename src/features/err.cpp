/*
 * Keeps the parser's record of error sets, written unions and catch bindings in parallel columns,
 * where one row number addresses the same entry in each. The members of all sets share one column
 * and a set owns a run of it, so a set's members must all be added before the next set is
 * declared. The last functions recognise reserved names by their text.
 */
#include "features/err.h"
#include "features/name_index.h"

namespace tesk {

namespace {
u32 row_of(u64 len) { return ck_cast<u32>(len); }
}  // namespace

u32 err_declare_set(Err* e, u32 name) {
    // A duplicate name is refused before anything is pushed, so the columns stay equal in length.
    if (err_find_set(e, name) != kNoId) return kNoId;
    u32 row = row_of(e->set_name.len());
    e->set_name.push(name);
    name_index_add(&e->set_by_name, name, row);
    e->set_struct.push(kNoId);
    // The run starts at the current end of the shared column: after sets with 3 members in total,
    // the new set starts at 3.
    e->set_first_member.push(row_of(e->member_name.len()));
    e->set_member_count.push(0);
    return row;
}

bool err_add_member(Err* e, u32 set, u32 name) {
    // The range test must come first, since err_member_code reads the columns at that row. A
    // non-zero code means the member is already there.
    if (set >= e->set_name.len() || err_member_code(e, set, name) != 0) return false;
    e->member_name.push(name);
    e->set_member_count.set(set, static_cast<u32>(ck_add(e->set_member_count.get(set), 1)));
    return true;
}

u32 err_declare_union(Err* e, u32 set_name, u32 value_type) {
    u32 row = row_of(e->union_set_name.len());
    e->union_set_name.push(set_name);
    e->union_value_type.push(value_type);
    return row;
}

void err_add_catch_binding(Err* e, u32 catch_node, u32 name) {
    e->catch_node.push(catch_node);
    e->catch_name.push(name);
}

u32 err_set_count(const Err* e) { return row_of(e->set_name.len()); }

u32 err_find_set(const Err* e, u32 name) { return name_index_find(&e->set_by_name, name); }

u32 err_set_name(const Err* e, u32 set) { return e->set_name.get(set); }
u32 err_set_member_count(const Err* e, u32 set) { return e->set_member_count.get(set); }
u32 err_set_member(const Err* e, u32 set, u32 j) {
    // The bound is the set's own count, so j cannot reach into the next set's members. With first
    // 3 and count 2, j = 1 reads entry 4 and j = 2 yields 0.
    if (j >= e->set_member_count.get(set)) return 0;
    return e->member_name.get(static_cast<u64>(e->set_first_member.get(set)) + j);
}

u32 err_member_code(const Err* e, u32 set, u32 name) {
    u64 first = e->set_first_member.get(set);
    u64 count = e->set_member_count.get(set);
    for (u64 i = 0; i < count; ++i)
        if (e->member_name.get(first + i) == name) return static_cast<u32>(i + 1);
    return 0;
}

u32 err_union_decl_count(const Err* e) { return row_of(e->union_set_name.len()); }
u32 err_union_decl_set_name(const Err* e, u32 n) { return e->union_set_name.get(n); }
u32 err_union_decl_value_type(const Err* e, u32 n) { return e->union_value_type.get(n); }

u32 err_catch_binding(const Err* e, u32 catch_node) {
    for (u64 i = 0; i < e->catch_node.len(); ++i)
        if (e->catch_node.get(i) == catch_node) return e->catch_name.get(i);
    return kNoId;
}

u64 err_error_count(const Err* e) { return e->errors; }

i64 err_union_index_of_name(const Interner* in, u32 name) {
    std::string_view t = in->text(name);
    // At least one digit must follow the prefix: "__eu#" alone yields -1 and "__eu#12" yields 12.
    if (t.size() < 6 || t.substr(0, 5) != "__eu#") return -1;
    i64 v = 0;
    for (u64 i = 5; i < t.size(); ++i) {
        char c = t[i];
        if (c < '0' || c > '9') return -1;
        // Names with more digits than an i64 holds were never generated.
        if (v > (INT64_MAX - 9) / 10) return -1;
        // The guard above keeps v * 10 + 9 within an i64, so this step cannot overflow.
        v = v * 10 + (c - '0');
    }
    return v;
}

bool err_is_try(const Interner* in, u32 name) { return in->text(name) == "__try#"; }
bool err_is_catch(const Interner* in, u32 name) { return in->text(name) == "__catch#"; }
bool err_is_try_or_catch(const Interner* in, u32 name) {
    return err_is_try(in, name) || err_is_catch(in, name);
}

}  // namespace tesk
