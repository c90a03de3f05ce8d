// Checks that each path given holds the data folder's owner-only access list
// (the user, SYSTEM and Administrators; protected on a folder). Exit status 0
// when all do. Wine accepts access lists but does not keep them: there it
// says so and checks nothing.
#include <windows.h>

#include <cstdio>
#include <string>

#include "util/os.h"

int main() {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        std::printf("access lists: not kept by Wine, not checked\n");
        return 0;
    }
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string path = sd::os::pathText(std::filesystem::path(argv[i]));
        const bool ok = sd::os::isOwnerOnly(path);
        std::printf("%s %s\n", ok ? "owner-only:" : "NOT owner-only:", path.c_str());
        failed += !ok;
    }
    return argc > 1 && failed == 0 ? 0 : 1;
}
