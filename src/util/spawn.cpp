/*
 * Launches a program with posix_spawnp and leaves a detached thread to collect its exit status.
 */
#include "util/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace sd::util {

bool startDetached(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argText, so it must neither change nor go away before the spawn
    // call.
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The HTTP library's sockets are not close-on-exec: a file manager that
    // outlives us must not keep the port or client connections open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns the error number itself; errno is not used.
        error = program + ": " + std::strerror(rc);
        return false;
    }
    // Without a waitpid the ended child would stay a zombie until we exit. The thread holds its
    // own copy of pid, as this function returns at once.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace sd::util
