#include "driver/teskc1.h"

namespace tesk {

int driver_main(const StartBlock* sb) {
    ignore_sigpipe();
    ByteBuf src;
    const char* input = args_count(sb) > 1 ? arg_at(sb, 1) : nullptr;
    bool ok = input != nullptr ? read_file(input, &src) : read_stdin(&src);
    if (!ok) return 2;
    // The stages after reading the source are not wired yet: never report
    // success for a program that was not compiled.
    return 6;
}

}  // namespace tesk
