// Test support for code generation: building small TIR modules, generating
// their text, and assembling, linking and running the programs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/codegen.h"
#include "driver/output.h"
#include "front/ast/ast.h"
#include "features/gc.h"
#include "features/iface.h"
#include "support/files.h"
#include "tir/tir.h"

namespace cgtest {

using namespace tesk;

// A module under construction together with the records code generation reads.
class Prog {
public:
    Prog() { tir_module_new(&m); }
    ~Prog() { tir_module_free(&m); }
    Prog(const Prog&) = delete;
    Prog& operator=(const Prog&) = delete;

    // Ids come from this Prog's own interner, the one generate() hands to the code generator, so
    // an id from another Prog must not be used here.
    SymbolId sym(std::string_view s) { return intern_or_die(&in, s); }

    // Starts a function; its parameters are values 0 .. n-1.
    u32 fn(std::string_view name, u32 ret, std::initializer_list<u32> params = {}) {
        // All functions share one list of parameter types, so the start index has to be read
        // before the pushes. With 2 types already listed, a function with 3 parameters gets first
        // = 2 and owns entries 2 to 4.
        u32 first = tir_param_type_count(&m);
        for (u32 t : params) m.param_types.push(t);
        cur = tir_add_function(&m, sym(name), ret, first, static_cast<u32>(params.size()));
        // Emission starts in block 0 of the new function; block() and at() are needed only for
        // code with branches.
        blk = 0;
        return cur;
    }
    u32 block() { return tir_add_block(&m, cur); }
    // Moves only the insertion point. The function stays cur, so b must be a block of that
    // function.
    void at(u32 b) { blk = b; }

    // Returns the id of the new value, which later calls take as an operand. The two trailing
    // zeros mean an empty operand run.
    u32 op(u32 opcode, u32 type, u32 a = 0, u32 b = 0, u32 c = 0, u64 imm = 0) {
        return tir_emit(&m, cur, blk, opcode, type, a, b, c, imm, 0, 0);
    }
    void op_void(u32 opcode, u32 type, u32 a = 0, u32 b = 0, u32 c = 0, u64 imm = 0) {
        tir_emit_void(&m, cur, blk, opcode, type, a, b, c, imm, 0, 0);
    }
    // An instruction with an operand run.
    u32 op_run(u32 opcode, u32 type, u32 a, u32 b, u64 imm, const std::vector<u32>& run,
               bool has_result, u32 count = kNoId) {
        // Operands of all instructions lie in one module-wide list, and an instruction records
        // only start and count. The start must be taken before the pushes: with 4 operands listed,
        // a run of 3 gets start 4 and fills entries 4 to 6.
        u32 start = tir_operand_count(&m);
        for (u32 e : run) tir_push_operand(&m, e);
        // kNoId stands for "the whole run"; any other count is recorded as given, even when it
        // differs from the number of operands pushed.
        u32 n = count == kNoId ? static_cast<u32>(run.size()) : count;
        // An instruction without a result has no value id, so the caller gets kNoId, which must
        // not be used as an operand.
        if (!has_result) {
            tir_emit_void(&m, cur, blk, opcode, type, a, b, 0, imm, start, n);
            return kNoId;
        }
        return tir_emit(&m, cur, blk, opcode, type, a, b, 0, imm, start, n);
    }

    u32 k(u32 type, u64 bits) { return op(kOpConst, type, 0, 0, 0, bits); }
    // The cast sign-extends to 64 bits whatever the type is: -1 as kTirI16 is passed as sixteen
    // hex F digits, not as 0xFFFF.
    u32 ki(u32 type, i64 v) { return k(type, static_cast<u64>(v)); }
    u32 bin(u32 type, u32 code, u32 a, u32 b) { return op(kOpBinop, type, a, b, code); }
    // The result type is kTirBool, so the type of the compared operands has to travel separately,
    // in the immediate.
    u32 cmp(u32 operand_type, u32 code, u32 a, u32 b) {
        return op(kOpCmp, kTirBool, a, b, code, operand_type);
    }
    // The instruction's type is the target; the source type goes in the third operand.
    u32 cast(u32 from, u32 to, u32 v) { return op(kOpCast, to, v, 0, from); }
    u32 slot(u64 size, u64 align) { return tir_add_alloca(&m, cur, size, align); }
    u32 load(u32 type, u32 addr) { return op(kOpLoad, type, addr); }
    void store(u32 type, u32 addr, u32 v) { op_void(kOpStore, type, addr, v); }
    // The callee is referred to by its name's symbol, not by the index fn() returned. A kTirVoid
    // call yields kNoId.
    u32 call(std::string_view callee, u32 ret, const std::vector<u32>& args) {
        return op_run(kOpCall, ret, sym(callee), 0, 0, args, ret != kTirVoid);
    }
    // The first argument is the system call number, the rest are its arguments in order.
    u32 syscall(const std::vector<u32>& args, bool result = true) {
        return op_run(kOpSyscall, kTirI64, 0, 0, 0, args, result);
    }
    // Writes the 8 bytes of v's slot to standard output.
    void out(u32 v) {
        // A slot belongs to the function it was added to, so the buffer is reused only while cur
        // is unchanged. out_fn starts as kNoId, which makes the first call allocate even if the
        // first function has index 0.
        if (out_fn != cur) {
            out_buf = slot(8, 8);
            out_fn = cur;
        }
        // Stored as 64 bits even when v is narrower, so tests also see how the value was extended:
        // an i8 of -128 is expected as the word 0xFFFFFFFFFFFFFF80.
        store(kTirI64, out_buf, v);
        // The same constant serves twice: 1 is the number of write on x86-64 Linux and also the
        // descriptor of standard output.
        u32 one = ki(kTirI64, 1);
        syscall({one, one, out_buf, ki(kTirI64, 8)}, false);
    }
    // exit(status) of this thread.
    void exit_with(u32 v) { syscall({ki(kTirI64, 60), v}, false); }
    void ret(u32 v = kNoId) { tir_set_terminator(&m, cur, blk, kTermRet, v, 0, 0); }
    void br(u32 target) { tir_set_terminator(&m, cur, blk, kTermBr, target, 0, 0); }
    void brcond(u32 c, u32 t, u32 f) { tir_set_terminator(&m, cur, blk, kTermBrCond, c, t, f); }

