// Scratch directory trees for tests that read and write files: a tree under
// /tmp removed with everything in it, and a scope run in another directory.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace tesk::testing {

// A scratch directory tree under /tmp (its real path), removed with
// everything in it.
class TempTree {
public:
    TempTree() {
        char tmpl[] = "/tmp/tesk-test-XXXXXX";
        char* made = ::mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        char real[4096];
        EXPECT_NE(::realpath(tmpl, real), nullptr);
        root_ = real;
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    void write(const std::string& rel, const std::string& content) const {
        std::filesystem::path p(path(rel));
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::ofstream f(p, std::ios::binary);
        f.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    void mkdir(const std::string& rel) const {
        std::error_code ec;
        std::filesystem::create_directories(path(rel), ec);
    }
    // Replaces every "{T}" by the tree's root.
    std::string expand(std::string s) const {
        for (size_t at = s.find("{T}"); at != std::string::npos; at = s.find("{T}", at))
            s.replace(at, 3, root_);
        return s;
    }

    std::string read(const std::string& rel) const {
        std::ifstream f(path(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void copy_from(const std::string& dir) const {
        std::error_code ec;
        std::filesystem::copy(dir, root_, std::filesystem::copy_options::recursive, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

private:
    std::string root_;
};

// Runs a scope in another working directory.
class InDir {
public:
    explicit InDir(const std::string& dir) : saved_(::open(".", O_RDONLY | O_DIRECTORY)) {
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~InDir() {
        EXPECT_EQ(::fchdir(saved_), 0);
        ::close(saved_);
    }
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;

private:
    int saved_;
};

}  // namespace tesk::testing
