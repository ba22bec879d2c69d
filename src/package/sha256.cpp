/*
 * Computes SHA-256 digests and writes them as hexadecimal text. Every way of feeding input ends in
 * sha256_update_byte, which fills the 64-byte block and has sha256_compress fold each full one
 * into h. sha256_finish_hex sends its padding the same way, so it may run once per message, and
 * sha256_init must precede the next. Words are kept in u64 but hold 32-bit values.
 */
#include "package/sha256.h"

namespace tesk {

namespace {

constexpr u64 kMask32 = 0xFFFFFFFFu;

// Initial hash value (FIPS 180-4, 5.3.3).
constexpr u64 kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Round constants (FIPS 180-4, 4.2.2).
constexpr u64 kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// Sums of 32-bit words, reduced modulo 2^32 (the words never exceed 32 bits,
// so the 64-bit sum cannot wrap).
u64 add32(u64 a, u64 b) { return (a + b) & kMask32; }

}  // namespace

Sha256::Sha256() { sha256_init(this); }

Sha256* sha256_init(Sha256* s) {
    for (u64 i = 0; i < 8; ++i) s->h[i] = kInit[i];
    for (u64 i = 0; i < 64; ++i) s->block[i] = 0;
    s->block_len = 0;
    s->total = 0;
    return s;
}

void sha256_free(Sha256* s) { s->block_len = 0; }

// x must fit in 32 bits, or its upper bits would be shifted down into the result, and n must not
// exceed 32. Rotating 1 by 1 gives 0x80000000: the left shift by 31 supplies the bit and the mask
// cuts whatever passes bit 31.
u64 sha256_rotr(u64 x, u64 n) { return ((x >> n) | (x << (32 - n))) & kMask32; }

// Reads a full block and updates h, but leaves block_len alone; the caller resets it.
void sha256_compress(Sha256* s) {
    u64 w[64];
    for (u64 t = 0; t < 16; ++t) {
        const u8* b = s->block + 4 * t;
        // Words are big-endian: bytes 61 62 63 80 (hex) become 0x61626380. Widening to u64 first
        // keeps the shift by 24 out of the sign bit of int.
        w[t] = (u64{b[0]} << 24) | (u64{b[1]} << 16) | (u64{b[2]} << 8) | u64{b[3]};
    }
    for (u64 t = 16; t < 64; ++t) {
        u64 s0 = sha256_rotr(w[t - 15], 7) ^ sha256_rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        u64 s1 = sha256_rotr(w[t - 2], 17) ^ sha256_rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = add32(add32(w[t - 16], s0), add32(w[t - 7], s1));
    }
    u64 a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
    u64 e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
    for (u64 t = 0; t < 64; ++t) {
        u64 sum1 = sha256_rotr(e, 6) ^ sha256_rotr(e, 11) ^ sha256_rotr(e, 25);
        // On a u64, ~e also sets the upper 32 bits; the mask removes them.
        u64 ch = (e & f) ^ (~e & kMask32 & g);
        u64 t1 = add32(add32(add32(h, sum1), add32(ch, kK[t])), w[t]);
        u64 sum0 = sha256_rotr(a, 2) ^ sha256_rotr(a, 13) ^ sha256_rotr(a, 22);
        u64 maj = (a & b) ^ (a & c) ^ (b & c);
        u64 t2 = add32(sum0, maj);
        // Goes from h down to a so that each variable takes its neighbour's old value; e must read
        // d before d is replaced.
        h = g;
        g = f;
        f = e;
        e = add32(d, t1);
        d = c;
        c = b;
        b = a;
        a = add32(t1, t2);
    }
    s->h[0] = add32(s->h[0], a);
    s->h[1] = add32(s->h[1], b);
    s->h[2] = add32(s->h[2], c);
    s->h[3] = add32(s->h[3], d);
    s->h[4] = add32(s->h[4], e);
    s->h[5] = add32(s->h[5], f);
    s->h[6] = add32(s->h[6], g);
    s->h[7] = add32(s->h[7], h);
}

void sha256_update_byte(Sha256* s, u8 byte) {
    s->total = ck_add(s->total, 1);
    // block_len is 0 to 63 on entry, and the reset after a full block restores that.
    s->block[ck_index(s->block_len, 64)] = byte;
    s->block_len += 1;
    if (s->block_len == 64) {
        sha256_compress(s);
        s->block_len = 0;
    }
}

void sha256_update(Sha256* s, const void* data, u64 n) {
    const u8* p = static_cast<const u8*>(data);
    for (u64 i = 0; i < n; ++i) sha256_update_byte(s, p[i]);
}

void sha256_update_buf(Sha256* s, const ByteBuf* b) { sha256_update(s, b->data(), b->len()); }

// Adds no separator, so feeding 1 and then 23 gives the same bytes as feeding 123.
void sha256_update_decimal(Sha256* s, u64 v) {
    ByteBuf text;
    text.append_u64(v);
    sha256_update_buf(s, &text);
}

void sha256_append_hex32(ByteBuf* out, u64 word) {
    // Highest digit first and always eight of them: 0x1f gives "0000001f".
    for (u64 shift = 32; shift > 0; shift -= 4) {
        u64 d = (word >> (shift - 4)) & 15;
        out->push(static_cast<u8>(d < 10 ? '0' + d : 'a' + d - 10));
    }
}

void sha256_finish_hex(Sha256* s, ByteBuf* out) {
    // Taken before the padding, because sha256_update_byte counts padding bytes into total as
    // well.
    u64 bits = ck_mul(s->total, 8);
    // Zeros follow until 8 bytes of the block remain for the length. After 3 message bytes that
    // takes 52 zeros; after 60, three zeros complete this block and 56 more go into another.
    sha256_update_byte(s, 0x80);
    while (s->block_len != 56) sha256_update_byte(s, 0);
    // The length goes in big-endian, and its last byte fills the block and triggers the final
    // compression, so h is complete only after this loop.
    for (u64 shift = 64; shift > 0; shift -= 8)
        sha256_update_byte(s, static_cast<u8>((bits >> (shift - 8)) & 0xFF));
    for (u64 i = 0; i < 8; ++i) sha256_append_hex32(out, s->h[i]);
}

void sha256_hex(ByteBuf* out, const void* data, u64 n) {
    Sha256 s;
    sha256_init(&s);
    sha256_update(&s, data, n);
    sha256_finish_hex(&s, out);
    sha256_free(&s);
}

}  // namespace tesk