    Interner in;
    TirModule m;
    // These records reach code generation only when the matching attach flag in GenOptions is set;
    // filling them alone has no effect.
    AstStore ast;
    GcInfo gc;
    Iface iface;
    u32 cur = 0;
    u32 blk = 0;
    u32 out_fn = kNoId;
    u32 out_buf = kNoId;
};

// The 8-byte words a program wrote with Prog::out.
inline std::vector<u64> words(const std::string& out) {
    // The division drops an incomplete last word: 20 bytes of output give 2 words.
    std::vector<u64> w(out.size() / 8);
    // The words are little-endian, so the bytes are folded in from the highest offset down: 01 02
    // followed by six zero bytes gives 0x0201.
    for (size_t i = 0; i < w.size(); ++i)
        for (int b = 7; b >= 0; --b) w[i] = (w[i] << 8) | static_cast<u8>(out[i * 8 + b]);
    return w;
}

inline u64 f64_bits(double d) {
    u64 b;
    __builtin_memcpy(&b, &d, 8);
    return b;
}

// The 32-bit pattern is zero-extended: 1.0f gives 0x3F800000.
inline u64 f32_bits(float f) {
    u32 b;
    __builtin_memcpy(&b, &f, 4);
    return b;
}

struct GenOptions {
    bool kernel = false;
    // On by default because a panic handler is registered in the AST store; without it generate()
    // would not pass the handler on.
    bool attach_ast = true;
    bool attach_gc = false;
    bool attach_iface = false;
    const CgStatics* statics = nullptr;
};

// The whole text; `failed` tells whether generation stopped.
inline std::string generate(Prog* p, const GenOptions& o, bool* failed = nullptr) {
    // All inputs are set before cg_generate runs, and the failure flag and the text are read
    // before cg_free.
    CodeGen cg;
    cg_new(&cg, &p->m, &p->in);
    cg_set_gc(&cg, o.attach_gc ? &p->gc : nullptr);
    cg_set_iface(&cg, o.attach_iface ? &p->iface : nullptr);
    cg_set_kernel_profile(&cg, o.kernel ? 1 : 0);
    cg_set_ast(&cg, o.attach_ast ? &p->ast : nullptr);
    cg_set_statics(&cg, o.statics);
    cg_generate(&cg);
    if (failed != nullptr) *failed = cg_failed(&cg);
    // Copies the text out, since the view must not be used once cg is freed.
    std::string text(cg_output(&cg)->view());
    cg_free(&cg);
    return text;
}

// Uses the default options and drops the failure flag, so a stopped generation shows only in the
// text or in the later build.
inline std::string generate(Prog* p) { return generate(p, GenOptions{}); }

// The directory lasts as long as the object, so whatever a test needs from it must be read into
// strings first, as run_built does.
class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the X characters in place, so this must be a writable array, and the
        // path is copied before the array goes out of scope.
        char tmpl[] = "/tmp/tesk-codegen-XXXXXX";
        const char* made = mkdtemp(tmpl);
        path_ = made != nullptr ? made : "/tmp";
    }
    ~TempDir() {
        std::string cmd = "rm -rf '";
        cmd += path_;
        cmd += '\'';
        std::system(cmd.c_str());
    }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

inline std::string slurp(const std::string& path) {
    ByteBuf b;
    // A file that can't be read gives the same result as an empty one.
    if (!read_file(path.c_str(), &b)) return "";
    return std::string(b.view());
}

