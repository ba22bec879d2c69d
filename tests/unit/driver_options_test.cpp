// The option scan: table order, values, accumulation and the input argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"

namespace {

using tesk::DriverOptions;

// Scans the given arguments (argv[0] is added) into opts.
void scan(std::vector<const char*> args, DriverOptions* opts) {
    args.insert(args.begin(), "teskc1");
    // The closing null goes into a copy, so args.size() remains the argument count: for -o a it is
    // 3 with the program name, while argv has 4 entries.
    std::vector<const char*> argv = args;
    argv.push_back(nullptr);
    const char* envp[] = {nullptr};
    tesk::StartBlock sb{args.size(), argv.data(), envp};
    tesk::scan_options(&sb, opts);
}

std::string out_path(const DriverOptions& o) { return std::string(o.output_path.view()); }

TEST(DriverOptions, Defaults) {
    DriverOptions o;
    scan({}, &o);
    EXPECT_EQ(o.checks, 1u);
    EXPECT_FALSE(o.has_input);
    EXPECT_EQ(o.has_output, 0u);
    EXPECT_EQ(o.object, 0u);
    EXPECT_FALSE(o.has_package_dir);
    EXPECT_FALSE(o.has_info_dir);
}

TEST(DriverOptions, LaterOptionsWin) {
    DriverOptions o;
    scan({"--opt-level=release-fast", "--profile=kernel", "-o", "a", "-o", "b"}, &o);
    EXPECT_EQ(o.checks, 0u);
    // The release-fast level has switched the checks off, and the second -o replaces the first
    // path instead of adding to it.
    EXPECT_EQ(o.kernel_option, 1u);
    EXPECT_EQ(out_path(o), "b");
    // The path b is one byte long, so index 1 is the byte just after it.
    EXPECT_EQ(o.output_path.data()[1], 0) << "a 0 byte follows the path";

    DriverOptions p;
    // Winning also works between different options: --no-opt switches the checks back on after
    // release-fast, and the app profile clears the kernel one.
    scan({"--opt-level=release-fast", "--no-opt", "--profile=kernel", "--profile=app"}, &p);
    EXPECT_EQ(p.checks, 1u);
    EXPECT_EQ(p.kernel_option, 0u);
}

TEST(DriverOptions, FlagsAndValues) {
    DriverOptions o;
    scan({"--object", "--env-log", "--locked", "--package", "pkg", "--package-info", "info"}, &o);
    EXPECT_EQ(o.object, 1u);
    EXPECT_EQ(o.env_log, 1u);
    EXPECT_EQ(o.locked, 1u);
    EXPECT_EQ(o.lock, 0u) << "--locked does not set lock";
    EXPECT_EQ(o.package_dir, "pkg");
    EXPECT_EQ(o.info_dir, "info");
    EXPECT_FALSE(o.has_input);
}

TEST(DriverOptions, ValuesAreTakenWhateverTheyLookLike) {
    DriverOptions o;
    // An option with a separate value consumes the next argument unseen, so --lock becomes the
    // output path and -c the info directory, and neither sets its own flag. Only x.te is left over
    // as the input.
    scan({"-o", "--lock", "--package-info", "-c", "--env-allow=--locked", "x.te"}, &o);
    EXPECT_EQ(out_path(o), "--lock");
    EXPECT_EQ(o.lock, 0u);
    EXPECT_EQ(o.info_dir, "-c");
    EXPECT_EQ(o.object, 0u);
    EXPECT_EQ(o.allow_list.view(), "--locked");
    EXPECT_EQ(o.locked, 0u);
    EXPECT_EQ(o.input, "x.te");
}

TEST(DriverOptions, EnvAllowAccumulates) {
    struct Case {
        std::vector<const char*> args;
        const char* list;
    } cases[] = {
        {{"--env-allow=A"}, "A"},
        {{"--env-allow=A", "--env-allow=B,C"}, "A,B,C"},
        {{"--env-allow=A", "--env-allow="}, "A,"},
        {{"--env-allow=", "--env-allow=B"}, "B"},
    };
    for (const Case& c : cases) {
        DriverOptions o;
        // A comma goes in only when the list already has text. A followed by an empty value
        // therefore gives "A,", while an empty value followed by B gives just "B".
        scan(c.args, &o);
        EXPECT_EQ(o.allow_list.view(), c.list);
        EXPECT_FALSE(o.has_input);
    }
}

TEST(DriverOptions, UnknownArgumentsBecomeTheInput) {
    struct Case {
        std::vector<const char*> args;
        const char* input;
    } cases[] = {
        {{"a.te", "b.te"}, "a.te"},
        {{"--help", "a.te"}, "--help"},
        {{"--env-allow", "a.te"}, "--env-allow"},
        {{"-c", "a.te", "-o"}, "a.te"},
        {{"-o", "a.te"}, nullptr},  // the value of -o is never the input
        {{"--lockedx"}, "--lockedx"},
    };
    for (const Case& c : cases) {
        DriverOptions o;
        // The first argument that matches no option becomes the input, and later ones do not
        // replace it. Matching is exact: --env-allow without its equals sign and --lockedx are
        // both unknown, so they are taken as inputs.
        scan(c.args, &o);
        if (c.input == nullptr) {
            EXPECT_FALSE(o.has_input);
        } else {
            EXPECT_TRUE(o.has_input);
            EXPECT_EQ(o.input, c.input);
        }
    }
}

// The driver refuses such an option; the scan sets nothing from it.
TEST(DriverOptions, ValueOptionAsTheLastArgumentIsMissingItsValue) {
    for (const char* opt : {"-o", "--package", "--package-info"}) {
        DriverOptions o;
        // With nothing after it, the option leaves its own field at the default and puts its
        // spelling into missing_value; the input found before it is kept.
        scan({"a.te", opt}, &o);
        EXPECT_EQ(o.has_output, 0u) << opt;
        EXPECT_FALSE(o.has_package_dir) << opt;
        EXPECT_FALSE(o.has_info_dir) << opt;
        EXPECT_EQ(o.input, "a.te");
        EXPECT_EQ(o.missing_value, opt);
    }
    DriverOptions o;
    scan({"-o", "x", "-o"}, &o);
    EXPECT_EQ(out_path(o), "x") << "a trailing -o keeps the earlier path";
    EXPECT_EQ(o.missing_value, "-o");
    DriverOptions v;
    // Here --package is the value of -o and no longer an option, so it needs no value of its own
    // and nothing is reported missing.
    scan({"-o", "--package", "a.te"}, &v);
    EXPECT_EQ(out_path(v), "--package") << "a value is taken whatever it looks like";
    EXPECT_TRUE(v.missing_value.empty());
}

}  // namespace
