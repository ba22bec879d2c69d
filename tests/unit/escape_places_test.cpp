// The place table of the escape analysis against a plain model of it: rows
// of (path, origin) in write order, where a write drops the rows the path is
// a prefix of and appends its own, a read joins the overlapping rows in
// order, and a branch copies the whole table and merges copies back in. The
// table's marks, undo log and deltas, and its hashed lookups, must give the
// same rows in the same order and the same reads, over random nests of
// writes, reads, `if` chains (with and without else) and loops.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "safety/escape.h"

namespace tesk {
namespace {

using Path = std::vector<u32>;

struct Row {
    Path path;
    EscapeOrigin o;
};

using Model = std::vector<Row>;

bool is_prefix(const Path& pre, const Path& p) {
    return pre.size() <= p.size() && std::equal(pre.begin(), pre.end(), p.begin());
}

void model_write(Model* m, const Path& p, const EscapeOrigin& o) {
    Model kept;
    for (const Row& r : *m)
        if (!is_prefix(p, r.path)) kept.push_back(r);
    if (!escape_origin_is_empty(o)) kept.push_back(Row{p, o});
    *m = kept;
}

EscapeOrigin model_read(const Model& m, const Path& p) {
    EscapeOrigin r;
    for (const Row& row : m)
        if (is_prefix(row.path, p) || is_prefix(p, row.path)) r = escape_origin_union(r, row.o);
    return r;
}

void model_merge(Model* m, const Model& other) {
    for (const Row& s : other) {
        bool found = false;
        for (Row& r : *m) {
            if (r.path != s.path) continue;
            r.o = escape_origin_union(r.o, s.o);
            found = true;
            break;
        }
        if (!found) m->push_back(s);
    }
}

std::string origin_text(const EscapeOrigin& o) {
    return std::to_string(o.mask) + "/" + std::to_string(o.local) + "/" + std::to_string(o.decl_pos) + "/" +
           std::to_string(o.addr_pos);
}

std::string path_text(const Path& p) {
    std::string s;
    for (u32 e : p) s += std::to_string(e) + ".";
    return s;
}

std::string model_text(const Model& m) {
    std::string s;
    for (const Row& r : m) s += path_text(r.path) + "=" + origin_text(r.o) + " ";
    return s;
}

std::string table_text(const EscapeCheck* c) {
    std::string s;
    const EscapePlaces* p = &c->places;
    for (u64 r = 0; r < p->path_start.len(); ++r) {
        if (c->place_dead.get(r) != 0) continue;
        Path path;
        for (u32 i = 0; i < p->path_len.get(r); ++i) path.push_back(c->pool.get(p->path_start.get(r) + i));
        EscapeOrigin o{p->mask.get(r), p->local.get(r), p->decl_pos.get(r), p->addr_pos.get(r)};
        s += path_text(path) + "=" + origin_text(o) + " ";
    }
    return s;
}

// Drives the table and the model with the same random statements.
class Walk {
public:
    explicit Walk(u32 seed) : rng_(seed) {
        escape_places_reset(&c_);
        c_.pool.clear();
    }
    ~Walk() { escape_check_free(&c_); }

    void block(u32 depth) {
        u32 n = pick(5);
        for (u32 i = 0; i < n && !::testing::Test::HasFailure(); ++i) stmt(depth);
    }

private:
    u32 pick(u32 n) { return static_cast<u32>(rng_() % n); }

    Path any_path() {
        // Few roots and fields, so that paths overlap often; kNoId is an index.
        Path p{1 + pick(3)};
        u32 len = pick(4);
        static constexpr u32 kElements[] = {10, 11, 12, kNoId};
        for (u32 i = 0; i < len; ++i) p.push_back(kElements[pick(4)]);
        return p;
    }

    EscapeOrigin any_origin() {
        switch (pick(4)) {
            case 0:
                return EscapeOrigin{};
            case 1:
                return escape_origin_param(pick(3));
            default: {
                u32 local = 1 + pick(3);
                return EscapeOrigin{pick(2) == 0 ? 0u : 1u, local, local * 10, 100 + pick(50)};
            }
        }
    }

    u32 commit(const Path& p) {
        u32 start = static_cast<u32>(c_.pool.len());
        for (u32 e : p) c_.pool.push(e);
        return start;
    }

    void write() {
        Path p = any_path();
        EscapeOrigin o = any_origin();
        escape_place_write(&c_, commit(p), static_cast<u32>(p.size()), o);
        model_write(&model_, p, o);
    }

    void read() {
        Path p = any_path();
        EXPECT_EQ(origin_text(escape_place_read(&c_, commit(p), static_cast<u32>(p.size()))),
                  origin_text(model_read(model_, p)))
            << path_text(p) << " in " << model_text(model_);
    }

    // The statements of a condition: none or one write.
    void condition() {
        if (pick(3) == 0) write();
    }

    void branch(u32 depth) {
        condition();
        EscapeMark first = escape_mark(&c_);
        Model before = model_;
        block(depth + 1);
        EscapeDelta arms;
        escape_delta(&c_, first, &arms);
        Model model_arms = model_;
        escape_undo_to(&c_, first);
        model_ = before;
        u32 more = pick(3);
        for (u32 k = 0; k < more; ++k) {
            condition();
            EscapeMark here = escape_mark(&c_);
            before = model_;
            block(depth + 1);
            escape_merge(&c_, first, &arms);
            model_merge(&model_, model_arms);
            escape_delta(&c_, first, &arms);
            model_arms = model_;
            escape_undo_to(&c_, here);
            escape_drop_mark(&c_);
            model_ = before;
        }
        if (pick(2) == 0) block(depth + 1);
        escape_merge(&c_, first, &arms);
        model_merge(&model_, model_arms);
        escape_drop_mark(&c_);
    }

    void loop(u32 depth) {
        EscapeMark m = escape_mark(&c_);
        Model before = model_;
        block(depth + 1);
        escape_merge(&c_, m, nullptr);
        model_merge(&model_, before);
        escape_drop_mark(&c_);
    }

    void stmt(u32 depth) {
        u32 kind = depth >= 4 ? pick(2) : pick(4);
        if (kind == 0)
            write();
        else if (kind == 1)
            read();
        else if (kind == 2)
            branch(depth);
        else
            loop(depth);
        EXPECT_EQ(table_text(&c_), model_text(model_));
    }

    std::mt19937 rng_;
    EscapeCheck c_;
    Model model_;
};

TEST(EscapePlaces, BranchesAndLoopsMatchTheCopyingModel) {
    for (u32 seed = 1; seed <= 200 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        Walk w(seed);
        for (int i = 0; i < 3; ++i) w.block(0);
    }
}

}  // namespace
}  // namespace tesk
