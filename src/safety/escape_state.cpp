// Origins, locals, paths, places, marks and deltas of the escape analysis.
#include "safety/escape_internal.h"
#include "sema/types/table_util.h"

#include <algorithm>

namespace tesk {
namespace {

bool path_is_prefix(const VecU32* pool, u32 pre_start, u32 pre_len, u32 start, u32 len) {
    if (pre_len > len) return false;
    for (u32 i = 0; i < pre_len; ++i) {
        if (pool->get(static_cast<u64>(pre_start) + i) != pool->get(static_cast<u64>(start) + i)) return false;
    }
    return true;
}

EscapeOrigin row_origin(const EscapePlaces* p, u64 row) {
    return EscapeOrigin{p->mask.get(row), p->local.get(row), p->decl_pos.get(row), p->addr_pos.get(row)};
}

void set_row_origin(EscapePlaces* p, u64 row, const EscapeOrigin& o) {
    p->mask.set(row, o.mask);
    p->local.set(row, o.local);
    p->decl_pos.set(row, o.decl_pos);
    p->addr_pos.set(row, o.addr_pos);
}

void push_row(EscapePlaces* p, u32 start, u32 len, const EscapeOrigin& o) {
    p->path_start.push(start);
    p->path_len.push(len);
    p->mask.push(o.mask);
    p->local.push(o.local);
    p->decl_pos.push(o.decl_pos);
    p->addr_pos.push(o.addr_pos);
}

void clear_rows(EscapePlaces* p) {
    p->path_start.clear();
    p->path_len.clear();
    p->mask.clear();
    p->local.clear();
    p->decl_pos.clear();
    p->addr_pos.clear();
}

bool same_path(const VecU32* pool, u32 a_start, u32 a_len, u32 b_start, u32 b_len) {
    return a_len == b_len && path_is_prefix(pool, a_start, a_len, b_start, b_len);
}

// ---- the place index ---------------------------------------------------------------

// Empties a hash table; one left with many buckets by a large function is
// replaced, so that emptying it stays cheap for the small ones after it.
void reset_map(std::unordered_map<u64, u32>* m) {
    if (m->bucket_count() <= 64) {
        m->clear();
        return;
    }
    std::unordered_map<u64, u32> empty;
    m->swap(empty);
}

void index_clear(EscapeCheck* c) {
    c->place_roots.clear();
    c->root_head.clear();
    c->root_tail.clear();
    c->place_next.clear();
    c->place_prev.clear();
    c->place_dead.clear();
    c->dead_rows = 0;
    reset_map(&c->row_by_hash);
    c->hash_next.clear();
    reset_map(&c->rows_below);
}

// The hash of a path one element longer than the path of hash h.
u64 hash_step(u64 h, u32 element) {
    h = (h ^ (static_cast<u64>(element) + 1)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

u64 path_hash(const VecU32* pool, u32 start, u32 len) {
    u64 h = 0;
    for (u32 i = 0; i < len; ++i) h = hash_step(h, pool->get(static_cast<u64>(start) + i));
    return h;
}

// Counts row `row` (of path start, len) under every strict prefix of its path, by d (1 or -1).
void count_below(EscapeCheck* c, u32 start, u32 len, int d) {
    u64 h = 0;
    for (u32 i = 0; i + 1 < len; ++i) {
        h = hash_step(h, c->pool.get(static_cast<u64>(start) + i));
        u32& n = c->rows_below[h];
        n = d > 0 ? n + 1 : n - 1;
        if (n == 0) c->rows_below.erase(h);
    }
}

bool has_rows_below(const EscapeCheck* c, u64 hash) { return c->rows_below.count(hash) != 0; }

// The live row whose path is the path (start, len) of hash h, or kNoId.
u32 exact_row(const EscapeCheck* c, u64 h, u32 start, u32 len) {
    auto it = c->row_by_hash.find(h);
    if (it == c->row_by_hash.end()) return kNoId;
    const EscapePlaces* p = &c->places;
    for (u32 row = it->second; row != kNoId; row = c->hash_next.get(row)) {
        if (same_path(&c->pool, p->path_start.get(row), p->path_len.get(row), start, len)) return row;
    }
    return kNoId;
}

// ---- the undo log ------------------------------------------------------------------

enum LogKind : u8 { kLogAdd = 0, kLogDrop = 1, kLogOrigin = 2 };

void log_change(EscapeCheck* c, u8 kind, u32 row, const EscapeOrigin& old) {
    if (c->marks_held == 0) return;
    push_or_die(&c->log_kind, kind);
    push_or_die(&c->log_row, row);
    push_or_die(&c->log_mask, old.mask);
    push_or_die(&c->log_local, old.local);
    push_or_die(&c->log_decl_pos, old.decl_pos);
    push_or_die(&c->log_addr_pos, old.addr_pos);
}

void log_truncate(EscapeCheck* c, u64 n) {
    c->log_kind.truncate(n);
    c->log_row.truncate(n);
    c->log_mask.truncate(n);
    c->log_local.truncate(n);
    c->log_decl_pos.truncate(n);
    c->log_addr_pos.truncate(n);
}

EscapeOrigin logged_origin(const EscapeCheck* c, u64 i) {
    return EscapeOrigin{c->log_mask.get(i), c->log_local.get(i), c->log_decl_pos.get(i), c->log_addr_pos.get(i)};
}

// Where no row extends the path, the places that overlap it are the rows of
// its prefixes: joins them in table order into *r. False (and *r untouched)
// for a path with more such rows than the buffer holds.
bool read_prefixes(const EscapeCheck* c, u32 start, u32 len, EscapeOrigin* r) {
    u32 found[16];
    u32 n = 0;
    u64 h = 0;
    for (u32 k = 1; k <= len; ++k) {
        h = hash_step(h, c->pool.get(static_cast<u64>(start) + k - 1));
        u32 row = exact_row(c, h, start, k);
        if (row == kNoId) continue;
        if (n == 16) return false;
        found[n++] = row;
    }
    std::sort(found, found + n);
    for (u32 i = 0; i < n; ++i) *r = escape_origin_union(*r, row_origin(&c->places, found[i]));
    return true;
}

// The root slot of the path that starts at `start`, or kNoId.
u32 root_slot(const EscapeCheck* c, u32 start) { return c->place_roots.find(c->pool.get(start)); }

void link_hash(EscapeCheck* c, u32 row) {
    u32 start = c->places.path_start.get(row), len = c->places.path_len.get(row);
    auto [head, fresh] = c->row_by_hash.try_emplace(path_hash(&c->pool, start, len), row);
    c->hash_next.set(row, fresh ? kNoId : head->second);
    head->second = row;
    count_below(c, start, len, 1);
}

void unlink_hash(EscapeCheck* c, u32 row) {
    u32 start = c->places.path_start.get(row), len = c->places.path_len.get(row);
    auto it = c->row_by_hash.find(path_hash(&c->pool, start, len));
    if (it->second == row) {
        if (c->hash_next.get(row) == kNoId)
            c->row_by_hash.erase(it);
        else
            it->second = c->hash_next.get(row);
    } else {
        u32 at = it->second;
        while (c->hash_next.get(at) != row) at = c->hash_next.get(at);
        c->hash_next.set(at, c->hash_next.get(row));
    }
    count_below(c, start, len, -1);
}

// Appends row `row` of the places (the last one) to its root's chain and the hashes.
void link_row(EscapeCheck* c, u32 row) {
    u32 root = c->pool.get(c->places.path_start.get(row));
    u32 slot = c->place_roots.find(root);
    u32 prev = kNoId;
    if (slot == kNoId) {
        push_or_die(&c->place_roots, root);
        push_or_die(&c->root_head, row);
        push_or_die(&c->root_tail, row);
    } else if (c->root_head.get(slot) == kNoId) {
        c->root_head.set(slot, row);
        c->root_tail.set(slot, row);
    } else {
        prev = c->root_tail.get(slot);
        c->place_next.set(prev, row);
        c->root_tail.set(slot, row);
    }
    push_or_die(&c->place_next, kNoId);
    push_or_die(&c->place_prev, prev);
    push_or_die(&c->place_dead, u8{0});
    push_or_die(&c->hash_next, kNoId);
    link_hash(c, row);
}

// Takes the row out of its root's chain; the row keeps its neighbours, so
// that putting it back, before any other change is undone, restores the chain.
void unlink_chain(EscapeCheck* c, u32 slot, u32 row) {
    u32 prev = c->place_prev.get(row), next = c->place_next.get(row);
    if (prev == kNoId)
        c->root_head.set(slot, next);
    else
        c->place_next.set(prev, next);
    if (next == kNoId)
        c->root_tail.set(slot, prev);
    else
        c->place_prev.set(next, prev);
}

void relink_chain(EscapeCheck* c, u32 slot, u32 row) {
    u32 prev = c->place_prev.get(row), next = c->place_next.get(row);
    if (prev == kNoId)
        c->root_head.set(slot, row);
    else
        c->place_next.set(prev, row);
    if (next == kNoId)
        c->root_tail.set(slot, row);
    else
        c->place_prev.set(next, row);
}

// Takes row `row` out of its root's chain (slot) and the hashes; it stays in
// the table, marked, until the next compaction.
void unlink_row(EscapeCheck* c, u32 slot, u32 row) {
    log_change(c, kLogDrop, row, EscapeOrigin{});
    unlink_chain(c, slot, row);
    unlink_hash(c, row);
    c->place_dead.set(row, 1);
    c->dead_rows += 1;
}

void add_row(EscapeCheck* c, u32 start, u32 len, const EscapeOrigin& o) {
    u32 row = ck_cast<u32>(c->places.path_start.len());
    push_row(&c->places, start, len, o);
    link_row(c, row);
    log_change(c, kLogAdd, row, EscapeOrigin{});
}

void set_origin_logged(EscapeCheck* c, u32 row, const EscapeOrigin& o) {
    log_change(c, kLogOrigin, row, row_origin(&c->places, row));
    set_row_origin(&c->places, row, o);
}

void truncate_rows(EscapePlaces* p, u64 n) {
    p->path_start.truncate(n);
    p->path_len.truncate(n);
    p->mask.truncate(n);
    p->local.truncate(n);
    p->decl_pos.truncate(n);
    p->addr_pos.truncate(n);
}

// Undoes log entry i (the newest).
void undo_entry(EscapeCheck* c, u64 i) {
    u32 row = c->log_row.get(i);
    u32 slot = root_slot(c, c->places.path_start.get(row));
    switch (c->log_kind.get(i)) {
        case kLogAdd: {
            // The row is the table's last and the tail of its chain.
            unlink_chain(c, slot, row);
            unlink_hash(c, row);
            truncate_rows(&c->places, row);
            c->place_next.truncate(row);
            c->place_prev.truncate(row);
            c->place_dead.truncate(row);
            c->hash_next.truncate(row);
            break;
        }
        case kLogDrop:
            relink_chain(c, slot, row);
            link_hash(c, row);
            c->place_dead.set(row, 0);
            c->dead_rows -= 1;
            break;
        default:
            set_row_origin(&c->places, row, logged_origin(c, i));
            break;
    }
}

// Fills c->touched with the rows of the mark's table that the log changed
// since the mark, ascending, each once; per row the low half is the place
// in the log of its first change.
void touched_since(EscapeCheck* c, const EscapeMark& m) {
    std::vector<u64>& t = c->touched;
    t.clear();
    for (u64 i = m.log_len; i < c->log_kind.len(); ++i) {
        u32 row = c->log_row.get(i);
        if (row >= m.rows || c->log_kind.get(i) == kLogAdd) continue;
        t.push_back(static_cast<u64>(row) << 32 | ck_cast<u32>(i));
    }
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end(), [](u64 a, u64 b) { return a >> 32 == b >> 32; }), t.end());
}

// The origin that row `row` held at the mark; e is its entry of c->touched.
EscapeOrigin origin_at_mark(const EscapeCheck* c, u64 e) {
    u64 i = e & 0xffffffffu;
    u32 row = static_cast<u32>(e >> 32);
    return c->log_kind.get(i) == kLogOrigin ? logged_origin(c, i) : row_origin(&c->places, row);
}

// Rebuilds the chains over every row of the places.
void index_rows(EscapeCheck* c) {
    index_clear(c);
    for (u64 r = 0; r < c->places.path_start.len(); ++r) link_row(c, ck_cast<u32>(r));
}

// Drops the removed rows from the table, keeping the order of the rest, once
// they outnumber the live ones: each compaction costs the rows that the
// writes since the one before removed.
void compact_rows(EscapeCheck* c) {
    EscapePlaces* p = &c->places;
    u64 rows = p->path_start.len();
    if (c->marks_held > 0 || c->dead_rows < 64 || c->dead_rows * 2 < rows) return;
    u64 kept = 0;
    for (u64 r = 0; r < rows; ++r) {
        if (c->place_dead.get(r) != 0) continue;
        p->path_start.set(kept, p->path_start.get(r));
        p->path_len.set(kept, p->path_len.get(r));
        set_row_origin(p, kept, row_origin(p, r));
        kept += 1;
    }
    truncate_rows(p, kept);
    index_rows(c);
}

bool build_path(EscapeCheck* c, u32 e) {
    if (e == kNoId || c->depth >= kEscapeMaxWalkDepth) return false;
    const AstStore* ast = esc_ast(c);
    u32 kind = ast_expr_kind(ast, e);
    if (kind == expr_kind::kName) {
        if (!escape_is_local(c, ast_expr_a(ast, e))) return false;
        c->scratch.push(ast_expr_a(ast, e));
        return true;
    }
    if (kind != expr_kind::kField && kind != expr_kind::kIndex) return false;
    u32 base = ast_expr_a(ast, e);
    if (esc_has_pointer_type(c, base)) return false;
    c->depth += 1;
    bool ok = build_path(c, base);
    c->depth -= 1;
    if (!ok) return false;
    c->scratch.push(kind == expr_kind::kField ? ast_expr_b(ast, e) : kNoId);
    return true;
}

}  // namespace

bool esc_has_pointer_type(const EscapeCheck* c, u32 expr) {
    const Sema* s = c->sema;
    return tt_is_pointer(sema_types(s), sema_node_type(s, expr));
}

std::string_view esc_text(const EscapeCheck* c, SymbolId name) {
    return name == kNoId ? std::string_view{} : c->interner->text(name);
}

// ---- origins -----------------------------------------------------------------

EscapeOrigin escape_origin_empty() { return EscapeOrigin{}; }

bool escape_origin_is_empty(const EscapeOrigin& o) { return o.mask == 0 && o.local == kNoId; }

EscapeOrigin escape_origin_param(u32 i) {
    EscapeOrigin o;
    if (i < 64) o.mask = u64{1} << i;
    return o;
}

EscapeOrigin escape_origin_union(const EscapeOrigin& a, const EscapeOrigin& b) {
    EscapeOrigin r = a.local != kNoId ? a : b;
    r.mask = a.mask | b.mask;
    return r;
}

// ---- locals --------------------------------------------------------------------

bool escape_is_local(const EscapeCheck* c, SymbolId name) { return c->local_names.find(name) != kNoId; }

u64 escape_local_decl_pos(const EscapeCheck* c, SymbolId name) {
    u32 i = c->local_names.find(name);
    return i == kNoId ? 0 : c->local_pos.get(i);
}

void escape_declare_local(EscapeCheck* c, SymbolId name, u64 pos) {
    if (escape_is_local(c, name)) return;
    if (c->local_names.push(name)) c->local_pos.push(pos);
}

static void declare_stmt(EscapeCheck* c, u32 st) {
    if (st == kNoId || c->depth >= kEscapeMaxWalkDepth) return;
    const AstStore* ast = esc_ast(c);
    c->depth += 1;
    switch (ast_stmt_kind(ast, st)) {
        case stmt_kind::kLet:
        case stmt_kind::kVar:
            escape_declare_local(c, ast_stmt_a(ast, st), ast_stmt_pos(ast, st));
            break;
        case stmt_kind::kIf: {
            u32 last = st;
            for (u32 arm = st; arm != kNoId; arm = ast_else_if(ast, arm)) {
                escape_declare_block(c, ast_stmt_b(ast, arm));
                last = arm;
            }
            declare_stmt(c, ast_stmt_c(ast, last));
            break;
        }
        case stmt_kind::kWhile:
            escape_declare_block(c, ast_stmt_b(ast, st));
            break;
        case stmt_kind::kFor:
            escape_declare_local(c, ast_stmt_a(ast, st), ast_stmt_pos(ast, st));
            escape_declare_block(c, ast_stmt_d(ast, st));
            break;
        case stmt_kind::kBlockStmt:
            escape_declare_block(c, ast_stmt_a(ast, st));
            break;
        case stmt_kind::kDefer:
        case stmt_kind::kErrdefer:
            declare_stmt(c, ast_stmt_a(ast, st));
            break;
        default:
            break;
    }
    c->depth -= 1;
}

void escape_declare_block(EscapeCheck* c, u32 block) {
    const AstStore* ast = esc_ast(c);
    u32 first = ast_block_first(ast, block), count = ast_block_count(ast, block);
    for (u32 i = 0; i < count; ++i)
        declare_stmt(c, ast_stmt_list_get(ast, ck_cast<u32>(static_cast<u64>(first) + i)));
}

// ---- paths -----------------------------------------------------------------------

bool escape_path_of(EscapeCheck* c, u32 expr) {
    c->scratch.clear();
    return build_path(c, expr);
}

u32 escape_path_commit(EscapeCheck* c) {
    u32 start = ck_cast<u32>(c->pool.len());
    for (u64 i = 0; i < c->scratch.len(); ++i) c->pool.push(c->scratch.get(i));
    return start;
}

u32 escape_path_extend(EscapeCheck* c, u32 start, u32 len, u32 element) {
    u32 fresh = ck_cast<u32>(c->pool.len());
    for (u32 i = 0; i < len; ++i) c->pool.push(c->pool.get(static_cast<u64>(start) + i));
    c->pool.push(element);
    return fresh;
}

// ---- places ----------------------------------------------------------------------

void escape_places_reset(EscapeCheck* c) {
    clear_rows(&c->places);
    index_clear(c);
    log_truncate(c, 0);
    c->marks_held = 0;
}

// The origin of every place that overlaps the path (a prefix of it, or one
// it is a prefix of), joined in table order.
EscapeOrigin escape_place_read(const EscapeCheck* c, u32 start, u32 len) {
    const EscapePlaces* p = &c->places;
    EscapeOrigin r;
    u32 slot = root_slot(c, start);
    if (slot == kNoId) return r;
    if (!has_rows_below(c, path_hash(&c->pool, start, len)) && read_prefixes(c, start, len, &r)) return r;
    for (u32 row = c->root_head.get(slot); row != kNoId; row = c->place_next.get(row)) {
        u32 rs = p->path_start.get(row), rl = p->path_len.get(row);
        if (path_is_prefix(&c->pool, rs, rl, start, len) || path_is_prefix(&c->pool, start, len, rs, rl))
            r = escape_origin_union(r, row_origin(p, row));
    }
    return r;
}

// Removes every place the path is a prefix of, then (for an origin) adds the path.
void escape_place_write(EscapeCheck* c, u32 start, u32 len, const EscapeOrigin& o) {
    EscapePlaces* p = &c->places;
    u32 slot = root_slot(c, start);
    if (slot != kNoId) {
        u64 h = path_hash(&c->pool, start, len);
        if (!has_rows_below(c, h)) {
            u32 row = exact_row(c, h, start, len);
            if (row != kNoId) unlink_row(c, slot, row);
        } else {
            for (u32 row = c->root_head.get(slot); row != kNoId;) {
                u32 next = c->place_next.get(row);
                if (path_is_prefix(&c->pool, start, len, p->path_start.get(row), p->path_len.get(row)))
                    unlink_row(c, slot, row);
                row = next;
            }
        }
    }
    if (!escape_origin_is_empty(o)) {
        u32 copy = ck_cast<u32>(c->pool.len());
        for (u32 i = 0; i < len; ++i) c->pool.push(c->pool.get(static_cast<u64>(start) + i));
        add_row(c, copy, len, o);
    }
    compact_rows(c);
}

void escape_bind(EscapeCheck* c, u32 start, u32 len, u32 e) {
    const AstStore* ast = esc_ast(c);
    if (e != kNoId && c->depth >= kEscapeMaxWalkDepth) return;
    u32 kind = e == kNoId ? expr_kind::kInt : ast_expr_kind(ast, e);
    u32 b = ast_expr_b(ast, e), n = ast_expr_c(ast, e);
    c->depth += 1;
    switch (kind) {
        case expr_kind::kStructLit:
            escape_place_write(c, start, len, escape_origin_empty());
            for (u32 j = 0; j < n; ++j) {
                u64 at = ck_mul(static_cast<u64>(j), u64{2});
                u32 field = esc_list_entry(ast, b, at);
                u32 value = esc_list_entry(ast, b, ck_add(at, u64{1}));
                escape_bind(c, escape_path_extend(c, start, len, field), ck_add(len, 1u), value);
            }
            break;
        case expr_kind::kArrayLit: {
            escape_place_write(c, start, len, escape_origin_empty());
            EscapeOrigin all;
            for (u32 j = 0; j < n; ++j) all = escape_origin_union(all, escape_origin_of(c, esc_list_entry(ast, b, j)));
            escape_place_write(c, escape_path_extend(c, start, len, kNoId), ck_add(len, 1u), all);
            break;
        }
        case expr_kind::kRepeat: {
            escape_place_write(c, start, len, escape_origin_empty());
            EscapeOrigin v = escape_origin_of(c, ast_expr_a(ast, e));
            escape_place_write(c, escape_path_extend(c, start, len, kNoId), ck_add(len, 1u), v);
            break;
        }
        case expr_kind::kText:
            escape_bind(c, start, len, ast_expr_a(ast, e));
            break;
        default:
            escape_place_write(c, start, len, e == kNoId ? escape_origin_empty() : escape_origin_of(c, e));
            break;
    }
    c->depth -= 1;
}

// ---- marks and deltas -----------------------------------------------------------------

EscapeMark escape_mark(EscapeCheck* c) {
    c->marks_held += 1;
    return EscapeMark{c->log_kind.len(), ck_cast<u32>(c->places.path_start.len())};
}

void escape_drop_mark(EscapeCheck* c) {
    c->marks_held -= 1;
    if (c->marks_held == 0) log_truncate(c, 0);
}

void escape_undo_to(EscapeCheck* c, const EscapeMark& m) {
    for (u64 i = c->log_kind.len(); i > m.log_len; --i) undo_entry(c, i - 1);
    log_truncate(c, m.log_len);
}

void escape_delta(EscapeCheck* c, const EscapeMark& m, EscapeDelta* out) {
    const EscapePlaces* p = &c->places;
    out->row.clear();
    out->dead.clear();
    clear_rows(&out->changed);
    clear_rows(&out->added);
    touched_since(c, m);
    for (u64 e : c->touched) {
        u32 row = static_cast<u32>(e >> 32);
        push_or_die(&out->row, row);
        push_or_die(&out->dead, c->place_dead.get(row));
        push_row(&out->changed, p->path_start.get(row), p->path_len.get(row), row_origin(p, row));
    }
    for (u64 r = m.rows; r < p->path_start.len(); ++r) {
        if (c->place_dead.get(r) == 0) push_row(&out->added, p->path_start.get(r), p->path_len.get(r), row_origin(p, r));
    }
}

// Rows of the merged state that the places at hand hold as they are (the
// mark's rows that neither it nor they changed) would join into themselves
// and change nothing: the merge takes the rest, in the state's order.
void escape_merge(EscapeCheck* c, const EscapeMark& m, const EscapeDelta* d) {
    const EscapePlaces* p = &c->places;
    EscapePlaces* in = &c->joining;
    clear_rows(in);
    touched_since(c, m);
    u64 k = 0, j = 0, nd = d == nullptr ? 0 : d->row.len();
    while (k < c->touched.size() || j < nd) {
        u32 here = k < c->touched.size() ? static_cast<u32>(c->touched[k] >> 32) : kNoId;
        u32 there = j < nd ? d->row.get(j) : kNoId;
        if (there != kNoId && there <= here) {
            if (d->dead.get(j) == 0)
                push_row(in, d->changed.path_start.get(j), d->changed.path_len.get(j), row_origin(&d->changed, j));
            j += 1;
            if (there == here) k += 1;
            continue;
        }
        push_row(in, p->path_start.get(here), p->path_len.get(here), origin_at_mark(c, c->touched[k]));
        k += 1;
    }
    if (d != nullptr) {
        for (u64 r = 0; r < d->added.path_start.len(); ++r)
            push_row(in, d->added.path_start.get(r), d->added.path_len.get(r), row_origin(&d->added, r));
    }
    for (u64 s = 0; s < in->path_start.len(); ++s) {
        u32 ss = in->path_start.get(s), sl = in->path_len.get(s);
        u32 row = exact_row(c, path_hash(&c->pool, ss, sl), ss, sl);
        if (row != kNoId)
            set_origin_logged(c, row, escape_origin_union(row_origin(p, row), row_origin(in, s)));
        else
            add_row(c, ss, sl, row_origin(in, s));
    }
}

}  // namespace tesk
