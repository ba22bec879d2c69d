// Vec<T>: the growable vector behind every column of the compiler's tables.
//
// The capacity starts at 8 elements and doubles. Reads outside the vector
// yield 0, writes outside it and pushes that cannot grow yield false; the
// callers rely on both.
#pragma once

#include <type_traits>

#include "support/rt.h"

namespace tesk {

template <typename T>
class Vec {
    static_assert(std::is_same_v<T, u8> || std::is_same_v<T, u32> || std::is_same_v<T, u64> ||
                      std::is_same_v<T, i64>,
                  "Vec is instantiated for u8, u32, u64 and i64");

public:
    Vec() = default;
    ~Vec() { free(); }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    Vec(Vec&& o) noexcept : data_(o.data_), len_(o.len_), cap_(o.cap_) {
        o.data_ = nullptr;
        o.len_ = o.cap_ = 0;
    }

    void free() {
        mem_free(data_, cap_ * sizeof(T));
        data_ = nullptr;
        len_ = cap_ = 0;
    }

    u64 len() const { return len_; }
    u64 cap() const { return cap_; }
    const T* data() const { return data_; }
    void clear() { len_ = 0; }

    T get(u64 i) const { return i < len_ ? data_[i] : T{0}; }

    bool set(u64 i, T x) {
        if (i >= len_) return false;
        data_[i] = x;
        return true;
    }

    // Stores x at i, first lengthening the vector with zeros to cover i
    // (for tables indexed by dense ids); false, and nothing changed, when
    // the memory cannot be had.
    bool put(u64 i, T x) {
        if (i >= len_) {
            u64 need = ck_add(i, 1);
            if (need > cap_ && !grow(need)) return false;
            for (u64 k = len_; k < i; ++k) data_[k] = T{0};
            len_ = need;
        }
        data_[i] = x;
        return true;
    }

    bool push(T x) {
        if (len_ >= cap_ && !grow(ck_add(len_, 1))) return false;
        data_[len_++] = x;
        return true;
    }

    T pop() {
        if (len_ == 0) return T{0};
        return data_[--len_];
    }

    T last() const { return len_ == 0 ? T{0} : data_[len_ - 1]; }

    // Removes element i, keeping the order of the rest.
    T remove(u64 i) {
        if (i >= len_) return T{0};
        T x = data_[i];
        for (u64 j = i; j + 1 < len_; ++j) data_[j] = data_[j + 1];
        --len_;
        return x;
    }

    bool swap(u64 i, u64 j) {
        if (i >= len_ || j >= len_) return false;
        T t = data_[i];
        data_[i] = data_[j];
        data_[j] = t;
        return true;
    }

    // Lowers the length to n (never raises it).
    void truncate(u64 n) {
        if (n < len_) len_ = n;
    }

private:
    bool grow(u64 need) {
        u64 cap = cap_ == 0 ? 8 : cap_;
        while (cap < need) cap = ck_mul(cap, 2);
        T* fresh = reinterpret_cast<T*>(mem_alloc(ck_mul(cap, sizeof(T))));
        if (fresh == nullptr) return false;
        if (len_ > 0) mem_copy(fresh, data_, len_ * sizeof(T));
        mem_free(data_, cap_ * sizeof(T));
        data_ = fresh;
        cap_ = cap;
        return true;
    }

    T* data_ = nullptr;
    u64 len_ = 0;
    u64 cap_ = 0;
};

using VecU8 = Vec<u8>;
using VecU32 = Vec<u32>;
using VecU64 = Vec<u64>;
using VecI64 = Vec<i64>;

}  // namespace tesk
