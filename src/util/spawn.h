#pragma once
// Starting a helper program (the file manager) without a shell and without
// waiting for it.
#include <string>
#include <vector>

namespace sd::util {

// Starts program (looked up on PATH) with args as its arguments, no shell in
// between. Returns at once; the child is reaped in the background when it
// ends. False, with the reason in error, when it could not be started.
// The child gets /dev/null for stdin and stdout and none of our other open
// files (sockets, the database).
bool startDetached(const std::string& program, const std::vector<std::string>& args, std::string& error);

}  // namespace sd::util
