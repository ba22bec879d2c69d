// ByteBuf: the compiler's one growable byte buffer.
//
// The capacity starts at 64 bytes and doubles until a request fits. When
// memory cannot be had the bytes to add are dropped and the buffer stays as
// it was; callers never see an allocation failure.
#pragma once

#include <string_view>

#include "support/rt.h"

namespace tesk {

class ByteBuf {
public:
    ByteBuf() = default;
    ~ByteBuf() { free(); }
    ByteBuf(const ByteBuf&) = delete;
    ByteBuf& operator=(const ByteBuf&) = delete;
    ByteBuf(ByteBuf&& o) noexcept : data_(o.data_), len_(o.len_), cap_(o.cap_) {
        o.data_ = nullptr;
        o.len_ = o.cap_ = 0;
    }
    ByteBuf& operator=(ByteBuf&& o) noexcept {
        if (this != &o) {
            free();
            data_ = o.data_;
            len_ = o.len_;
            cap_ = o.cap_;
            o.data_ = nullptr;
            o.len_ = o.cap_ = 0;
        }
        return *this;
    }

    // Releases the block; the buffer is empty again and may be reused.
    void free();
    void clear() { len_ = 0; }

    u64 len() const { return len_; }
    u64 cap() const { return cap_; }
    u8* data() { return data_; }
    const u8* data() const { return data_; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(data_), static_cast<size_t>(len_)};
    }

    // Sets the length to n when n <= cap; otherwise changes nothing.
    void set_len(u64 n) {
        if (n <= cap_) len_ = n;
    }
    // data[i] when i < len, otherwise 0.
    u8 byte_at(u64 i) const { return i < len_ ? data_[i] : 0; }

    void reserve(u64 total) {
        if (cap_ < total) grow(total);
    }
    void push(u8 byte);
    // Appends n bytes; they must not lie inside this buffer's block. All or
    // nothing: when the buffer cannot grow, no byte is added.
    void append(const void* src, u64 n);
    void append(std::string_view s) { append(s.data(), s.size()); }
    void append_u64(u64 v);
    void append_i64(i64 v);
    // Lower-case hexadecimal with at least `width` digits (width <= 16).
    void append_hex(u64 v, u64 width);

    // Appends a NUL and sets the length back, so data() is a C string; the
    // empty text when there is no memory for the NUL.
    const char* c_str();

private:
    void grow(u64 need);

    u8* data_ = nullptr;
    u64 len_ = 0;
    u64 cap_ = 0;
};

}  // namespace tesk
