/*
 * Checks SHA-256 hashing from three sides: against fixed digests, against the sha256sum command,
 * and against itself when the same message is fed in different pieces. The helper hex hashes a
 * whole string in one call, and the tests of piecewise and decimal feeding take its result as
 * their reference, so they rely on the first two tests. The sha256sum test needs a shell, that
 * command and a writable /tmp. The last test covers word rotation and hex output alone.
 */
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/sha256.h"

using namespace tesk;

namespace {

// The length is passed along, so zero bytes inside the string are hashed like the others.
std::string hex(const std::string& bytes) {
    ByteBuf out;
    sha256_hex(&out, bytes.data(), bytes.size());
    return std::string(out.view());
}

// Deterministic bytes covering every value 0..255.
std::string pattern(size_t n, u32 seed) {
    std::string s(n, '\0');
    u32 x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        // The arithmetic wraps at 32 bits. The top byte is taken because the low bits of such a
        // generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message has 56 bytes. Completion adds at least 9, a marker byte and an 8-byte length,
    // and 65 bytes no longer fit one block of 64.
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnop"
                  "jklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // A million bytes are exactly 15625 blocks, so the completion fills a block of its own.
    EXPECT_EQ(hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length from 0 to 200 (one and two blocks of completion around 55, 56,
// 63, 64 and 65 bytes) and a few large inputs, checked against sha256sum.
TEST(Sha256, MatchesSha256sum) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (size_t n : {511u, 512u, 4095u, 4096u, 65535u, 65536u, 65537u, 1048579u})
        lengths.push_back(n);
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/tesk-sha-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::map<std::string, std::string> ours;
    // Changing directory first makes the printed names equal to the keys of the map. One command
    // then hashes the whole set of files.
    std::string cmd = "cd " + dir + " && sha256sum";
    for (size_t i = 0; i < lengths.size(); ++i) {
        std::string data = pattern(lengths[i], static_cast<u32>(i));
        std::string name = "in" + std::to_string(lengths[i]);
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before sha256sum reads them.
        std::ofstream(dir + "/" + name, std::ios::binary).write(data.data(), data.size());
        ours[name] = hex(data);
        cmd += " " + name;
    }
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    size_t checked = 0;
    while (::fgets(line, sizeof line, p) != nullptr) {
        std::string l(line);
        // A line is 64 digits, two separator characters, the name and a newline. For "in0" that is
        // 70 characters, and 70 - 67 leaves the 3 of the name.
        ASSERT_GT(l.size(), 67u) << l;
        std::string digest = l.substr(0, 64);
        std::string name = l.substr(66, l.size() - 67);
        EXPECT_EQ(ours[name], digest) << name;
        ++checked;
    }
    EXPECT_EQ(::pclose(p), 0);
    // Without this, missing output lines would go unnoticed.
    EXPECT_EQ(checked, lengths.size());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(Sha256, FeedingStylesAgree) {
    std::string data = pattern(1000, 7);
    std::string whole = hex(data);
    Sha256 bytewise;
    for (char c : data) sha256_update_byte(&bytewise, static_cast<u8>(c));
    ByteBuf a;
    sha256_finish_hex(&bytewise, &a);
    EXPECT_EQ(std::string(a.view()), whole);

    Sha256 chunked;
    ByteBuf part;
    part.append(data.data(), 300);
    sha256_update_buf(&chunked, &part);
    // The first 300 bytes end 44 bytes into a block; an empty update there must change nothing
    // before the other 700 follow.
    sha256_update(&chunked, data.data() + 300, 0);
    sha256_update(&chunked, data.data() + 300, 700);
    // The output is appended to, never cleared.
    ByteBuf b;
    b.append("x=");
    sha256_finish_hex(&chunked, &b);
    EXPECT_EQ(std::string(b.view()), "x=" + whole);

    // A record can be initialised again for a new message.
    sha256_init(&chunked);
    ByteBuf c;
    sha256_finish_hex(&chunked, &c);
    EXPECT_EQ(std::string(c.view()), hex(""));
    sha256_free(&chunked);
}

TEST(Sha256, DecimalFeeding) {
    struct Case {
        u64 value;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {7, "7"}, {1000, "1000"},
                          {18446744073709551615u, "18446744073709551615"}};
    for (const Case& c : cases) {
        Sha256 s;
        sha256_update_decimal(&s, c.value);
        // The total counts bytes fed, so 1000 adds 4 and the largest u64 adds 20. Zero must still
        // feed one digit.
        EXPECT_EQ(s.total, std::string(c.text).size());
        ByteBuf out;
        sha256_finish_hex(&s, &out);
        EXPECT_EQ(std::string(out.view()), hex(c.text)) << c.value;
    }
}

TEST(Sha256, WordHelpers) {
    EXPECT_EQ(sha256_rotr(1, 2), 0x40000000u);
    // Bit 31 moves down to bit 6 and bit 0 wraps round to bit 7, which gives 0x40 + 0x80 = 0xC0.
    EXPECT_EQ(sha256_rotr(0x80000001u, 25), 0x000000C0u);
    ByteBuf out;
    // Each word takes eight lower-case digits, leading zeros included, and is appended to what is
    // there.
    sha256_append_hex32(&out, 0);
    sha256_append_hex32(&out, 0xDEADBEEFu);
    sha256_append_hex32(&out, 0x0000000Au);
    EXPECT_EQ(std::string(out.view()), "00000000deadbeef0000000a");
}

}  // namespace
