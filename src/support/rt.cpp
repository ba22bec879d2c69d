/*
 * Provides panics, page-backed blocks and raw memory access to the containers and the checked
 * arithmetic. A panic collects its line in a stack buffer and writes it straight to standard
 * error, so it needs no allocation. mem_free must get the size given to mem_alloc, since page
 * builds recompute the mapped length from it.
 */
#include "support/rt.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tesk {

namespace {

// Appends the decimal digits of v to a fixed line buffer.
struct PanicLine {
    // Text beyond 512 bytes is dropped, so a long file name shortens the message instead of
    // overrunning the buffer.
    char text[512];
    u64 len = 0;

    void put(const char* s) {
        while (*s && len < sizeof text) text[len++] = *s++;
    }
    void put_u64(u64 v) {
        // The largest u64 has 20 digits. They come out lowest first and are copied in reverse; the
        // do loop makes 0 print as "0".
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0 && len < sizeof text) text[len++] = digits[--n];
    }
    void put_i64(i64 v) {
        if (v < 0) {
            put("-");
            // Negating as u64 also works for the smallest i64, whose magnitude 9223372036854775808
            // does not fit in i64.
            put_u64(0 - static_cast<u64>(v));
        } else {
            put_u64(static_cast<u64>(v));
        }
    }
};

[[noreturn]] void panic_write(PanicLine& line) {
    line.put(")\n");
    u64 off = 0;
    while (off < line.len) {
        ssize_t w = ::write(2, line.text + off, line.len - off);
        // A failed write only leaves the loop, so the process still ends.
        if (w <= 0) break;
        off += static_cast<u64>(w);
    }
#ifdef TESK_FUZZING
    // Fuzzing builds: a panic is a finding the fuzzer must see as a crash.
    std::abort();
#endif
    ::_exit(101);
}

void panic_head(PanicLine& line, const char* what, const std::source_location& where) {
    line.put("panic: ");
    line.put(what);
    line.put(" at ");
    line.put(where.file_name());
    line.put(":");
    line.put_u64(where.line());
    line.put(":");
    line.put_u64(where.column());
    line.put(" (a=");
}

// Checks both steps on integers: index 2^61 with width 8 panics instead of wrapping back to base.
u64 address(const void* base, u64 width, u64 index) {
    return ck_add(reinterpret_cast<u64>(base), ck_mul(width, index));
}

}  // namespace

void panic(const char* what, u64 a, u64 b, std::source_location where) {
    PanicLine line;
    panic_head(line, what, where);
    line.put_u64(a);
    line.put(" b=");
    line.put_u64(b);
    panic_write(line);
}

void panic_signed(const char* what, i64 a, i64 b, std::source_location where) {
    PanicLine line;
    panic_head(line, what, where);
    line.put_i64(a);
    line.put(" b=");
    line.put_i64(b);
    panic_write(line);
}

u64 page_round(u64 n) {
    if (n == 0) return 0;
    // 1 gives 4096, 4096 stays and 4097 gives 8192. A size within the last 4096 values of u64
    // panics in ck_add instead of wrapping to a small mapping.
    return ck_sub(ck_add(n, kPageSize), 1) & ~(kPageSize - 1);
}

#ifdef TESK_FUZZING
// Fuzzing builds take zeroed blocks of exactly n bytes from the sanitizer's
// heap: a run maps no pages per block, and an access past a block's end or to
// a freed block is reported instead of landing in the rest of a page.
u8* mem_alloc(u64 n) {
    // calloc may return a non-null block for 0 bytes; this keeps the result the same as in page
    // builds.
    if (n == 0) return nullptr;
    return static_cast<u8*>(std::calloc(1, n));
}

void mem_free(void* p, u64 /*n*/) { std::free(p); }
#else
u8* mem_alloc(u64 n) {
    if (n == 0) return nullptr;
    // Anonymous pages arrive zeroed, and even one byte takes a whole page.
    void* p = ::mmap(nullptr, page_round(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || p == nullptr) return nullptr;
    return static_cast<u8*>(p);
}

void mem_free(void* p, u64 n) {
    if (p == nullptr) return;
    ::munmap(p, page_round(n));
}
#endif

void mem_copy(void* dst, const void* src, u64 n) {
    if (n != 0) std::memcpy(dst, src, n);
}

void mem_fill(void* dst, u8 byte, u64 n) {
    if (n != 0) std::memset(dst, byte, n);
}

bool mem_equal(const void* a, const void* b, u64 n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// Going through memcpy lets the address be unaligned. Only overflow of the address is checked, so
// the caller must keep index inside the block.
#define TESK_LOAD_STORE(bits, width)                                                  \
    u64 mem_load_u##bits(const void* base, u64 index) {                               \
        uint##bits##_t v;                                                             \
        std::memcpy(&v, reinterpret_cast<const void*>(address(base, width, index)), width); \
        return v;                                                                     \
    }                                                                                 \
    void mem_store_u##bits(void* base, u64 index, u64 value) {                        \
        uint##bits##_t v = static_cast<uint##bits##_t>(value);                        \
        std::memcpy(reinterpret_cast<void*>(address(base, width, index)), &v, width); \
    }
TESK_LOAD_STORE(8, 1)
TESK_LOAD_STORE(16, 2)
TESK_LOAD_STORE(32, 4)
TESK_LOAD_STORE(64, 8)
#undef TESK_LOAD_STORE

namespace {
// Copies both values out first, so neither pointer needs alignment. T decides the order: the bytes
// 0xFF and 0x01 compare as -1 < 1 for i8, but as 255 < 1, which is false, for u8.
template <typename T>
bool less_at(const void* a, const void* b) {
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y;
}
}  // namespace

bool ptr_less_i8(const void* a, const void* b) { return less_at<i8>(a, b); }
bool ptr_less_i16(const void* a, const void* b) { return less_at<i16>(a, b); }
bool ptr_less_i32(const void* a, const void* b) { return less_at<i32>(a, b); }
bool ptr_less_i64(const void* a, const void* b) { return less_at<i64>(a, b); }
bool ptr_less_isize(const void* a, const void* b) { return less_at<i64>(a, b); }
bool ptr_less_u8(const void* a, const void* b) { return less_at<u8>(a, b); }
bool ptr_less_u16(const void* a, const void* b) { return less_at<u16>(a, b); }
bool ptr_less_u32(const void* a, const void* b) { return less_at<u32>(a, b); }
bool ptr_less_u64(const void* a, const void* b) { return less_at<u64>(a, b); }
bool ptr_less_usize(const void* a, const void* b) { return less_at<u64>(a, b); }

}  // namespace tesk
