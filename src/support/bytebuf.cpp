#include "support/bytebuf.h"

namespace tesk {

void ByteBuf::free() {
    mem_free(data_, cap_);
    data_ = nullptr;
    len_ = cap_ = 0;
}

void ByteBuf::grow(u64 need) {
    u64 cap = cap_ == 0 ? 64 : cap_;
    while (cap < need) cap = ck_mul(cap, 2);
    u8* fresh = mem_alloc(cap);
    if (fresh == nullptr) return;
    if (len_ > 0) mem_copy(fresh, data_, len_);
    mem_free(data_, cap_);
    data_ = fresh;
    cap_ = cap;
}

void ByteBuf::push(u8 byte) {
    if (len_ >= cap_) grow(ck_add(len_, 1));
    if (len_ < cap_) data_[len_++] = byte;
}

void ByteBuf::append(const void* src, u64 n) {
    if (n == 0) return;
    u64 total = ck_add(len_, n);
    if (total > cap_) {
        // The source may lie inside the old block: copy it into the new block
        // before the old one is released.
        u64 cap = cap_ == 0 ? 64 : cap_;
        while (cap < total) cap = ck_mul(cap, 2);
        u8* fresh = mem_alloc(cap);
        if (fresh == nullptr) return;
        if (len_ > 0) mem_copy(fresh, data_, len_);
        mem_copy(fresh + len_, src, n);
        mem_free(data_, cap_);
        data_ = fresh;
        cap_ = cap;
        len_ = total;
        return;
    }
    mem_copy(data_ + len_, src, n);
    len_ = total;
}

void ByteBuf::append_u64(u64 v) {
    if (v == 0) {
        push('0');
        return;
    }
    u8 digits[20];
    u64 n = 0;
    while (v != 0) {
        digits[ck_index(n, 20)] = static_cast<u8>('0' + v % 10);
        ++n;
        v /= 10;
    }
    while (n > 0) push(digits[--n]);
}

void ByteBuf::append_i64(i64 v) {
    if (v >= 0) {
        append_u64(static_cast<u64>(v));
        return;
    }
    push('-');
    append_u64((0 - static_cast<u64>(v + 1)) + 1);
}

void ByteBuf::append_hex(u64 v, u64 width) {
    static constexpr char kHex[] = "0123456789abcdef";
    u8 digits[16];
    u64 n = 0;
    while (v != 0) {
        digits[ck_index(n, 16)] = static_cast<u8>(kHex[v & 15]);
        ++n;
        v >>= 4;
    }
    // A width above 16 does not fit the digit array: a caller error.
    if (width > 0) ck_index(width - 1, 16);
    while (n < width) digits[n++] = '0';
    if (n == 0) {
        push('0');
        return;
    }
    while (n > 0) push(digits[--n]);
}

const char* ByteBuf::c_str() {
    u64 n = len_;
    push(0);
    // Without room for the terminator the bytes are no C string; hand out
    // the empty text rather than a pointer whose reader runs off the block.
    if (len_ != n + 1) return "";
    set_len(n);
    return reinterpret_cast<const char*>(data_);
}

}  // namespace tesk
