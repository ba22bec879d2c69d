/*
 * Turns the command line into one run of the compiler and its exit status. Conflicting options are
 * refused before a package is loaded or a source is read; then either a package is described or a
 * root source is found, read and handed to compile_root. One PackageSet, created and freed in run,
 * passes through these steps, and the first status other than kStatusOk skips the steps after it.
 */
#include "driver/teskc1.h"

#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/status.h"
#include "package/lock.h"
#include "package/package.h"
#include "package/path.h"

namespace tesk {

namespace {

// The result of the write is dropped because the callers already return a failing status.
void print_error(std::string_view text) { write_all(2, text); }

// The message lives in the package set, so this must run before package_set_free.
int package_failure(PackageSet* pkgs) {
    print_error(package_set_message(pkgs)->view());
    return kStatusUsage;
}

// --lock and --locked need a package; --locked wins in the message.
int refuse_lock_without_package(const DriverOptions* o) {
    LockState lock;
    lock_init(&lock);
    lock_error_needs_package(&lock, o->locked ? "--locked" : "--lock");
    print_error(lock_message(&lock)->view());
    lock_free(&lock);
    return kStatusUsage;
}

// --package-info: the description of package 0 on standard output.
int describe_package(const DriverOptions* o, PackageSet* pkgs) {
    if (!package_load_dir(pkgs, o->info_dir)) return package_failure(pkgs);
    ByteBuf desc;
    package_info_write(pkgs, o->info_dir, &desc);
    // Output that cannot be written, for instance to a closed pipe, ends with status 2 instead of
    // passing for success.
    return write_all(1, desc.view()) ? kStatusOk : kStatusUsage;
}

// --package: the entry file and, without -o, the output path come from the
// manifest.
int load_package(DriverOptions* o, PackageSet* pkgs, ByteBuf* entry) {
    if (!package_load_dir(pkgs, o->package_dir)) return package_failure(pkgs);
    const char* start = package_start(pkgs, 0);
    if (start == nullptr) {
        // This puts the message into the set, where package_failure picks it up as it does after a
        // failed load.
        package_error_no_start(pkgs, 0);
        return package_failure(pkgs);
    }
    path_join(entry, o->package_dir, std::string_view(start, cstr_len(start)));
    // The input is only a view into entry, so the caller's buffer must stay alive and unchanged
    // for as long as o->input is used.
    o->input = entry->view();
    o->has_input = true;
    if (o->has_output == 0) {
        const char* name = package_name(pkgs, 0);
        path_join(&o->output_path, o->package_dir, std::string_view(name, cstr_len(name)));
        o->output_path.c_str();
        o->has_output = 1;
    }
    return kStatusOk;
}

// Reads the root source: the named file under its name relative to the
// working directory, or standard input as "<stdin>".
bool read_root(const DriverOptions* o, ByteBuf* display, ByteBuf* source) {
    if (!o->has_input) {
        buf_assign(display, "<stdin>");
        return read_stdin(source);
    }
    ByteBuf cwd;
    path_cwd(&cwd);
    path_relative_to_cwd(display, o->input, cwd.view());
    return read_file(display->c_str(), source);
}

int run(const StartBlock* sb, DriverOptions* o) {
    if (!o->missing_value.empty()) {
        ByteBuf msg;
        msg.append("error: option '");
        msg.append(o->missing_value);
        msg.append("' needs a value\n");
        print_error(msg.view());
        return kStatusUsage;
    }
    if (o->has_package_dir && o->has_input) {
        print_error("error: --package and an input file are mutually exclusive\n");
        return kStatusUsage;
    }
    if (!o->has_package_dir && (o->lock != 0 || o->locked != 0)) {
        return refuse_lock_without_package(o);
    }
    // From here on there is no early return: failures travel in r, so that each path reaches
    // package_set_free.
    PackageSet pkgs;
    package_set_init(&pkgs);
    // Declared outside the branches because load_package leaves o->input pointing into it.
    ByteBuf entry;
    int r = kStatusOk;
    if (o->has_info_dir) {
        r = describe_package(o, &pkgs);
    } else {
        if (o->has_package_dir) r = load_package(o, &pkgs, &entry);
        ByteBuf display, source;
        if (r == kStatusOk && !read_root(o, &display, &source)) r = kStatusUsage;
        // A named file outside package mode may lie inside a package.
        if (r == kStatusOk && !o->has_package_dir && o->has_input &&
            !package_load_enclosing(&pkgs, display.view())) {
            // Standard input lies in no directory, so the has_input test keeps it from being
            // searched for an enclosing package.
            r = package_failure(&pkgs);
        }
        if (r == kStatusOk) r = compile_root(sb, o, &pkgs, display.view(), source.view());
    }
    package_set_free(&pkgs);
    return r;
}

}  // namespace

int driver_main(const StartBlock* sb) {
    // Must come before the first write: with the signal ignored, writing to a closed pipe returns
    // an error instead of killing the process.
    ignore_sigpipe();
    DriverOptions opts;
    scan_options(sb, &opts);
    return run(sb, &opts);
}

}  // namespace tesk
