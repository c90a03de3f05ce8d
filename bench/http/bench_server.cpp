// The API server on a free loopback port with a fresh database, for the HTTP
// benchmark runner: prints its base URL, serves until SIGINT or SIGTERM, then
// shuts down as the program does and prints how long that took.
//
//   bench_server <data directory>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "api/server.h"
#include "store/store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "backups");
    auto db = sd::store::Open((dir / "bench.db").string(), sd::store::schemaScript());
    auto server = sd::api::New(*db, (dir / "backups").string());
    server->Start(0);
    std::printf("%s\n", server->BaseURL().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    const auto began = std::chrono::steady_clock::now();
    const bool drained = server->Shutdown();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("shutdown %.2f s%s\n", seconds, drained ? "" : " (requests still running)");
    std::fflush(stdout);
    std::_Exit(0);
}
