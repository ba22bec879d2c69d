// Whole modules: text, lexer, parser and checker, compared through the
// canonical dump of the typed bodies, the constants and the statics.
#include <vector>
#include "sema_harness.h"

namespace tesk::testing {
namespace {

// One table row: text is a complete module, errors the exact number of errors the checker must
// count, and name only labels a failure. The dump is compared as a whole string, so spacing and
// newlines in it matter.
struct ModuleCase {
    const char* name;
    const char* text;
    u64 errors;
    const char* dump;  // bodies, then constants, then statics
};

// Builds a new harness for each row, so symbols, types and errors of one module cannot leak into
// the next.
void run(const ModuleCase& k) {
    CheckHarness c;
    // Must come before the printers below, since it creates the Sema they read.
    u64 errors = c.check_module(k.text);
    EXPECT_EQ(errors, k.errors) << k.name;
    // Runs even when the error count differs, and also for modules that are expected to fail, so
    // it pins down which types the checker leaves behind after an error. The three parts join
    // without separators because every printed line ends in a newline.
    EXPECT_EQ(c.bodies() + c.constants() + c.statics(), k.dump) << k.name;
}

// Literals take their type from context: in x + 1 the 1 becomes u8, while the f32 y assigned to an
// f64 variable is marked as widened. Constant arithmetic wraps to the declared type, so 200 + 100
// = 300 becomes 300 - 256 = 44, and 4294967301 = 2^32 + 5 is stored in a u32 as 05 00 00 00. In
// the last case the two errors are the bool given to a u8 and the unknown name; the addition and
// the return that use the resulting <error> type add no more.
TEST(SemaModule, CoreLanguage) {
    const ModuleCase cases[] = {
        {"integers and floats",
         "fn f(x: u8, y: f32) -> f64 {\n"
         "  let a = x + 1\n"
         "  var d: f64 = y\n"
         "  d = d * 2.0\n"
         "  return d\n"
         "}\n",
         0,
         "fn f\n"
         "  let a = (+ x:u8 1:u8):u8\n"
         "  var d = y:f32^\n"
         "  assign d:f64 (* d:f64 float:f64):f64\n"
         "  return d:f64\n"},
        {"pointers arrays structs",
         "struct P { x: i32, y: i32 }\n"
         "fn g(p: *mut P, a: [u8; 4]) -> i32 {\n"
         "  let q = &a\n"
         "  (*p).x = 3\n"
         "  if a[0] == 1 { return (*p).y }\n"
         "  return P { x: 1, y: 2 }.x\n"
         "}\n",
         0,
         "fn g\n"
         "  let q = (& a:[u8; 4]):*mut [u8; 4]\n"
         "  assign (. x (* p:*mut P):P):i32 3:i32\n"
         "  if (== ([] a:[u8; 4] 0:usize):u8 1:u8):bool\n"
         "    return (. y (* p:*mut P):P):i32\n"
         "  return (. x (struct P 1:i32 2:i32):P):i32\n"},
        {"loops",
         "fn h(n: usize) -> usize {\n"
         "  var s: usize = 0\n"
         "  for i in 0 .. n { s += i }\n"
         "  while s > 10 { s -= 1 }\n"
         "  return s\n"
         "}\n",
         0,
         "fn h\n"
         "  var s = 0:usize\n"
         "  for i 0:usize n:usize\n"
         "    += s:usize i:usize\n"
         "  while (> s:usize 10:usize):bool\n"
         "    -= s:usize 1:usize\n"
         "  return s:usize\n"},
        {"constants and statics",
         "const A: u8 = 200 + 100\n"
         "const T: str = \"hi\"\n"
         "static mut COUNT: u32 = 4294967301\n"
         "static TABLE: [u8; 3] = \"abc\"\n",
         0,
         "const A: u8 = 44\n"
         "const T: str = \"hi\"\n"
         "static COUNT: u32 mut size=4 align=4 05 00 00 00\n"
         "static TABLE: [u8; 3] size=3 align=1 61 62 63\n"},
        {"errors are counted and absorbed",
         "fn k() -> i32 {\n"
         "  let a: u8 = true\n"
         "  let b = nope + 1\n"
         "  return b\n"
         "}\n",
         2,
         "fn k\n"
         "  let a = true:bool\n"
         "  let b = (+ nope:<error> 1:i32):<error>\n"
         "  return b:<error>\n"},
    };
    for (const ModuleCase& k : cases) run(k);
}

// These constructs appear in the dump as calls. A match prints only as __match#0, without its
// arms, so their bodies are covered by the error count alone. Enum and error variants print as
// calls to their qualified names, with or without arguments. try and catch take the IoError!u8
// operand and have type u8, and the catch fallback 0 is typed u8 to match. Returning 7 or an
// IoError from read keeps the operand's own type, with no mark for the conversion to the union.
TEST(SemaModule, FeatureConstructs) {
    const ModuleCase cases[] = {
        {"enum match",
         "enum Shape { Dot, Square(u32) }\n"
         "fn area(s: Shape) -> u32 {\n"
         "  var r: u32 = 0\n"
         "  match s {\n"
         "    Shape::Dot => { r = 0 }\n"
         "    Shape::Square(w) => { r = w * w }\n"
         "  }\n"
         "  return r\n"
         "}\n"
         "fn main() -> i32 {\n"
         "  let a = area(Shape::Square(3))\n"
         "  return 0\n"
         "}\n",
         0,
         "fn area\n"
         "  var r = 0:u32\n"
         "  expr (call __match#0):()\n"
         "  return r:u32\n"
         "fn main\n"
         "  let a = (call area (call Shape::Square 3:u32):Shape):u32\n"
         "  return 0:i32\n"},
        {"error union",
         "error IoError { Closed }\n"
         "fn read(ok: bool) -> IoError!u8 {\n"
         "  if ok { return 7 }\n"
         "  return IoError::Closed\n"
         "}\n"
         "fn use_it() -> IoError!u8 {\n"
         "  let v = try read(true)\n"
         "  let w = read(false) catch |e| 0\n"
         "  return v + w\n"
         "}\n",
         0,
         "fn read\n"
         "  if ok:bool\n"
         "    return 7:u8\n"
         "  return (call IoError::Closed):IoError\n"
         "fn use_it\n"
         "  let v = (call __try# (call read true:bool):IoError!u8):u8\n"
         "  let w = (call __catch# (call read false:bool):IoError!u8 0:u8):u8\n"
         "  return (+ v:u8 w:u8):u8\n"},
    };
    for (const ModuleCase& k : cases) run(k);
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

// Allocation can fail, so gc Node { ... } has type AllocError!*mut gc Node, and the modules
// declare AllocError themselves. Assigning a Leaf to a Gc[Node] is accepted and leaves l with its
// own type and no widening mark. In the refusals each of the five lets costs one error. The two
// bad literals still keep their allocation type, and the value for the unknown field z falls back
// to i64 where a known field gives i32. The unrelated cast and weak(5) become <error>, while b
// keeps its class type.
TEST(SemaModule, GcClasses) {
    const ModuleCase cases[] = {
        {"allocation, fields, casts and weak references",
         "error AllocError { OutOfMemory }\n"
         "gc class Node { v: i32 }\n"
         "gc class Leaf extends Node { next: Gc[Leaf] }\n"
         "fn f(n: Gc[Node], l: Gc[Leaf]) -> i32 {\n"
         "  let a = gc Node { v: 1 }\n"
         "  let b: Gc[Node] = l\n"
         "  let c = n.as?[Leaf]\n"
         "  let w = weak(l)\n"
         "  let s = strong(w)\n"
         "  return n.v + l.v\n"
         "}\n",
         0,
         "fn f\n"
         "  let a = (call gc Node (struct gc Node 1:i32):AllocError!*mut gc Node):AllocError!*mut gc Node\n"
         "  let b = l:*mut gc Leaf\n"
         "  let c = (call __gc#as:Leaf n:*mut gc Node):*mut gc Leaf\n"
         "  let w = (call weak l:*mut gc Leaf):GcWeak[Leaf]\n"
         "  let s = (call strong w:GcWeak[Leaf]):*mut gc Leaf\n"
         "  return (+ (. v n:*mut gc Node):i32 (. v l:*mut gc Leaf):i32):i32\n"},
        {"refusals",
         "error AllocError { OutOfMemory }\n"
         "gc class A { x: i32, y: i32 }\n"
         "gc class B { }\n"
         "fn f(a: Gc[A], b: Gc[B]) {\n"
         "  let p = gc A { x: 1, x: 2 }\n"   // duplicate (count still matches)
         "  let q = gc A { x: 1, z: 2 }\n"   // no field z, count matches
         "  let r = a.as?[B]\n"              // unrelated classes
         "  let s = weak(5)\n"
         "  let t: Gc[A] = b\n"
         "}\n",
         5,
         "fn f\n"
         "  let p = (call gc A (struct gc A 1:i32 2:i32):AllocError!*mut gc A):AllocError!*mut gc A\n"
         "  let q = (call gc A (struct gc A 1:i32 2:i64):AllocError!*mut gc A):AllocError!*mut gc A\n"
         "  let r = (call __gc#as:B a:*mut gc A):<error>\n"
         "  let s = (call weak 5:i32):<error>\n"
         "  let t = b:*mut gc B\n"},
    };
    for (const ModuleCase& k : cases) run(k);
}

// Checks the field layout that the class table records for references. The single expected error
// comes from Bad, whose str field is refused; C must still be laid out correctly in the same
// module.
TEST(SemaModule, GcClassLayout) {
    CheckHarness c;
    EXPECT_EQ(c.check_module("gc class N { }\n"
                             "gc class C extends N { a: u8, b: Gc[N], c: u32, w: GcWeak[N] }\n"
                             "gc class Bad { s: str }\n"),
              1u);
    // The lookup goes through h.gc, which check() attaches to the checker because attach_features
    // is true by default.
    u32 cls = gc_find_class(&c.h.gc, c.sym("C"));
    // N adds no fields, so a is at 0, b is aligned up to 8, c follows at 16, and w is aligned from
    // 20 up to 24. A weak reference takes 16 bytes, which gives 24 + 16 = 40.
    EXPECT_EQ(gc_class_size(&c.h.gc, cls), 40u);
    EXPECT_EQ(gc_class_parent_id(&c.h.gc, cls), 1u);
    // Strong and weak references are kept in separate lists, so b is the only entry here and w is
    // found only in the weak list below.
    EXPECT_EQ(gc_class_ptr_count(&c.h.gc, cls), 1u);
    EXPECT_EQ(gc_class_ptr_offset(&c.h.gc, cls, 0), 8u);
    EXPECT_EQ(gc_class_weak_count(&c.h.gc, cls), 1u);
    EXPECT_EQ(gc_class_weak_offset(&c.h.gc, cls, 0), 24u);
}

// Arrays list one entry per element, function values count as references,
// and a class whose lists would pass 65536 entries is refused.
TEST(SemaModule, GcClassReferenceLists) {
    CheckHarness c;
    // Big has exactly 65536 entries and is accepted. Huge adds one weak reference to the same
    // array, reaching 65537, and is the one expected error, so the limit applies to strong and
    // weak entries together.
    EXPECT_EQ(c.check_module("gc class N { }\n"
                             "gc class A { n: u64, f: fn(u64) -> u64, kids: [[Gc[N]; 2]; 2], ws: [GcWeak[N]; 2],"
                             " raw: [u64; 3], fs: [fn() -> u64; 2] }\n"
                             "gc class Big { kids: [Gc[N]; 65536] }\n"
                             "gc class Huge { kids: [Gc[N]; 65536], w: GcWeak[N] }\n"),
              1u);
    u32 cls = gc_find_class(&c.h.gc, c.sym("A"));
    // Collecting the offsets into vectors lets one comparison check their number, order and
    // values.
    std::vector<u64> strong, weak;
    for (u32 k = 0; k < gc_class_ptr_count(&c.h.gc, cls); ++k) strong.push_back(gc_class_ptr_offset(&c.h.gc, cls, k));
    for (u32 k = 0; k < gc_class_weak_count(&c.h.gc, cls); ++k) weak.push_back(gc_class_weak_offset(&c.h.gc, cls, k));
    // n fills 0 to 8, so f is at 8 and the four nested kids are at 16, 24, 32 and 40. The two weak
    // references take 48 to 80, and raw takes 80 to 104 without adding entries, which puts fs at
    // 104 and 112.
    EXPECT_EQ(strong, (std::vector<u64>{8, 16, 24, 32, 40, 104, 112}));
    EXPECT_EQ(weak, (std::vector<u64>{48, 64}));
    // The full count has to survive at the limit: 65536 does not fit in 16 bits and would read
    // back as 0 from a field that narrow.
    EXPECT_EQ(gc_class_ptr_count(&c.h.gc, gc_find_class(&c.h.gc, c.sym("Big"))), 65536u);
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

// Only error counts are checked here, so the dumps stay empty. A method that mentions Self does
// not prevent the cast to dyn Shape; calling it through the dyn value is what fails. In the
// refusals, two bad impls, two casts and two calls add up to 6. In the last case the two extra
// impls of Get for A, the invalid impl for B and its repeat give 4, and the casts of b and c to
// dyn Get bring it to 6. The casts of a must still succeed, so a repeated impl does not disturb
// the first one.
TEST(SemaModule, Interfaces) {
    const ModuleCase cases[] = {
        {"dyn cast and call",
         "struct Circle { r: f64 }\n"
         "interface Shape { fn area(*self) -> f64; fn grow(*mut self, by: f64); fn same(*self) -> Self; }\n"
         "impl Shape for Circle {\n"
         "  fn area(*self) -> f64 { return (*self).r }\n"
         "  fn grow(*mut self, by: f64) { }\n"
         "  fn same(*self) -> Circle { return *self }\n"
         "}\n"
         "fn f(c: *Circle) -> f64 {\n"
         "  let d = c as dyn Shape\n"
         "  d.grow(2.0)\n"
         "  return d.area()\n"
         "}\n",
         0, ""},
        {"refusals",
         "struct Circle { r: f64 }\n"
         "struct Square { s: f64 }\n"
         "interface Shape { fn area(*self) -> f64; fn same(*self) -> Self; }\n"
         "impl Shape for Circle {\n"
         "  fn area(self) -> f64 { return self.r }\n"  // by value: one error
         "  fn same(*self) -> Circle { return *self }\n"
         "}\n"
         "impl Shape for Missing { }\n"                  // one error
         "fn f(c: *Circle, s: *Square, d: dyn Shape, p: *dyn Shape) {\n"
         "  let a = c as dyn Shape\n"                    // the impl is invalid
         "  let b = s as dyn Shape\n"                    // no impl
         "  let e = d.same()\n"                          // mentions Self
         "  let g = d.none()\n"                          // no such method
         "}\n",
         6, ""},
        {"repeated impls",
         "struct A { v: i64 }\n"
         "struct B { v: i64 }\n"
         "struct C { v: i64 }\n"
         "interface Get { fn get(*self) -> i64; }\n"
         "interface Put { fn put(*self) -> i64; }\n"
         "impl Get for A { fn get(*self) -> i64 { return 1 } }\n"
         "impl Put for A { fn put(*self) -> i64 { return 2 } }\n"
         "impl Get for A { }\n"                         // repeated: one error
         "impl Get for A { }\n"                         // one more
         "impl Get for B { fn get(self) -> i64 { return 3 } }\n"  // invalid: one error
         "impl Get for B { }\n"                         // repeated: one error
         "impl Put for C { fn put(*self) -> i64 { return 4 } }\n"
         "fn f(a: *A, b: *B, c: *C) {\n"
         "  let x = a as dyn Get\n"
         "  let y = a as dyn Put\n"
         "  let z = b as dyn Get\n"                     // the impl is invalid
         "  let w = c as dyn Get\n"                     // C implements Put only
         "  let v = c as dyn Put\n"
         "}\n",
         6, ""},
    };
    // Does not go through run(), which would compare the printed bodies with the empty dump and
    // fail.
    for (const ModuleCase& k : cases) {
        CheckHarness c;
        EXPECT_EQ(c.check_module(k.text), k.errors) << k.name;
    }
}

}  // namespace
}  // namespace tesk::testing
