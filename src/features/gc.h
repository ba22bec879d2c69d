// GcInfo: the classes that live on the garbage-collected heap, with their
// base names, declared fields and (once the checker lays them out) sizes and
// pointer maps. A class's runtime type id is its row + 1.
//
// The parser declares classes, bases and fields; the checker declares their
// struct types and lays them out.
#pragma once

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class GcInfo {
public:
    GcInfo() = default;
    GcInfo(const GcInfo&) = delete;
    GcInfo& operator=(const GcInfo&) = delete;

    VecU32 class_names, class_bases, field_first, field_count;
    VecU32 field_names, field_type_exprs;
    VecU32 class_struct, weak_struct;
    VecU64 class_size, parent_id;
    VecU32 alloc_union, laid_out, ptr_first, ptr_count, weak_first, weak_count;
    VecU64 ptr_offsets, weak_offsets;
    ByteBuf scratch;
    u64 error_count = 0;
    u64 runtime_used = 0;
};

u64 gcinfo_error_count(const GcInfo* g);
void gcinfo_set_runtime_used(GcInfo* g, u64 flag);
u64 gcinfo_runtime_used(const GcInfo* g);

bool gc_is_class(const GcInfo* g, u32 name);
u32 gc_find_class(const GcInfo* g, u32 name);
u32 gc_declare_class(GcInfo* g, u32 name);
void gc_set_base(GcInfo* g, u32 cls, u32 base_name);
bool gc_add_field(GcInfo* g, u32 cls, u32 name, u32 type_expr);

u32 gc_class_count(const GcInfo* g);
// The program declares at least one gc class.
bool gc_vec_nonempty(const GcInfo* g);
u32 gc_class_name(const GcInfo* g, u32 cls);
u32 gc_class_base(const GcInfo* g, u32 cls);
u32 gc_class_field_first(const GcInfo* g, u32 cls);
u32 gc_class_field_count(const GcInfo* g, u32 cls);
u32 gc_field_name(const GcInfo* g, u32 index);
u32 gc_field_type_expr(const GcInfo* g, u32 index);
u64 gc_type_id(const GcInfo* g, u32 cls);

}  // namespace tesk
