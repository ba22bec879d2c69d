// Scratch vectors that a stage lends out in stack order and takes back
// empty, keeping their blocks: a recursive pass that needs a temporary list
// per node (a block's statements, a call's arguments) borrows one here
// instead of mapping and unmapping a fresh vector every time.
//
// The pool holds one vector per nesting level reached so far; a lease takes
// the next free one, cleared, and gives it back when it goes out of scope.
// Leases end in the reverse order of their start, as locals do.
#pragma once

#include <memory>
#include <vector>

#include "support/rt.h"

namespace tesk {

template <typename V>
class ScratchPool {
public:
    ScratchPool() = default;
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;

    V* take() {
        if (top_ == items_.size()) items_.push_back(std::make_unique<V>());
        V* v = items_[top_++].get();
        v->clear();
        return v;
    }

    void give(const V* v) {
        if (top_ == 0 || items_[top_ - 1].get() != v) panic("scratch vector returned out of order", top_, 0);
        --top_;
        items_[top_]->clear();
    }

    // Releases every vector's block; only while no lease is open.
    void release() {
        if (top_ == 0) items_.clear();
    }

private:
    std::vector<std::unique_ptr<V>> items_;
    size_t top_ = 0;
};

template <typename V>
class Scratch {
public:
    explicit Scratch(ScratchPool<V>* pool) : pool_(pool), v_(pool->take()) {}
    ~Scratch() { pool_->give(v_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    V* vec() const { return v_; }
    V* operator->() const { return v_; }
    V& operator*() const { return *v_; }

private:
    ScratchPool<V>* pool_;
    V* v_;
};

}  // namespace tesk
