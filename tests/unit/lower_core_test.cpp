// Lowering of whole core-language modules: text through the lexer, parser
// and checker, then lowering, compared in the TIR text form.
#include "lower_harness.h"

namespace tesk::testing {
namespace {

// Each program is compared as a whole text, so value and block numbers matter as much as the
// instructions. Parameters take the first numbers, and later values are numbered in the order
// lowering creates them. Stack slots are printed at the head of bb0 but keep the number from their
// creation: in "casts" the slot %11 stands above %9 and %10. Code after a return goes into a fresh
// block, which is why a non-void function that returns at its end still shows a last block
// returning zero.
TEST(LowerCore, Programs) {
    // The flag after the name switches the overflow and bounds checks: a + b becomes
    // checked_add.i32 with its panic text, or plain add.i32. Even with checks on, +=, ++ and the
    // range loop's own step use plain add. Panic positions name the left operand, so a + b reports
    // column 38, where a stands. Aggregates up to 16 bytes travel in one or two eight-byte values:
    // a 12-byte struct arrives as two i64 and gets a 16-byte slot. A 24-byte result is written
    // through a hidden first pointer, which is also returned.
    const LowerCase cases[] = {
        {"add checked", true,
         "fn f(a: i32, b: i32) -> i32 { return a + b }\n",
         false, 0,
         "fn @f(%0: i32, %1: i32) -> i32 {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=4 align=4\n"
         "  %3 = alloca.ptr size=4 align=4\n"
         "  store.i32 %0, %2\n"
         "  store.i32 %1, %3\n"
         "  %4 = load.i32 %2\n"
         "  %5 = load.i32 %3\n"
         "  %6 = checked_add.i32 %4, %5 \"panic: integer overflow in 'i32 + i32' at t.te:1:38\"\n"
         "  ret %6\n"
         "bb1:\n"
         "  %7 = const.i32 0\n"
         "  ret %7\n"
         "}\n"},
        {"add unchecked", false,
         "fn f(a: i32, b: i32) -> i32 { return a + b }\n",
         false, 0,
         "fn @f(%0: i32, %1: i32) -> i32 {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=4 align=4\n"
         "  %3 = alloca.ptr size=4 align=4\n"
         "  store.i32 %0, %2\n"
         "  store.i32 %1, %3\n"
         "  %4 = load.i32 %2\n"
         "  %5 = load.i32 %3\n"
         "  %6 = add.i32 %4, %5\n"
         "  ret %6\n"
         "bb1:\n"
         "  %7 = const.i32 0\n"
         "  ret %7\n"
         "}\n"},
        {"wrap sat usize", true,
         "fn f(a: usize, b: usize) -> usize { return (a +% b) -| (a * b) }\n",
         false, 0,
         "fn @f(%0: u64, %1: u64) -> u64 {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=8 align=8\n"
         "  %3 = alloca.ptr size=8 align=8\n"
         "  store.u64 %0, %2\n"
         "  store.u64 %1, %3\n"
         "  %4 = load.u64 %2\n"
         "  %5 = load.u64 %3\n"
         "  %6 = add_wrap.u64 %4, %5\n"
         "  %7 = load.u64 %2\n"
         "  %8 = load.u64 %3\n"
         "  %9 = checked_mul.u64 %7, %8 \"panic: integer overflow in 'u64 * u64' at t.te:1:57\"\n"
         "  %10 = sub_sat.u64 %6, %9\n"
         "  ret %10\n"
         "bb1:\n"
         "  %11 = const.u64 0\n"
         "  ret %11\n"
         "}\n"},
        {"divrem u8", true,
         "fn f(a: u8, b: u8) -> u8 { return a % b }\n",
         false, 0,
         "fn @f(%0: u8, %1: u8) -> u8 {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=1 align=1\n"
         "  %3 = alloca.ptr size=1 align=1\n"
         "  store.u8 %0, %2\n"
         "  store.u8 %1, %3\n"
         "  %4 = load.u8 %2\n"
         "  %5 = load.u8 %3\n"
         "  %6 = checked_rem.u8 %4, %5 \"panic: division by zero in 'u8 % u8' at t.te:1:35\" \"panic: integer overflow (u8 MIN % -1) at t.te:1:35\"\n"
         "  ret %6\n"
         "bb1:\n"
         "  %7 = const.u8 0\n"
         "  ret %7\n"
         "}\n"},
        {"casts", true,
         "fn f(a: u32, b: u8, c: i32, d: f64) -> u16 {\n"
         "  let x = a as u16\n"
         "  let y = b as u16\n"
         "  let z = c as u32\n"
         "  let t = c as bool\n"
         "  let w = d as i32\n"
         "  return x\n"
         "}\n",
         false, 0,
         "fn @f(%0: u32, %1: u8, %2: i32, %3: f64) -> u16 {\n"
         "bb0:\n"
         "  %4 = alloca.ptr size=4 align=4\n"
         "  %5 = alloca.ptr size=1 align=1\n"
         "  %6 = alloca.ptr size=4 align=4\n"
         "  %7 = alloca.ptr size=8 align=8\n"
         "  %8 = alloca.ptr size=2 align=2\n"
         "  %11 = alloca.ptr size=2 align=2\n"
         "  %14 = alloca.ptr size=4 align=4\n"
         "  %17 = alloca.ptr size=1 align=1\n"
         "  %21 = alloca.ptr size=4 align=4\n"
         "  store.u32 %0, %4\n"
         "  store.u8 %1, %5\n"
         "  store.i32 %2, %6\n"
         "  store.f64 %3, %7\n"
         "  %9 = load.u32 %4\n"
         "  %10 = checked_cast.u32.u16 %9 \"panic: integer overflow casting 'u32 as u16' at t.te:2:11\"\n"
         "  store.u16 %10, %8\n"
         "  %12 = load.u8 %5\n"
         "  %13 = cast.u8.u16 %12\n"
         "  store.u16 %13, %11\n"
         "  %15 = load.i32 %6\n"
         "  %16 = checked_cast.i32.u32 %15 \"panic: integer overflow casting 'i32 as u32' at t.te:4:11\"\n"
         "  store.u32 %16, %14\n"
         "  %18 = load.i32 %6\n"
         "  %19 = const.i32 0\n"
         "  %20 = cmp.ne.i32 %18, %19\n"
         "  store.bool %20, %17\n"
         "  %22 = load.f64 %7\n"
         "  %23 = cast.f64.i32 %22\n"
         "  store.i32 %23, %21\n"
         "  %24 = load.u16 %8\n"
         "  ret %24\n"
         "bb1:\n"
         "  %25 = const.u16 0\n"
         "  ret %25\n"
         "}\n"},
        {"compound and incdec unchecked", true,
         "fn f(s: u8) -> i32 {\n"
         "  var x: i32 = 2147483647\n"
         "  x += 1\n"
         "  x++\n"
         "  var u: u64 = 1\n"
         "  u <<= s\n"
         "  return x\n"
         "}\n",
         false, 0,
         "fn @f(%0: u8) -> i32 {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=1 align=1\n"
         "  %2 = alloca.ptr size=4 align=4\n"
         "  %10 = alloca.ptr size=8 align=8\n"
         "  store.u8 %0, %1\n"
         "  %3 = const.i32 2147483647\n"
         "  store.i32 %3, %2\n"
         "  %4 = load.i32 %2\n"
         "  %5 = const.i32 1\n"
         "  %6 = add.i32 %4, %5\n"
         "  store.i32 %6, %2\n"
         "  %7 = load.i32 %2\n"
         "  %8 = const.i32 1\n"
         "  %9 = add.i32 %7, %8\n"
         "  store.i32 %9, %2\n"
         "  %11 = const.u64 1\n"
         "  store.u64 %11, %10\n"
         "  %12 = load.u64 %10\n"
         "  %13 = load.u8 %1\n"
         "  %14 = cast.u8.u64 %13\n"
         "  %15 = shl.u64 %12, %14\n"
         "  store.u64 %15, %10\n"
         "  %16 = load.i32 %2\n"
         "  ret %16\n"
         "bb1:\n"
         "  %17 = const.i32 0\n"
         "  ret %17\n"
         "}\n"},
        {"short circuit", true,
         "fn f(a: bool, b: i64) -> bool { return a && b > 2 || !a }\n",
         false, 0,
         "fn @f(%0: bool, %1: i64) -> bool {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=1 align=1\n"
         "  %3 = alloca.ptr size=8 align=8\n"
         "  %4 = alloca.ptr size=1 align=1\n"
         "  %5 = alloca.ptr size=1 align=1\n"
         "  store.bool %0, %2\n"
         "  store.i64 %1, %3\n"
         "  %6 = load.bool %2\n"
         "  store.bool %6, %5\n"
         "  brcond %6, bb1, bb2\n"
         "bb1:\n"
         "  %7 = load.i64 %3\n"
         "  %8 = const.i64 2\n"
         "  %9 = cmp.gt.i64 %7, %8\n"
         "  store.bool %9, %5\n"
         "  br bb2\n"
         "bb2:\n"
         "  %10 = load.bool %5\n"
         "  store.bool %10, %4\n"
         "  brcond %10, bb4, bb3\n"
         "bb3:\n"
         "  %11 = load.bool %2\n"
         "  %12 = not.bool %11\n"
         "  store.bool %12, %4\n"
         "  br bb4\n"
         "bb4:\n"
         "  %13 = load.bool %4\n"
         "  ret %13\n"
         "bb5:\n"
         "  %14 = const.bool 0\n"
         "  ret %14\n"
         "}\n"},
        {"chains of mixed operators, an f32 chain widened inside", true,
         "fn f(a: i32, b: i32, p: bool) -> bool { return a + b * a - b << 1 > a && p || a / b != 3 && !p }\n"
         "fn g(x: f32, y: f64) -> f64 { return x + x * x - x + y }\n",
         false, 0,
         "fn @f(%0: i32, %1: i32, %2: bool) -> bool {\n"
         "bb0:\n"
         "  %3 = alloca.ptr size=4 align=4\n"
         "  %4 = alloca.ptr size=4 align=4\n"
         "  %5 = alloca.ptr size=1 align=1\n"
         "  %6 = alloca.ptr size=1 align=1\n"
         "  %7 = alloca.ptr size=1 align=1\n"
         "  %21 = alloca.ptr size=1 align=1\n"
         "  store.i32 %0, %3\n"
         "  store.i32 %1, %4\n"
         "  store.bool %2, %5\n"
         "  %8 = load.i32 %3\n"
         "  %9 = load.i32 %4\n"
         "  %10 = load.i32 %3\n"
         "  %11 = checked_mul.i32 %9, %10 \"panic: integer overflow in 'i32 * i32' at t.te:1:52\"\n"
         "  %12 = checked_add.i32 %8, %11 \"panic: integer overflow in 'i32 + i32' at t.te:1:48\"\n"
         "  %13 = load.i32 %4\n"
         "  %14 = const.i32 1\n"
         "  %15 = shl.i32 %13, %14\n"
         "  %16 = checked_sub.i32 %12, %15 \"panic: integer overflow in 'i32 - i32' at t.te:1:48\"\n"
         "  %17 = load.i32 %3\n"
         "  %18 = cmp.gt.i32 %16, %17\n"
         "  store.bool %18, %7\n"
         "  brcond %18, bb1, bb2\n"
         "bb1:\n"
         "  %19 = load.bool %5\n"
         "  store.bool %19, %7\n"
         "  br bb2\n"
         "bb2:\n"
         "  %20 = load.bool %7\n"
         "  store.bool %20, %6\n"
         "  brcond %20, bb4, bb3\n"
         "bb3:\n"
         "  %22 = load.i32 %3\n"
         "  %23 = load.i32 %4\n"
         "  %24 = checked_div.i32 %22, %23 \"panic: division by zero in 'i32 / i32' at t.te:1:79\" \"panic: integer overflow (i32 MIN / -1) at t.te:1:79\"\n"
         "  %25 = const.i32 3\n"
         "  %26 = cmp.ne.i32 %24, %25\n"
         "  store.bool %26, %21\n"
         "  brcond %26, bb5, bb6\n"
         "bb4:\n"
         "  %30 = load.bool %6\n"
         "  ret %30\n"
         "bb5:\n"
         "  %27 = load.bool %5\n"
         "  %28 = not.bool %27\n"
         "  store.bool %28, %21\n"
         "  br bb6\n"
         "bb6:\n"
         "  %29 = load.bool %21\n"
         "  store.bool %29, %6\n"
         "  br bb4\n"
         "bb7:\n"
         "  %31 = const.bool 0\n"
         "  ret %31\n"
         "}\n"
         "fn @g(%0: f32, %1: f64) -> f64 {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=4 align=4\n"
         "  %3 = alloca.ptr size=8 align=8\n"
         "  store.f32 %0, %2\n"
         "  store.f64 %1, %3\n"
         "  %4 = load.f32 %2\n"
         "  %5 = load.f32 %2\n"
         "  %6 = load.f32 %2\n"
         "  %7 = mul.f32 %5, %6\n"
         "  %8 = add.f32 %4, %7\n"
         "  %9 = load.f32 %2\n"
         "  %10 = sub.f32 %8, %9\n"
         "  %11 = cast.f32.f64 %10\n"
         "  %12 = load.f64 %3\n"
         "  %13 = add.f64 %11, %12\n"
         "  ret %13\n"
         "bb1:\n"
         "  %14 = const.f64 0\n"
         "  ret %14\n"
         "}\n"},
        {"literals hold values of their type", true,
         "fn f(a: u8) -> i8 {\n"
         "  if a > 300 { return 200 }\n"
         "  return -128\n"
         "}\n",
         false, 0,
         "fn @f(%0: u8) -> i8 {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=1 align=1\n"
         "  store.u8 %0, %1\n"
         "  %2 = load.u8 %1\n"
         "  %3 = const.u8 44\n"
         "  %4 = cmp.gt.u8 %2, %3\n"
         "  brcond %4, bb1, bb2\n"
         "bb1:\n"
         "  %5 = const.i8 -56\n"
         "  ret %5\n"
         "bb2:\n"
         "  br bb3\n"
         "bb3:\n"
         "  %6 = const.i8 -128\n"
         "  %7 = neg.i8 %6\n"
         "  ret %7\n"
         "bb4:\n"
         "  br bb3\n"
         "bb5:\n"
         "  %8 = const.i8 0\n"
         "  ret %8\n"
         "}\n"},
        {"if both branches return", true,
         "fn f(c: bool) -> i32 {\n"
         "  if c { return 1 } else { return 2 }\n"
         "}\n",
         false, 0,
         "fn @f(%0: bool) -> i32 {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=1 align=1\n"
         "  store.bool %0, %1\n"
         "  %2 = load.bool %1\n"
         "  brcond %2, bb1, bb2\n"
         "bb1:\n"
         "  %3 = const.i32 1\n"
         "  ret %3\n"
         "bb2:\n"
         "  %4 = const.i32 2\n"
         "  ret %4\n"
         "bb3:\n"
         "  %5 = const.i32 0\n"
         "  ret %5\n"
         "bb4:\n"
         "  br bb3\n"
         "bb5:\n"
         "  br bb3\n"
         "}\n"},
        {"while with break continue and defer", true,
         "fn g() { }\n"
         "fn h() { }\n"
         "fn f(n: u32) {\n"
         "  var i: u32 = 0\n"
         "  while i < n {\n"
         "    defer g()\n"
         "    if i == 3 { break }\n"
         "    if i == 1 { continue }\n"
         "    i = i + 1\n"
         "  }\n"
         "}\n",
         false, 0,
         "fn @g() -> void {\n"
         "bb0:\n"
         "  ret\n"
         "}\n"
         "fn @h() -> void {\n"
         "bb0:\n"
         "  ret\n"
         "}\n"
         "fn @f(%0: u32) -> void {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=4 align=4\n"
         "  %2 = alloca.ptr size=4 align=4\n"
         "  store.u32 %0, %1\n"
         "  %3 = const.u32 0\n"
         "  store.u32 %3, %2\n"
         "  br bb1\n"
         "bb1:\n"
         "  %4 = load.u32 %2\n"
         "  %5 = load.u32 %1\n"
         "  %6 = cmp.lt.u32 %4, %5\n"
         "  brcond %6, bb2, bb3\n"
         "bb2:\n"
         "  %7 = load.u32 %2\n"
         "  %8 = const.u32 3\n"
         "  %9 = cmp.eq.u32 %7, %8\n"
         "  brcond %9, bb4, bb5\n"
         "bb3:\n"
         "  ret\n"
         "bb4:\n"
         "  call.void @g()\n"
         "  br bb3\n"
         "bb5:\n"
         "  br bb6\n"
         "bb6:\n"
         "  %10 = load.u32 %2\n"
         "  %11 = const.u32 1\n"
         "  %12 = cmp.eq.u32 %10, %11\n"
         "  brcond %12, bb8, bb9\n"
         "bb7:\n"
         "  br bb6\n"
         "bb8:\n"
         "  call.void @g()\n"
         "  br bb1\n"
         "bb9:\n"
         "  br bb10\n"
         "bb10:\n"
         "  %13 = load.u32 %2\n"
         "  %14 = const.u32 1\n"
         "  %15 = checked_add.u32 %13, %14 \"panic: integer overflow in 'u32 + u32' at t.te:9:9\"\n"
         "  store.u32 %15, %2\n"
         "  call.void @g()\n"
         "  br bb1\n"
         "bb11:\n"
         "  br bb10\n"
         "}\n"},
        {"range loop", true,
         "fn g() -> u32 { return 5 }\n"
         "fn f() -> u32 {\n"
         "  var s: u32 = 0\n"
         "  for i in 1 .. g() { s = i }\n"
         "  return s\n"
         "}\n",
         false, 0,
         "fn @g() -> u32 {\n"
         "bb0:\n"
         "  %0 = const.u32 5\n"
         "  ret %0\n"
         "bb1:\n"
         "  %1 = const.u32 0\n"
         "  ret %1\n"
         "}\n"
         "fn @f() -> u32 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=4 align=4\n"
         "  %2 = alloca.ptr size=4 align=4\n"
         "  %4 = alloca.ptr size=4 align=4\n"
         "  %1 = const.u32 0\n"
         "  store.u32 %1, %0\n"
         "  %3 = const.u32 1\n"
         "  store.u32 %3, %2\n"
         "  %5 = call.u32 @g()\n"
         "  store.u32 %5, %4\n"
         "  br bb1\n"
         "bb1:\n"
         "  %6 = load.u32 %2\n"
         "  %7 = load.u32 %4\n"
         "  %8 = cmp.lt.u32 %6, %7\n"
         "  brcond %8, bb2, bb4\n"
         "bb2:\n"
         "  %9 = load.u32 %2\n"
         "  store.u32 %9, %0\n"
         "  br bb3\n"
         "bb3:\n"
         "  %10 = load.u32 %2\n"
         "  %11 = const.u32 1\n"
         "  %12 = add.u32 %10, %11\n"
         "  store.u32 %12, %2\n"
         "  br bb1\n"
         "bb4:\n"
         "  %13 = load.u32 %0\n"
         "  ret %13\n"
         "bb5:\n"
         "  %14 = const.u32 0\n"
         "  ret %14\n"
         "}\n"},
        {"defers newest first, errdefer dropped, return before defer", true,
         "fn a() { }\n"
         "fn b() { }\n"
         "fn c() { }\n"
         "fn f(x: bool) {\n"
         "  defer a()\n"
         "  if x { return }\n"
         "  defer b()\n"
         "  errdefer c()\n"
         "}\n",
         false, 0,
         "fn @a() -> void {\n"
         "bb0:\n"
         "  ret\n"
         "}\n"
         "fn @b() -> void {\n"
         "bb0:\n"
         "  ret\n"
         "}\n"
         "fn @c() -> void {\n"
         "bb0:\n"
         "  ret\n"
         "}\n"
         "fn @f(%0: bool) -> void {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=1 align=1\n"
         "  store.bool %0, %1\n"
         "  %2 = load.bool %1\n"
         "  brcond %2, bb1, bb2\n"
         "bb1:\n"
         "  call.void @a()\n"
         "  ret\n"
         "bb2:\n"
         "  br bb3\n"
         "bb3:\n"
         "  call.void @b()\n"
         "  call.void @a()\n"
         "  ret\n"
         "bb4:\n"
         "  br bb3\n"
         "}\n"},
        {"void function falls off its end", true,
         "fn f(x: i64) {\n"
         "  let y = x\n"
         "}\n",
         false, 0,
         "fn @f(%0: i64) -> void {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=8 align=8\n"
         "  %2 = alloca.ptr size=8 align=8\n"
         "  store.i64 %0, %1\n"
         "  %3 = load.i64 %1\n"
         "  store.i64 %3, %2\n"
         "  ret\n"
         "}\n"},
        {"extern produces no function", true,
         "extern fn ext(a: i32) -> i32;\n"
         "fn f() -> i32 { return ext(1) }\n",
         false, 0,
         "fn @f() -> i32 {\n"
         "bb0:\n"
         "  %0 = const.i32 1\n"
         "  %1 = call.i32 @ext(%0)\n"
         "  ret %1\n"
         "bb1:\n"
         "  %2 = const.i32 0\n"
         "  ret %2\n"
         "}\n"},
        {"syscall operands widened to i64", true,
         "fn f(n: u32) -> i64 { return syscall(60, n) }\n",
         false, 0,
         "fn @f(%0: u32) -> i64 {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=4 align=4\n"
         "  store.u32 %0, %1\n"
         "  %2 = const.i64 60\n"
         "  %3 = load.u32 %1\n"
         "  %4 = cast.u32.i64 %3\n"
         "  %5 = syscall.i64 %2, %4\n"
         "  ret %5\n"
         "bb1:\n"
         "  %6 = const.i64 0\n"
         "  ret %6\n"
         "}\n"},
        {"twelve-byte struct parameter", true,
         "struct T { a: i32, b: i32, c: i32 }\n"
         "fn f(x: i32, t: T) -> i32 { return t.c }\n",
         false, 0,
         "fn @f(%0: i32, %1: i64, %2: i64) -> i32 {\n"
         "bb0:\n"
         "  %3 = alloca.ptr size=4 align=4\n"
         "  %4 = alloca.ptr size=16 align=8\n"
         "  store.i32 %0, %3\n"
         "  store.i64 %1, %4\n"
         "  %5 = const.i64 8\n"
         "  %6 = ptradd.ptr %4, %5\n"
         "  store.i64 %2, %6\n"
         "  %7 = const.i64 8\n"
         "  %8 = ptradd.ptr %4, %7\n"
         "  %9 = load.i32 %8\n"
         "  ret %9\n"
         "bb1:\n"
         "  %10 = const.i32 0\n"
         "  ret %10\n"
         "}\n"},
        {"large result through hidden pointer", true,
         "struct B { a: i64, b: i64, c: i64 }\n"
         "fn f(v: i64) -> B { return B { a: v, b: 2, c: 3 } }\n"
         "fn g() -> i64 { let b = f(1)\n"
         " return b.c }\n",
         false, 0,
         "fn @f(%0: ptr, %1: i64) -> ptr {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=8 align=8\n"
         "  store.i64 %1, %2\n"
         "  %3 = load.i64 %2\n"
         "  store.i64 %3, %0\n"
         "  %4 = const.i64 8\n"
         "  %5 = ptradd.ptr %0, %4\n"
         "  %6 = const.i64 2\n"
         "  store.i64 %6, %5\n"
         "  %7 = const.i64 16\n"
         "  %8 = ptradd.ptr %0, %7\n"
         "  %9 = const.i64 3\n"
         "  store.i64 %9, %8\n"
         "  ret %0\n"
         "bb1:\n"
         "  %10 = const.ptr 0\n"
         "  ret %10\n"
         "}\n"
         "fn @g() -> i64 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=24 align=8\n"
         "  %1 = const.i64 1\n"
         "  %2 = call.ptr @f(%0, %1)\n"
         "  %3 = const.i64 16\n"
         "  %4 = ptradd.ptr %0, %3\n"
         "  %5 = load.i64 %4\n"
         "  ret %5\n"
         "bb1:\n"
         "  %6 = const.i64 0\n"
         "  ret %6\n"
         "}\n"},
        {"two f32 result is one f64", true,
         "struct V { x: f32, y: f32 }\n"
         "fn f() -> V { return V { x: 1.5, y: 2.5 } }\n",
         false, 0,
         "fn @f() -> f64 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=8 align=4\n"
         "  %1 = const.f32 1069547520\n"
         "  store.f32 %1, %0\n"
         "  %2 = const.i64 4\n"
         "  %3 = ptradd.ptr %0, %2\n"
         "  %4 = const.f32 1075838976\n"
         "  store.f32 %4, %3\n"
         "  %5 = load.f64 %0\n"
         "  ret %5\n"
         "bb1:\n"
         "  %6 = const.f64 0\n"
         "  ret %6\n"
         "}\n"},
        {"large parameter lives in the caller's copy", true,
         "struct Q { a: i64, b: i64, c: i64, d: i64 }\n"
         "fn f(q: Q) -> i64 { return q.d }\n"
         "fn g(q: Q) -> i64 { return f(q) }\n",
         false, 0,
         "fn @f(%0: ptr) -> i64 {\n"
         "bb0:\n"
         "  %1 = const.i64 24\n"
         "  %2 = ptradd.ptr %0, %1\n"
         "  %3 = load.i64 %2\n"
         "  ret %3\n"
         "bb1:\n"
         "  %4 = const.i64 0\n"
         "  ret %4\n"
         "}\n"
         "fn @g(%0: ptr) -> i64 {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=32 align=8\n"
         "  copymem %1, %0, size=32\n"
         "  %2 = call.i64 @f(%1)\n"
         "  ret %2\n"
         "bb1:\n"
         "  %3 = const.i64 0\n"
         "  ret %3\n"
         "}\n"},
        {"six-byte result through a temporary", true,
         "struct S6 { a: u16, b: u16, c: u16 }\n"
         "fn f() -> S6 { return S6 { a: 1, b: 2, c: 3 } }\n"
         "fn g() -> u16 { let s = f()\n"
         " return s.b }\n",
         false, 0,
         "fn @f() -> i64 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=6 align=2\n"
         "  %8 = alloca.ptr size=8 align=8\n"
         "  %1 = const.u16 1\n"
         "  store.u16 %1, %0\n"
         "  %2 = const.i64 2\n"
         "  %3 = ptradd.ptr %0, %2\n"
         "  %4 = const.u16 2\n"
         "  store.u16 %4, %3\n"
         "  %5 = const.i64 4\n"
         "  %6 = ptradd.ptr %0, %5\n"
         "  %7 = const.u16 3\n"
         "  store.u16 %7, %6\n"
         "  copymem %8, %0, size=6\n"
         "  %9 = load.i64 %8\n"
         "  ret %9\n"
         "bb1:\n"
         "  %10 = const.i64 0\n"
         "  ret %10\n"
         "}\n"
         "fn @g() -> u16 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=6 align=2\n"
         "  %2 = alloca.ptr size=8 align=8\n"
         "  %1 = call.i64 @f()\n"
         "  store.i64 %1, %2\n"
         "  copymem %0, %2, size=6\n"
         "  %3 = const.i64 2\n"
         "  %4 = ptradd.ptr %0, %3\n"
         "  %5 = load.u16 %4\n"
         "  ret %5\n"
         "bb1:\n"
         "  %6 = const.u16 0\n"
         "  ret %6\n"
         "}\n"},
        {"mixed f64 and i64 argument", true,
         "struct M { d: f64, n: i64 }\n"
         "fn f(m: M) -> i64 { return m.n }\n"
         "fn g() -> i64 { return f(M { d: 1.0, n: 2 }) }\n",
         false, 0,
         "fn @f(%0: f64, %1: i64) -> i64 {\n"
         "bb0:\n"
         "  %2 = alloca.ptr size=16 align=8\n"
         "  store.i64 %0, %2\n"
         "  %3 = const.i64 8\n"
         "  %4 = ptradd.ptr %2, %3\n"
         "  store.i64 %1, %4\n"
         "  %5 = const.i64 8\n"
         "  %6 = ptradd.ptr %2, %5\n"
         "  %7 = load.i64 %6\n"
         "  ret %7\n"
         "bb1:\n"
         "  %8 = const.i64 0\n"
         "  ret %8\n"
         "}\n"
         "fn @g() -> i64 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=16 align=8\n"
         "  %1 = const.f64 4607182418800017408\n"
         "  store.f64 %1, %0\n"
         "  %2 = const.i64 8\n"
         "  %3 = ptradd.ptr %0, %2\n"
         "  %4 = const.i64 2\n"
         "  store.i64 %4, %3\n"
         "  %5 = load.f64 %0\n"
         "  %6 = const.i64 8\n"
         "  %7 = ptradd.ptr %0, %6\n"
         "  %8 = load.i64 %7\n"
         "  %9 = call.i64 @f(%5, %8)\n"
         "  ret %9\n"
         "bb1:\n"
         "  %10 = const.i64 0\n"
         "  ret %10\n"
         "}\n"},
        {"array index checked at the index operand", true,
         "fn f(a: [u8; 16], p: *[u8; 4], i: usize) -> u8 { return a[i] +% (*p)[i] }\n",
         false, 0,
         "fn @f(%0: i64, %1: i64, %2: ptr, %3: u64) -> u8 {\n"
         "bb0:\n"
         "  %4 = alloca.ptr size=16 align=8\n"
         "  %7 = alloca.ptr size=8 align=8\n"
         "  %8 = alloca.ptr size=8 align=8\n"
         "  store.i64 %0, %4\n"
         "  %5 = const.i64 8\n"
         "  %6 = ptradd.ptr %4, %5\n"
         "  store.i64 %1, %6\n"
         "  store.ptr %2, %7\n"
         "  store.u64 %3, %8\n"
         "  %9 = load.u64 %8\n"
         "  %10 = checked_idx.u64 %9, len=16 \"panic: index out of bounds in '[u8; 16]' at t.te:1:59\"\n"
         "  %11 = const.u64 1\n"
         "  %12 = mul.u64 %10, %11\n"
         "  %13 = ptradd.ptr %4, %12\n"
         "  %14 = load.u8 %13\n"
         "  %15 = load.ptr %7\n"
         "  %16 = load.u64 %8\n"
         "  %17 = checked_idx.u64 %16, len=4 \"panic: index out of bounds in '[u8; 4]' at t.te:1:70\"\n"
         "  %18 = const.u64 1\n"
         "  %19 = mul.u64 %17, %18\n"
         "  %20 = ptradd.ptr %15, %19\n"
         "  %21 = load.u8 %20\n"
         "  %22 = add_wrap.u8 %14, %21\n"
         "  ret %22\n"
         "bb1:\n"
         "  %23 = const.u8 0\n"
         "  ret %23\n"
         "}\n"},
        {"array index without checks", false,
         "fn f(a: [u8; 16], i: usize) -> u8 { return a[i] }\n",
         false, 0,
         "fn @f(%0: i64, %1: i64, %2: u64) -> u8 {\n"
         "bb0:\n"
         "  %3 = alloca.ptr size=16 align=8\n"
         "  %6 = alloca.ptr size=8 align=8\n"
         "  store.i64 %0, %3\n"
         "  %4 = const.i64 8\n"
         "  %5 = ptradd.ptr %3, %4\n"
         "  store.i64 %1, %5\n"
         "  store.u64 %2, %6\n"
         "  %7 = load.u64 %6\n"
         "  %8 = const.u64 1\n"
         "  %9 = mul.u64 %7, %8\n"
         "  %10 = ptradd.ptr %3, %9\n"
         "  %11 = load.u8 %10\n"
         "  ret %11\n"
         "bb1:\n"
         "  %12 = const.u8 0\n"
         "  ret %12\n"
         "}\n"},
        {"array repeat of eight and of nine", false,
         "fn f() -> u8 {\n"
         "  let a: [u8; 8] = [7; 8]\n"
         "  let b: [u16; 9] = [1; 9]\n"
         "  return a[0]\n"
         "}\n",
         false, 0,
         "fn @f() -> u8 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=8 align=1\n"
         "  %16 = alloca.ptr size=18 align=2\n"
         "  %18 = alloca.ptr size=8 align=8\n"
         "  %1 = const.u8 7\n"
         "  store.u8 %1, %0\n"
         "  %2 = const.i64 1\n"
         "  %3 = ptradd.ptr %0, %2\n"
         "  store.u8 %1, %3\n"
         "  %4 = const.i64 2\n"
         "  %5 = ptradd.ptr %0, %4\n"
         "  store.u8 %1, %5\n"
         "  %6 = const.i64 3\n"
         "  %7 = ptradd.ptr %0, %6\n"
         "  store.u8 %1, %7\n"
         "  %8 = const.i64 4\n"
         "  %9 = ptradd.ptr %0, %8\n"
         "  store.u8 %1, %9\n"
         "  %10 = const.i64 5\n"
         "  %11 = ptradd.ptr %0, %10\n"
         "  store.u8 %1, %11\n"
         "  %12 = const.i64 6\n"
         "  %13 = ptradd.ptr %0, %12\n"
         "  store.u8 %1, %13\n"
         "  %14 = const.i64 7\n"
         "  %15 = ptradd.ptr %0, %14\n"
         "  store.u8 %1, %15\n"
         "  %17 = const.u16 1\n"
         "  %19 = const.u64 0\n"
         "  store.u64 %19, %18\n"
         "  br bb1\n"
         "bb1:\n"
         "  %20 = load.u64 %18\n"
         "  %21 = const.u64 9\n"
         "  %22 = cmp.lt.u64 %20, %21\n"
         "  brcond %22, bb2, bb3\n"
         "bb2:\n"
         "  %23 = load.u64 %18\n"
         "  %24 = const.u64 2\n"
         "  %25 = mul.u64 %23, %24\n"
         "  %26 = ptradd.ptr %16, %25\n"
         "  store.u16 %17, %26\n"
         "  %27 = const.u64 1\n"
         "  %28 = add.u64 %23, %27\n"
         "  store.u64 %28, %18\n"
         "  br bb1\n"
         "bb3:\n"
         "  %29 = const.u64 0\n"
         "  %30 = const.u64 1\n"
         "  %31 = mul.u64 %29, %30\n"
         "  %32 = ptradd.ptr %0, %31\n"
         "  %33 = load.u8 %32\n"
         "  ret %33\n"
         "bb4:\n"
         "  %34 = const.u8 0\n"
         "  ret %34\n"
         "}\n"},
        {"pointers", true,
         "fn f(p: *mut i32) -> i32 {\n"
         "  *p = 5\n"
         "  let q = &p\n"
         "  return **q\n"
         "}\n",
         false, 0,
         "fn @f(%0: ptr) -> i32 {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=8 align=8\n"
         "  %4 = alloca.ptr size=8 align=8\n"
         "  store.ptr %0, %1\n"
         "  %2 = load.ptr %1\n"
         "  %3 = const.i32 5\n"
         "  store.i32 %3, %2\n"
         "  store.ptr %1, %4\n"
         "  %5 = load.ptr %4\n"
         "  %6 = load.ptr %5\n"
         "  %7 = load.i32 %6\n"
         "  ret %7\n"
         "bb1:\n"
         "  %8 = const.i32 0\n"
         "  ret %8\n"
         "}\n"},
        {"statics", false,
         "static mut N: u64 = 1\n"
         "static T: [u8; 3] = \"abc\"\n"
         "fn f() -> u8 {\n"
         "  N = N +% 1\n"
         "  return T[1]\n"
         "}\n",
         false, 0,
         "fn @f() -> u8 {\n"
         "bb0:\n"
         "  %0 = globaladdr.ptr @N\n"
         "  %1 = globaladdr.ptr @N\n"
         "  %2 = load.u64 %1\n"
         "  %3 = const.u64 1\n"
         "  %4 = add_wrap.u64 %2, %3\n"
         "  store.u64 %4, %0\n"
         "  %5 = globaladdr.ptr @T\n"
         "  %6 = const.u64 1\n"
         "  %7 = const.u64 1\n"
         "  %8 = mul.u64 %6, %7\n"
         "  %9 = ptradd.ptr %5, %8\n"
         "  %10 = load.u8 %9\n"
         "  ret %10\n"
         "bb1:\n"
         "  %11 = const.u8 0\n"
         "  ret %11\n"
         "}\n"},
        {"text literals", true,
         "fn f() -> usize {\n"
         "  let s: str = \"hi\"\n"
         "  let e: str = \"\"\n"
         "  let b: [u8; 2] = \"hi\"\n"
         "  return s.n\n"
         "}\n",
         false, 0,
         "fn @f() -> u64 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=16 align=8\n"
         "  %5 = alloca.ptr size=16 align=8\n"
         "  %10 = alloca.ptr size=2 align=1\n"
         "  %1 = textaddr.ptr \"hi\"\n"
         "  store.ptr %1, %0\n"
         "  %2 = const.u64 2\n"
         "  %3 = const.i64 8\n"
         "  %4 = ptradd.ptr %0, %3\n"
         "  store.u64 %2, %4\n"
         "  %6 = const.ptr 0\n"
         "  store.ptr %6, %5\n"
         "  %7 = const.u64 0\n"
         "  %8 = const.i64 8\n"
         "  %9 = ptradd.ptr %5, %8\n"
         "  store.u64 %7, %9\n"
         "  %11 = const.u8 104\n"
         "  store.u8 %11, %10\n"
         "  %12 = const.i64 1\n"
         "  %13 = ptradd.ptr %10, %12\n"
         "  %14 = const.u8 105\n"
         "  store.u8 %14, %13\n"
         "  %15 = const.i64 8\n"
         "  %16 = ptradd.ptr %0, %15\n"
         "  %17 = load.u64 %16\n"
         "  ret %17\n"
         "bb1:\n"
         "  %18 = const.u64 0\n"
         "  ret %18\n"
         "}\n"},
        {"str constant", true,
         "const GREETING: str = \"yo\"\n"
         "fn f() -> usize {\n"
         "  let s = GREETING\n"
         "  return s.n\n"
         "}\n",
         false, 0,
         "fn @f() -> u64 {\n"
         "bb0:\n"
         "  %0 = alloca.ptr size=16 align=8\n"
         "  %1 = textaddr.ptr \"yo\"\n"
         "  store.ptr %1, %0\n"
         "  %2 = const.u64 2\n"
         "  %3 = const.i64 8\n"
         "  %4 = ptradd.ptr %0, %3\n"
         "  store.u64 %2, %4\n"
         "  %5 = const.i64 8\n"
         "  %6 = ptradd.ptr %0, %5\n"
         "  %7 = load.u64 %6\n"
         "  ret %7\n"
         "bb1:\n"
         "  %8 = const.u64 0\n"
         "  ret %8\n"
         "}\n"},
        {"exits inside deferred statements do not replay them again", true,
         "fn g() { }\n"
         "fn f(n: i32) {\n"
         "  defer g()\n"
         "  { defer { return } }\n"
         "  while n > 0 {\n"
         "    defer { break }\n"
         "    continue\n"
         "  }\n"
         "  defer { return }\n"
         "  return\n"
         "}\n",
         false, 0,
         "fn @g() -> void {\n"
         "bb0:\n"
         "  ret\n"
         "}\n"
         "fn @f(%0: i32) -> void {\n"
         "bb0:\n"
         "  %1 = alloca.ptr size=4 align=4\n"
         "  store.i32 %0, %1\n"
         "  call.void @g()\n"
         "  ret\n"
         "bb1:\n"
         "  br bb2\n"
         "bb2:\n"
         "  %2 = load.i32 %1\n"
         "  %3 = const.i32 0\n"
         "  %4 = cmp.gt.i32 %2, %3\n"
         "  brcond %4, bb3, bb4\n"
         "bb3:\n"
         "  br bb4\n"
         "bb4:\n"
         "  call.void @g()\n"
         "  ret\n"
         "bb5:\n"
         "  br bb2\n"
         "bb6:\n"
         "  br bb4\n"
         "bb7:\n"
         "  br bb2\n"
         "bb8:\n"
         "  call.void @g()\n"
         "  ret\n"
         "bb9:\n"
         "  ret\n"
         "bb10:\n"
         "  call.void @g()\n"
         "  ret\n"
         "}\n"},
    };
    // Some expected numbers need working out. As u8, 300 becomes 300 - 256 = 44, and 200 as i8
    // becomes 200 - 256 = -56. For -128 the literal 128 already wraps to -128, and negating it
    // gives -128 again. Float constants print as their bit patterns, so 1.5 as f32 is 1069547520.
    // A six-byte struct is returned through an eight-byte temporary, because loading an i64 from
    // the six-byte slot would read two bytes beyond it.
    for (const LowerCase& k : cases) run(k);
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

// The copymem instructions of a function's text form.
size_t copymem_count(const std::string& tir) {
    // Zero is a meaningful result here: many cases expect that no block copy is emitted at all.
    size_t n = 0;
    // The search covers the whole text it is given, so copies in helper functions such as g would
    // count as well, and so would the word inside a name or text literal. The test programs must
    // therefore avoid that word. Moving on by one byte cannot count an occurrence twice, since the
    // word does not overlap itself.
    for (size_t at = tir.find("copymem"); at != std::string::npos; at = tir.find("copymem", at + 1)) ++n;
    return n;
}

// An aggregate literal assigned over a place is built in a temporary and
// copied in (one copymem more) exactly when a part evaluated after its
// first store may read or change the place; otherwise it is stored
// straight in. `copies` counts the statement's copymem instructions.
TEST(LowerCore, LiteralsStoredOverTheirPlace) {
    // One assignment and the number of block copies it should cost beyond those of the surrounding
    // program.
    struct Case {
        // Placed as the last statement of f, so it may use the parameters q and x, the locals o,
        // p, r, arr and m, the static S and the function g.
        const char* stmt;
        // Includes copies of whole elements, not just the one from a temporary. For example, m =
        // [arr; 2] copies arr into two elements and needs no temporary, which makes 2, while m =
        // [[x, m[0][0]], arr] has one copy of arr and one from the temporary.
        size_t copies;
    };
    // Order decides: P { a: p.b, b: 1 } reads p before the first store and needs no copy, while P
    // { a: 1, b: p.a } would read the 1 just written. A call counts as touching the place, but
    // size_of does not. Writing through q may change x, so x is harmless as the first part and
    // costs a copy as the second. Overlap is judged by whole variable: r.hi forces a temporary for
    // r.lo although the two fields are apart. A repeated element is evaluated once before the
    // stores, and taking the address of x reads nothing.
    const Case cases[] = {
        {"p = P { a: o.b, b: o.a }", 0},
        {"p = P { a: p.b, b: p.a }", 1},
        {"p = P { a: 1, b: p.a }", 1},
        {"p = P { a: p.b, b: 1 }", 0},
        {"p = P { a: 1, b: g() }", 1},
        {"p = P { a: g(), b: 1 }", 0},
        {"p = P { a: 1, b: size_of[P]() as u64 }", 0},
        {"p = P { a: S.b, b: S.a }", 0},
        {"S = P { a: 1, b: S.a }", 1},
        {"S = P { a: S.b, b: p.a }", 0},
        {"*q = P { a: 1, b: 2 }", 0},
        {"*q = P { a: x, b: 2 }", 0},
        {"*q = P { a: 2, b: x }", 1},
        {"r.lo = P { a: r.hi.b, b: r.hi.a }", 1},
        {"r.lo = P { a: o.b, b: x }", 0},
        {"arr = [arr[1]; 2]", 0},
        {"arr = [x, arr[0]]", 1},
        {"arr = [x, (&x) as u64]", 0},
        {"m = [arr; 2]", 2},
        {"m = [[x, 1], arr]", 1},
        {"m = [[x, m[0][0]], arr]", 2},
        {"m = [[x; 2], [m[0][0]; 2]]", 1},
    };
    // Every case gets a module of its own, so the copies of one statement cannot leak into the
    // count of another.
    for (const Case& k : cases) {
        // The surroundings are chosen for the ways a part can reach the place: o is unrelated
        // storage, q is a pointer that may refer to anything, S is visible to every function, and
        // r and m hold nested places. The body of g touches nothing, yet its calls are still
        // expected to force a temporary, so the decision does not depend on what the callee does.
        // Adding or changing an initialiser here shifts the fixed part of the expected count.
        std::string text = std::string("struct P { a: u64, b: u64 }\n"
                                       "struct R { lo: P, hi: P }\n"
                                       "static mut S: P = P { a: 1, b: 2 }\n"
                                       "fn g() -> u64 { return 1 }\n"
                                       "fn f(q: *mut P, x: u64) {\n"
                                       "    let o: P = P { a: 1, b: 2 }\n"
                                       "    var p: P = P { a: 1, b: 2 }\n"
                                       "    var r: R = R { lo: o, hi: o }\n"
                                       "    var arr: [u64; 2] = [1, 2]\n"
                                       "    var m: [[u64; 2]; 2] = [arr, arr]\n    ") +
                           k.stmt + "\n}\n";
        // Runs the whole path from text to TIR; the text form in the result is what gets searched
        // for copies.
        LowerResult r = lower_text(text);
        // Checked before the count, since a program the checker rejects gives no usable number of
        // copies. ASSERT leaves the whole test here, so later cases do not run after such a
        // failure, and the statement is printed to identify the case.
        ASSERT_EQ(r.check_errors, 0u) << k.stmt;
        // Lowering can fail separately from checking. Without this test a case expecting few
        // copies could be judged on incomplete output.
        ASSERT_FALSE(r.failed) << k.stmt;
        // The initialisers of r and m copy o and arr twice each.
        EXPECT_EQ(copymem_count(r.tir), 4 + k.copies) << k.stmt << "\n" << r.tir;
    }
}

// Enum constructors and conversions into error unions store their tag or
// code into the place before their parts are evaluated: they are built in a
// temporary and copied in exactly when a part may read or change the
// place. `copies` counts the statement's copymem instructions.
TEST(LowerCore, ValuesStoredOverTheirPlace) {
    // The same shape as in the literal test, but the counts are absolute here because the
    // surrounding program contributes no copies.
    struct Case {
        // Stands last in f, after s, t, v and u have been given values; q and r are pointers and
        // may refer to any of them.
        const char* stmt;
        // Adds up the copy out of a temporary, the copy of an aggregate payload and the copy made
        // for an aggregate argument. In s = Sh::Rect(area(s), 1) one copy passes s to area and one
        // moves the finished value into s, which makes 2.
        size_t copies;
    };
    // Because the tag goes in first, even the first part comes too late: Sh::Rect(g(), 1) costs a
    // copy, whereas the struct literal P { a: g(), b: 1 } does not. A payload such as o has to be
    // copied anyway, which gives 1, and *r may lie inside t, which adds the temporary and gives 2.
    // Scalars and error codes need no block copy unless a call or v itself is involved. The
    // literal in u = P { a: 1, b: 2 } still costs one copy, unlike the literal inside T::One.
    const Case cases[] = {
        {"s = Sh::Rect(x, 2)", 0},
        {"s = Sh::Rect(o.a, o.b)", 0},
        {"s = Sh::Rect(1, g())", 1},
        {"s = Sh::Rect(g(), 1)", 1},
        {"s = Sh::Rect(area(s), 1)", 2},
        {"s = Sh::Empty", 0},
        {"*q = Sh::Rect(x, 1)", 1},
        {"*q = Sh::Rect(1, 2)", 0},
        {"t = T::One(P { a: x, b: 1 })", 0},
        {"t = T::One(P { a: 1, b: x })", 0},
        {"t = T::One(P { a: 1, b: g() })", 1},
        {"t = T::One(o)", 1},
        {"t = T::One(*r)", 2},
        {"v = x", 0},
        {"v = 5", 0},
        {"v = x + 1", 0},
        {"v = g()", 1},
        {"v = v catch 1", 1},
        {"v = E::Bad", 0},
        {"v = e", 0},
        {"u = o", 1},
        {"u = *r", 2},
        {"u = P { a: 1, b: 2 }", 1},
    };
    // Each statement is lowered in a fresh copy of the program, so an earlier assignment cannot
    // influence the next count.
    for (const Case& k : cases) {
        // The initial values are picked so that none of them needs a block copy: an empty variant,
        // a scalar payload, a plain number and an error code, with o as a literal stored field by
        // field. A case expecting 0 therefore also proves that the declarations, g and area emit
        // none. Giving t or u an aggregate initialiser would break every expected count in the
        // table.
        std::string text = std::string("struct P { a: u64, b: u64 }\n"
                                       "enum Sh { Circle(u64), Rect(u64, u64), Empty }\n"
                                       "enum T { One(P), Two(u64) }\n"
                                       "error E { Bad }\n"
                                       "fn g() -> u64 { return 1 }\n"
                                       "fn area(s: Sh) -> u64 { return 1 }\n"
                                       "fn f(q: *mut Sh, r: *P, x: u64, e: E) {\n"
                                       "    let o: P = P { a: 1, b: 2 }\n"
                                       "    var s: Sh = Sh::Empty\n"
                                       "    var t: T = T::Two(1)\n"
                                       "    var v: E!u64 = 0\n"
                                       "    var u: E!P = E::Bad\n    ") +
                           k.stmt + "\n}\n";
        // The result carries the checker's error count, the lowering outcome and the text form;
        // they are examined in that order below.
        LowerResult r = lower_text(text);
        // A checker error means the statement itself is not valid in this program, so the case
        // would say nothing about copies.
        ASSERT_EQ(r.check_errors, 0u) << k.stmt;
        // Printing the statement matters because all cases share the same surrounding text.
        ASSERT_FALSE(r.failed) << k.stmt;
        // Needed besides the failure flag: a construct counted as unsupported would make a low
        // number of copies meaningless, and a case expecting 0 could pass by accident.
        ASSERT_EQ(r.unsupported, 0u) << k.stmt;
        // Compared without any fixed part added, in contrast to the literal test with its 4 copies
        // from initialisers. The TIR is printed on failure, so an additional copy can be found
        // directly.
        EXPECT_EQ(copymem_count(r.tir), k.copies) << k.stmt << "\n" << r.tir;
    }
}

// A result returned through the hidden pointer is built in the frame and
// stored after the defers when any defer runs at that return, and straight
// into the caller's memory otherwise. `copies` counts the copymem
// instructions of the function.
TEST(LowerCore, ResultsStoredAfterDefers) {
    // Shared by two tables that differ in the function's result type, P for one and E!P for the
    // other.
    struct Case {
        // May hold several statements; a line feed and four spaces inside the string keep the
        // later ones in line with the first. It has to end in a return that fits the result type
        // of its table.
        const char* body;
        // Counts the whole program, whose other parts emit no block copy, as the cases expecting 0
        // show.
        size_t copies;
    };
    // P has three u64 fields, 24 bytes, and so goes through the hidden pointer. With a defer
    // pending, return o copies o into the frame before g() runs and from there to the caller,
    // which makes 2. An errdefer does not count, as a plain P is no error, and a defer in an inner
    // block has already run when the return is reached. Reading (*q).a after the first store
    // forces a temporary even without a defer, because q may point at the caller's result memory.
    const Case cases[] = {
        {"return P { a: 1, b: 2, c: 3 }", 0},
        {"defer g()\n    return P { a: 1, b: 2, c: 3 }", 1},
        {"return o", 1},
        {"defer g()\n    return o", 2},
        {"errdefer g()\n    return P { a: 1, b: 2, c: 3 }", 0},
        {"{ defer g() }\n    return P { a: 1, b: 2, c: 3 }", 0},
        {"return P { a: 1, b: 2, c: (*q).a }", 1},
    };
    // Unions: an error's code alone is stored after the defers; a value is
    // converted in the frame and copied after them.
    const Case unions[] = {
        {"return E::Bad", 0},
        {"defer g()\n    return E::Bad", 0},
        {"return o", 1},
        {"defer g()\n    return o", 2},
        {"return *q", 2},
        {"defer g()\n    return *q", 2},
    };
    // Each body stands in a function returning `result`, after a local `o`.
    auto run = [](const char* result, const Case& k) {
        // The result type is the only part of the signature that changes between the tables. The
        // parameter q is there for bodies that read through a pointer whose target is unknown, and
        // the empty g gives the defers something to call. The error type E is declared in both
        // variants, although only the union table uses it.
        std::string text = std::string("struct P { a: u64, b: u64, c: u64 }\n"
                                       "error E { Bad }\n"
                                       "fn g() { }\n"
                                       "fn f(q: *P) -> ") +
                           result + " {\n    let o: P = P { a: 1, b: 2, c: 3 }\n    " + k.body + "\n}\n";
        // Both tables pass through this one path, so they differ only in the result type and the
        // expected count.
        LowerResult r = lower_text(text);
        // Inside the lambda ASSERT returns from the lambda alone, so the remaining cases still
        // run, unlike in the two tests above, where the first failed ASSERT ends the test.
        ASSERT_EQ(r.check_errors, 0u) << k.body;
        // Guards the count below: output from a lowering that gave up could hold fewer copies than
        // the full function.
        ASSERT_FALSE(r.failed) << k.body;
        // For unions, return *q and the same return behind a defer both expect 2: the value is
        // already converted in the frame because q may point at the result, and that same frame
        // copy serves to wait for the defers.
        EXPECT_EQ(copymem_count(r.tir), k.copies) << k.body << "\n" << r.tir;
    };
    // E!P is returned through memory as well; returning E::Bad costs no block copy in either form,
    // since there is no payload to move.
    for (const Case& k : unions) run("E!P", k);
    // The plain struct table, where the result is never an error and errdefer therefore has no
    // part in the return.
    for (const Case& k : cases) run("P", k);
}

// Function ids count only the lowered functions, and the interrupt
// attribute reaches the function's flags (the text form prints neither).
TEST(LowerCore, FunctionIdsAndFlags) {
    // Uses the harness directly instead of the text form, because ids and flags have to be read
    // from the module itself. It is declared before the lowering context, so it is destroyed after
    // it; the context is handed pointers to its store, names and checker state.
    CheckHarness c;
    // The extern stands first on purpose: if it took an id, plain would be 1 instead of 0. The
    // plain function before the marked one shows that the attribute affects only the function it
    // precedes. The call returns the number of errors, which must be 0 before the checker state is
    // handed to lowering.
    ASSERT_EQ(c.check_module("extern fn ext(a: i32) -> i32;\n"
                             "fn plain() { }\n"
                             "#[interrupt]\n"
                             "fn isr() { }\n"),
              0u);
    // Built only after the check has passed, since lowering works from the checker's results along
    // with the same store and names.
    LowerCtx cx(&c.h.store, &c.h.in, c.sema.get());
    // Lowers every function of the checked module in one go; the outcome is asked for separately
    // afterwards.
    lower_module(&cx);
    // Stops here on failure, so that the module is not inspected in a half-built state.
    ASSERT_FALSE(lower_failed(&cx));
    // Obtained from the context and read while the context is still alive.
    const TirModule* m = lower_module_ir(&cx);
    // Two and not three, because the extern declaration produces no function. ASSERT is used since
    // ids 0 and 1 are read next and must exist.
    ASSERT_EQ(tir_function_count(m), 2u);
    // A function's name is kept as an id, so it is turned back into text through the same name
    // table the checker used.
    EXPECT_EQ(c.h.in.text(tir_fn_name(m, 0)), "plain");
    // A function without an attribute must have no flag set at all, not merely lack the interrupt
    // flag.
    EXPECT_EQ(tir_fn_flags(m, 0), 0u);
    // Ids follow source order among the functions with a body: plain is 0 and isr is 1.
    EXPECT_EQ(c.h.in.text(tir_fn_name(m, 1)), "isr");
    // Compared for equality rather than by masking, so any additional flag on isr would fail as
    // well.
    EXPECT_EQ(tir_fn_flags(m, 1), kTirFnInterrupt);
}

}  // namespace
}  // namespace tesk::testing