inline void spit(const std::string& path, std::string_view text) {
    write_file(path.c_str(), text.data(), text.size());
}

struct RunResult {
    int build = -1;  // emit_output's status, or the shell status of the link
    // Stays -1 when the build fails, so a test expecting a real exit status fails then too.
    int status = -1;
    std::string out;
    std::string err;
};

inline int shell(const std::string& cmd) {
    int raw = std::system(cmd.c_str());
    // Exit statuses lie in 0 to 255, so -1 can't be mistaken for one. It covers both a shell that
    // couldn't be started and one that didn't exit normally.
    if (raw == -1 || !WIFEXITED(raw)) return -1;
    return WEXITSTATUS(raw);
}

// The path in single quotes, for a shell command.
inline std::string quoted(const std::string& path) {
    // Nothing inside is escaped, so the path must not contain a single quote itself.
    std::string q(1, '\'');
    q += path;
    q += '\'';
    return q;
}

inline void run_built(const TempDir& dir, const std::string& exe, RunResult* r) {
    std::string cmd = "cd ";
    // file("") is the directory itself. The program starts there with an empty environment, so its
    // result doesn't depend on the variables of the test run.
    cmd += quoted(dir.file("")) + " && env -i " + quoted(exe) + " >" + quoted(dir.file("out")) +
           " 2>" + quoted(dir.file("err"));
    r->status = shell(cmd);
    r->out = slurp(dir.file("out"));
    r->err = slurp(dir.file("err"));
}

// Assembles and links the text through the driver's output step and runs it.
inline RunResult build_and_run(std::string_view text) {
    TempDir dir;
    RunResult r;
    std::string exe = dir.file("prog");
    r.build = emit_output(text, true, exe, false);
    if (r.build != 0) return r;
    run_built(dir, exe, &r);
    return r;
}

// Links the generated text with C code compiled by gcc (and optional extra
// assembly, e.g. an entry point for a kernel-profile object) and runs it.
inline RunResult build_and_run_with_c(std::string_view text, std::string_view c_source,
                                      std::string_view extra_asm = {}) {
    TempDir dir;
    RunResult r;
    spit(dir.file("prog.s"), text);
    spit(dir.file("peer.c"), c_source);
    std::string cmd = "/usr/bin/as ";
    cmd += quoted(dir.file("prog.s")) + " -o " + quoted(dir.file("prog.o"));
    // The C part is linked without the C library, so it is compiled freestanding and without the
    // stack protector, which would refer to library symbols.
    cmd += " && gcc -c -O2 -fno-pic -fno-stack-protector -ffreestanding ";
    cmd += quoted(dir.file("peer.c")) + " -o " + quoted(dir.file("peer.o"));
    // Objects are collected apart from the command because the optional third one must be
    // assembled before the linker runs but named on the linker's line.
    std::string objs = quoted(dir.file("prog.o"));
    objs += " " + quoted(dir.file("peer.o"));
    if (!extra_asm.empty()) {
        spit(dir.file("extra.s"), extra_asm);
        cmd += " && /usr/bin/as ";
        cmd += quoted(dir.file("extra.s")) + " -o " + quoted(dir.file("extra.o"));
        objs += " " + quoted(dir.file("extra.o"));
    }
    // ld is called directly, so no C startup code is added: _start has to come from the generated
    // text, the C source or extra_asm. The && chain stops at the first failing step, whose status
    // becomes r.build.
    cmd += " && /usr/bin/ld -static " + objs + " -o " + quoted(dir.file("prog"));
    cmd += " 2>" + quoted(dir.file("build.log"));
    r.build = shell(cmd);
    // On a failed build err carries the build log instead of the program's standard error.
    if (r.build != 0) {
        r.err = slurp(dir.file("build.log"));
        return r;
    }
    run_built(dir, dir.file("prog"), &r);
    return r;
}

// Lines of the text between the first line equal to `from` and the next
// line equal to `to` (both excluded); empty when `from` is missing.
inline std::string between(const std::string& text, std::string_view from, std::string_view to) {
    // Newlines on both sides make the search match whole lines: "foo:" is not found inside "foo:
    // bar".
    std::string f(1, '\n');
    f.append(from);
    f.push_back('\n');
    std::string t(1, '\n');
    t.append(to);
    t.push_back('\n');
    size_t a = text.find(f);
    if (a == std::string::npos) return "";
    a += f.size();
    // Starts one character back because the newline that ends the `from` line may also be the one
    // in front of the `to` line. For adjacent lines b is then a - 1 and the result is empty.
    size_t b = text.find(t, a - 1);
    // Without a closing line the rest of the text is returned.
    if (b == std::string::npos) return text.substr(a);
    // The + 1 keeps the newline of the last line: in "x\nA\nc\nB\n" from A to B, a is 4 and b is
    // 5, which gives "c\n".
    return text.substr(a, b + 1 - a);
}

}  // namespace cgtest
