// The compiler process as a whole: its reaction to a closed standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "driver/status.h"
#include "support/files.h"

namespace {

// Runs teskc1 with its standard output on a pipe whose reader is gone.
tesk::i64 run_with_closed_stdout(const char* const* argv) {
    int fds[2];
    if (pipe(fds) != 0) return -2;
    close(fds[0]);
    int saved = dup(1);
    dup2(fds[1], 1);
    tesk::i64 status = tesk::run_program(TESK_TESKC1, argv);
    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    return status;
}

TEST(DriverMain, ClosedStandardOutputFailsTheWriteInsteadOfKillingTheProcess) {
    std::string dir = std::string(TESK_SOURCE_DIR) + "/tests/fixtures/packages/two/app";
    const char* argv[] = {TESK_TESKC1, "--package-info", dir.c_str(), nullptr};
    // The child starts with SIGPIPE at its default; teskc1 ignores it itself,
    // so the failed write ends with the usage status, not a signal (-1).
    EXPECT_EQ(run_with_closed_stdout(argv), tesk::kStatusUsage);
}

}  // namespace
