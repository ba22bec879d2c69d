/*
 * Turns the argument vector into driver options in one pass from left to right, starting after the
 * program name. Each argument is tried as a standalone flag, then as an option that takes the next
 * argument, and otherwise becomes the input if none has been set. Repeated settings overwrite
 * earlier ones, except that allow lists accumulate.
 */
#include "driver/options.h"

namespace tesk {

bool arg_equals(std::string_view text, const char* word) {
    return text == std::string_view(word, cstr_len(word));
}

bool arg_has_prefix(std::string_view text, const char* word) {
    return text.starts_with(std::string_view(word, cstr_len(word)));
}

namespace {

std::string_view arg_text(const StartBlock* sb, u64 i) {
    const char* a = arg_at(sb, i);
    return {a == nullptr ? "" : a, static_cast<size_t>(cstr_len(a))};
}

// Options that stand alone; the first row that matches decides.
bool scan_flag(std::string_view a, DriverOptions* o) {
    if (arg_equals(a, "--no-opt") || arg_equals(a, "--opt-level=dev") ||
        arg_equals(a, "--opt-level=dev-fast") || arg_equals(a, "--opt-level=release-safe")) {
        o->checks = 1;
    } else if (arg_equals(a, "--opt-level=release-fast")) {
        o->checks = 0;
    } else if (arg_equals(a, "-c") || arg_equals(a, "--object")) {
        o->object = 1;
    } else if (arg_equals(a, "--env-log")) {
        o->env_log = 1;
    } else if (arg_has_prefix(a, "--env-allow=")) {
        // Repeated options join into one list: "--env-allow=A" and then "--env-allow=B" give
        // "A,B". The 12 is the length of the prefix including its "=".
        if (o->allow_list.len() > 0) o->allow_list.push(',');
        o->allow_list.append(a.substr(12));
    } else if (arg_equals(a, "--lock")) {
        o->lock = 1;
    } else if (arg_equals(a, "--locked")) {
        o->locked = 1;
    } else if (arg_equals(a, "--profile=kernel")) {
        o->kernel_option = 1;
    } else if (arg_equals(a, "--profile=app")) {
        o->kernel_option = 0;
    } else {
        // Nothing has been written to the options here, so the caller can go on to try the
        // argument as something else.
        return false;
    }
    return true;
}

}  // namespace

void scan_options(const StartBlock* sb, DriverOptions* o) {
    u64 argc = args_count(sb);
    for (u64 i = 1; i < argc; ++i) {
        std::string_view a = arg_text(sb, i);
        if (scan_flag(a, o)) continue;
        bool is_out = arg_equals(a, "-o");
        bool is_pkg = arg_equals(a, "--package");
        bool is_info = arg_equals(a, "--package-info");
        if (is_out || is_pkg || is_info) {
            // The value is the next argument; the driver refuses the option
            // as the last argument.
            if (i + 1 >= argc) {
                o->missing_value = a;
                break;
            }
            // Stepping past the value keeps the loop from reading it as an option or input. It is
            // taken whatever it looks like: "-o -c" names the output "-c" and does not request an
            // object.
            ++i;
            std::string_view v = arg_text(sb, i);
            if (is_out) {
                o->output_path.clear();
                o->output_path.append(v);
                o->output_path.c_str();
                o->has_output = 1;
            } else if (is_pkg) {
                o->package_dir = v;
                o->has_package_dir = true;
            } else {
                o->info_dir = v;
                o->has_info_dir = true;
            }
            continue;
        }
        // Only the first leftover argument becomes the input; later ones leave it unchanged.
        if (!o->has_input) {
            o->input = a;
            o->has_input = true;
        }
    }
}

}  // namespace tesk
