#include "driver/teskc1.h"

#include "driver/options.h"
#include "driver/output.h"
#include "driver/status.h"

namespace tesk {

namespace {

void print_error(std::string_view text) { write_all(2, text); }

}  // namespace

int driver_main(const StartBlock* sb) {
    ignore_sigpipe();
    DriverOptions opts;
    scan_options(sb, &opts);
    if (opts.has_package_dir && opts.has_input) {
        print_error("error: --package and an input file are mutually exclusive\n");
        return kStatusUsage;
    }
    ByteBuf display_name;
    ByteBuf source;
    if (opts.has_input) {
        display_name.append(opts.input);
        if (!read_file(display_name.c_str(), &source)) return kStatusUsage;
    } else {
        display_name.append("<stdin>");
        if (!read_stdin(&source)) return kStatusUsage;
    }
    // The stages after reading the source are not wired yet: never report
    // success for a program that was not compiled.
    return kStatusCodegenFailed;
}

}  // namespace tesk
