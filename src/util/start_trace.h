#pragma once
// Where the time of a start goes. With SPROUTDESK_START_TRACE=1 in the
// environment each step of the start prints "start: STEP MS" on stderr, MS
// in milliseconds since the epoch, so a test that noted when it launched the
// program can lay the steps out against its own clock. Silent otherwise.
#include <string_view>

namespace sd::util {

void startStep(std::string_view step);

}  // namespace sd::util
