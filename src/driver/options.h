// The command line of teskc1: one scan over the arguments fills DriverOptions.
#pragma once

#include <string_view>

#include "support/bytebuf.h"
#include "support/files.h"

namespace tesk {

// Everything the option scan learns. Texts taken from the argument vector
// point into the start block (each is NUL-terminated there).
class DriverOptions {
public:
    DriverOptions() = default;
    DriverOptions(const DriverOptions&) = delete;
    DriverOptions& operator=(const DriverOptions&) = delete;

    u64 checks = 1;         // overflow, cast and index checks in generated code
    u64 kernel_option = 0;  // --profile=kernel was the last profile option
    u64 object = 0;         // -c / --object: an object file instead of an executable
    u64 env_log = 0;        // --env-log
    u64 lock = 0;           // --lock: write the lock file
    u8 locked = 0;          // --locked: verify the lock file (does not set lock)
    u64 has_output = 0;     // an output path is known

    bool has_input = false;
    std::string_view input;  // the root source file named on the command line
    bool has_package_dir = false;
    std::string_view package_dir;  // --package DIR
    bool has_info_dir = false;
    std::string_view info_dir;  // --package-info DIR
    // The option that takes a value and was the last argument (the scan
    // ends there), or empty.
    std::string_view missing_value;

    // OUT; a 0 byte follows the text (outside the length).
    ByteBuf output_path;
    // The lists of every --env-allow= joined by ",".
    ByteBuf allow_list;
    // Filled by the parsers' build-time environment builtins.
    ByteBuf env_log_buf;
    // Set by callers that compile in memory (no option sets it): the assembly
    // text is appended here, and nothing is written out or assembled.
    ByteBuf* asm_sink = nullptr;
};

// True when the text has exactly the bytes of the word.
bool arg_equals(std::string_view text, const char* word);
// True when the text begins with the bytes of the word.
bool arg_has_prefix(std::string_view text, const char* word);

// Scans argv[1..argc) into opts. The first matching option decides; an
// option that takes a value consumes the next argument, and as the last
// argument sets missing_value and ends the scan; any other argument is the
// input when none is set yet.
void scan_options(const StartBlock* sb, DriverOptions* opts);

}  // namespace tesk
