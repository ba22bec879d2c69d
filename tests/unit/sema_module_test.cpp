// Whole modules: text, lexer, parser and checker, compared through the
// canonical dump of the typed bodies, the constants and the statics.
#include "sema_harness.h"

namespace tesk::testing {
namespace {

struct ModuleCase {
    const char* name;
    const char* text;
    u64 errors;
    const char* dump;  // bodies, then constants, then statics
};

void run(const ModuleCase& k) {
    CheckHarness c;
    u64 errors = c.check_module(k.text);
    EXPECT_EQ(errors, k.errors) << k.name;
    EXPECT_EQ(c.bodies() + c.constants() + c.statics(), k.dump) << k.name;
}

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
