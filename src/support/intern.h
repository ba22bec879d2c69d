// Interner: every distinct byte string of a compilation, stored once and
// named by a dense SymbolId in the order of first interning.
#pragma once

#include <string_view>

#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

using SymbolId = u32;
inline constexpr SymbolId kNoSymbol = kNoId;

// 64-bit FNV-1a hash.
u64 fnv1a64(const void* p, u64 n);

class Interner {
public:
    Interner() = default;
    ~Interner() { free(); }
    Interner(const Interner&) = delete;
    Interner& operator=(const Interner&) = delete;

    void free();

    // The id of the n bytes at p, added when new; -1 when memory cannot be had.
    i64 intern_bytes(const void* p, u64 n);
    i64 intern_bytes(std::string_view s) { return intern_bytes(s.data(), s.size()); }
    // The id of the bytes if they were interned, else -1; never adds.
    i64 intern_find(const void* p, u64 n) const;
    i64 intern_find(std::string_view s) const { return intern_find(s.data(), s.size()); }

    // Interns text id without its first `skip` bytes.
    SymbolId intern_suffix(SymbolId id, u64 skip);

    u64 intern_len(SymbolId id) const { return id < count_ ? lens_.get(id) : 0; }
    // Valid only until the next text is added.
    const u8* intern_ptr(SymbolId id) const {
        return id < count_ ? pool_.data() + starts_.get(id) : nullptr;
    }
    std::string_view text(SymbolId id) const {
        return {reinterpret_cast<const char*>(intern_ptr(id)), static_cast<size_t>(intern_len(id))};
    }
    bool intern_equals(SymbolId id, const void* p, u64 n) const;
    bool intern_has_prefix(SymbolId id, const void* p, u64 n) const;
    u64 intern_count() const { return count_; }
    u64 table_cap() const { return cap_; }

private:
    bool rehash(u64 wanted);
    void place(SymbolId id);

    ByteBuf pool_;
    VecU32 starts_;
    VecU32 lens_;
    u32* table_ = nullptr;
    u64 cap_ = 0;
    u64 count_ = 0;
};

// Interns a text whose id the caller needs to go on; a refusal of memory by
// the kernel ends the compilation.
SymbolId intern_or_die(Interner* in, std::string_view s);

}  // namespace tesk
