// teskc1: the process entry. Everything else lives in the driver library.
#include "driver/teskc1.h"

int main(int argc, char** argv, char** envp) {
    tesk::StartBlock sb{static_cast<tesk::u64>(argc), argv, envp};
    return tesk::driver_main(&sb);
}
