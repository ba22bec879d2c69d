// SHA-256 (FIPS 180-4) for the lock file. The digest is only ever wanted as
// 64 lowercase hexadecimal digits appended to a buffer. Input is fed a byte
// at a time (or as ranges, buffers and decimal numbers built on that).
#pragma once

#include "support/bytebuf.h"

namespace tesk {

class Sha256 {
public:
    Sha256();
    ~Sha256() = default;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    u64 h[8];        // chaining values H0..H7, each a 32-bit value
    u8 block[64];    // the current, incomplete block
    u64 block_len;   // 0 to 63 between operations
    u64 total;       // bytes fed so far
};

// Sets the initial hash value and empties the block; returns the record.
Sha256* sha256_init(Sha256* s);
// Releases the record's storage (the block lives inside the record).
void sha256_free(Sha256* s);
void sha256_update_byte(Sha256* s, u8 byte);
void sha256_update(Sha256* s, const void* data, u64 n);
void sha256_update_buf(Sha256* s, const ByteBuf* b);
// Feeds the decimal text of v: digits only, "0" for zero.
void sha256_update_decimal(Sha256* s, u64 v);
// Completes the message and appends the 64 hex digits to out (which is not
// cleared). The record is spent afterwards.
void sha256_finish_hex(Sha256* s, ByteBuf* out);
// One-shot digest of n bytes appended to out.
void sha256_hex(ByteBuf* out, const void* data, u64 n);

// Internals, exposed for tests.
void sha256_compress(Sha256* s);
u64 sha256_rotr(u64 x, u64 n);
void sha256_append_hex32(ByteBuf* out, u64 word);

}  // namespace tesk
