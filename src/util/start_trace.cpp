/*
 * Prints a named step with the wall clock time and flushes it at once; the environment is read on
 * the first call only, so later changes have no effect.
 */
#include "util/start_trace.h"

#include <chrono>
#include <cstdio>

#include "util/os.h"

namespace sd::util {

void startStep(std::string_view step) {
    static const bool on = os::env("SPROUTDESK_START_TRACE").value_or("") == "1";
    if (!on) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::fprintf(stderr, "start: %.*s %lld\n", static_cast<int>(step.size()), step.data(), static_cast<long long>(ms));
    std::fflush(stderr);
}

}  // namespace sd::util
