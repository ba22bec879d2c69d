// The source the output cases compile.
fn main() -> i32 {
    return 3
}
