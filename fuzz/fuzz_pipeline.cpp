// The whole pipeline of one root module in memory (pipeline_run.h), in both
// profiles, from source text or from a generated program.
#include "pipeline_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tesk::fuzz::sandbox_enter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tesk::ByteBuf text;
    (void)tesk::fuzz::pipeline_run(data, size, &text);
    return 0;
}
