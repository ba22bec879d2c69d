// Page allocation, memory primitives and the compiler's checked arithmetic.
//
// Every block is its own anonymous page mapping; there is no heap allocator
// underneath the containers (fuzzing builds excepted, see mem_alloc). Arithmetic on sizes, offsets and ids goes through
// the checked helpers, which end the process with status 101 on overflow.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <source_location>
#include <type_traits>

namespace tesk {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

inline constexpr u32 kNoId = 0xFFFFFFFFu;
inline constexpr u64 kPageSize = 4096;

// ---- checked arithmetic -------------------------------------------------

// Writes "panic: <what> at <file>:<line>:<col> (a=<a> b=<b>)" to standard
// error and ends the process with status 101.
[[noreturn]] void panic(const char* what, u64 a, u64 b,
                        std::source_location where = std::source_location::current());

[[noreturn]] void panic_signed(const char* what, i64 a, i64 b,
                               std::source_location where = std::source_location::current());

inline u64 ck_add(u64 a, u64 b, std::source_location where = std::source_location::current()) {
    u64 r;
    if (__builtin_add_overflow(a, b, &r)) panic("integer overflow in 'u64 + u64'", a, b, where);
    return r;
}

inline u64 ck_sub(u64 a, u64 b, std::source_location where = std::source_location::current()) {
    u64 r;
    if (__builtin_sub_overflow(a, b, &r)) panic("integer overflow in 'u64 - u64'", a, b, where);
    return r;
}

inline u64 ck_mul(u64 a, u64 b, std::source_location where = std::source_location::current()) {
    u64 r;
    if (__builtin_mul_overflow(a, b, &r)) panic("integer overflow in 'u64 * u64'", a, b, where);
    return r;
}

inline i64 ck_add_i64(i64 a, i64 b, std::source_location where = std::source_location::current()) {
    i64 r;
    if (__builtin_add_overflow(a, b, &r)) panic_signed("integer overflow in 'i64 + i64'", a, b, where);
    return r;
}

inline i64 ck_mul_i64(i64 a, i64 b, std::source_location where = std::source_location::current()) {
    i64 r;
    if (__builtin_mul_overflow(a, b, &r)) panic_signed("integer overflow in 'i64 * i64'", a, b, where);
    return r;
}

// Narrowing cast that panics when the value does not fit the target type.
template <typename To, typename From>
inline To ck_cast(From v, std::source_location where = std::source_location::current()) {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (!std::in_range<To>(v)) {
        if constexpr (std::is_signed_v<From>)
            panic_signed("integer overflow in narrowing cast", static_cast<i64>(v), 0, where);
        else
            panic("integer overflow in narrowing cast", static_cast<u64>(v), 0, where);
    }
    return static_cast<To>(v);
}

// Index check for fixed-size arrays: panics unless i < n.
inline u64 ck_index(u64 i, u64 n, std::source_location where = std::source_location::current()) {
    if (i >= n) panic("index out of bounds", i, n, where);
    return i;
}

// ---- pages and memory ------------------------------------------------------

// n rounded up to a multiple of 4096; 0 stays 0.
u64 page_round(u64 n);
// One anonymous read-write mapping of page_round(n) bytes; 0 for n = 0 or failure.
u8* mem_alloc(u64 n);
// Unmaps a block taken with mem_alloc(n); nothing for a null block.
void mem_free(void* p, u64 n);
// Forward copy between distinct blocks, eight bytes per step.
void mem_copy(void* dst, const void* src, u64 n);
void mem_fill(void* dst, u8 byte, u64 n);
bool mem_equal(const void* a, const void* b, u64 n);

// Sized little-endian loads and stores at base + width * index. Loads
// zero-extend; stores write the low bytes of the value.
u64 mem_load_u8(const void* base, u64 offset);
void mem_store_u8(void* base, u64 offset, u64 value);
u64 mem_load_u16(const void* base, u64 index);
void mem_store_u16(void* base, u64 index, u64 value);
u64 mem_load_u32(const void* base, u64 index);
void mem_store_u32(void* base, u64 index, u64 value);
u64 mem_load_u64(const void* base, u64 index);
void mem_store_u64(void* base, u64 index, u64 value);

// Comparisons through pointers: whether the value at a is less than the one at b.
bool ptr_less_i8(const void* a, const void* b);
bool ptr_less_i16(const void* a, const void* b);
bool ptr_less_i32(const void* a, const void* b);
bool ptr_less_i64(const void* a, const void* b);
bool ptr_less_isize(const void* a, const void* b);
bool ptr_less_u8(const void* a, const void* b);
bool ptr_less_u16(const void* a, const void* b);
bool ptr_less_u32(const void* a, const void* b);
bool ptr_less_u64(const void* a, const void* b);
bool ptr_less_usize(const void* a, const void* b);

}  // namespace tesk
