/*
 * Keeps each distinct byte string once in a shared pool and finds it through a hash table with
 * linear probing. Table slots hold id + 1, so 0 means empty. intern_bytes looks the text up, grows
 * the table if needed, stores the bytes and only then places the id, because place hashes them
 * from the pool.
 */
#include "support/intern.h"

#include <unistd.h>

namespace tesk {

u64 fnv1a64(const void* p, u64 n) {
    const u8* b = static_cast<const u8*>(p);
    u64 h = 0xcbf29ce484222325ull;
    for (u64 i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

void Interner::free() {
    pool_.free();
    starts_.free();
    lens_.free();
    if (cap_ > 0) mem_free(table_, cap_ * 4);
    table_ = nullptr;
    cap_ = 0;
    count_ = 0;
}

bool Interner::intern_equals(SymbolId id, const void* p, u64 n) const {
    return intern_len(id) == n && mem_equal(intern_ptr(id), p, n);
}

bool Interner::intern_has_prefix(SymbolId id, const void* p, u64 n) const {
    return intern_len(id) >= n && mem_equal(intern_ptr(id), p, n);
}

i64 Interner::intern_find(const void* p, u64 n) const {
    if (cap_ == 0) return -1;
    // rehash keeps the capacity a power of two, so the mask can stand for a modulo.
    u64 mask = cap_ - 1;
    u64 slot = fnv1a64(p, n) & mask;
    for (u64 probe = 0; probe < cap_; ++probe) {
        u32 v = table_[slot];
        if (v == 0) return -1;
        if (intern_equals(v - 1, p, n)) return v - 1;
        slot = (slot + 1) & mask;
    }
    return -1;
}

// Needs a free slot or the loop would not end; the load limit in intern_bytes leaves one.
void Interner::place(SymbolId id) {
    u64 mask = cap_ - 1;
    u64 slot = fnv1a64(intern_ptr(id), intern_len(id)) & mask;
    while (table_[slot] != 0) slot = (slot + 1) & mask;
    table_[slot] = id + 1;
}

bool Interner::rehash(u64 wanted) {
    u64 cap = 16;
    while (cap < wanted) cap = ck_mul(cap, 2);
    u32* fresh = reinterpret_cast<u32*>(mem_alloc(ck_mul(cap, 4)));
    if (fresh == nullptr) return false;
    mem_fill(fresh, 0, cap * 4);
    if (cap_ > 0) mem_free(table_, cap_ * 4);
    table_ = fresh;
    cap_ = cap;
    // Slots depend on the capacity, so the ids are placed anew in the larger table.
    for (u64 id = 0; id < count_; ++id) place(static_cast<SymbolId>(id));
    return true;
}

i64 Interner::intern_bytes(const void* p, u64 n) {
    i64 found = intern_find(p, n);
    if (found >= 0) return found;
    // Ids, slot values (id + 1), pool offsets and lengths are u32.
    if (count_ + 1 >= kNoId || n > 0xFFFFFFFFull || pool_.len() + n > 0xFFFFFFFFull) return -1;
    // Keeps the load within three quarters: with 16 slots, the 13th string asks for 2 * 12 + 16 =
    // 40 and gets 64.
    if (ck_mul(count_ + 1, 4) > ck_mul(cap_, 3) && !rehash(ck_add(ck_mul(count_, 2), 16))) return -1;
    u64 start = pool_.len();
    pool_.append(p, n);
    if (pool_.len() != start + n) return -1;
    if (!starts_.push(static_cast<u32>(start))) return -1;
    if (!lens_.push(static_cast<u32>(n))) {
        // Both columns must stay equally long, or later ids would pair a start with another text's
        // length.
        starts_.pop();
        return -1;
    }
    SymbolId id = static_cast<SymbolId>(count_++);
    place(id);
    return id;
}

SymbolId Interner::intern_suffix(SymbolId id, u64 skip) {
    // The suffix lies in the pool; appending to the pool copies it into the
    // new block before the old one is released, so no temporary is needed.
    u64 len = intern_len(id);
    // A skip past the end gives the empty string; substr would throw.
    u64 from = skip < len ? skip : len;
    std::string_view all = text(id);
    return intern_or_die(this, all.substr(from));
}

SymbolId intern_or_die(Interner* in, std::string_view s) {
    i64 id = in->intern_bytes(s);
    if (id < 0) {
        static constexpr char kMsg[] = "error: out of memory\n";
        (void)::write(2, kMsg, sizeof kMsg - 1);
        ::_exit(2);
    }
    return static_cast<SymbolId>(id);
}

}  // namespace tesk
