// The driver entry: options, the stages in their order, the exit status.
#pragma once

#include "support/files.h"

namespace tesk {

// Runs one compilation for the command line in sb and yields its exit status.
int driver_main(const StartBlock* sb);

}  // namespace tesk
