// Stands in for explorer.exe in the backup tests: writes its argument count
// and each argument (as the C runtime read them) on a line of the file named
// by SPROUTDESK_TEST_OPENER_RECORD, through a temporary name so that the
// test never reads half of it.
#include <windows.h>

#include <fstream>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t record[32768];
    if (!GetEnvironmentVariableW(L"SPROUTDESK_TEST_OPENER_RECORD", record, 32768)) return 1;
    const std::wstring tmp = std::wstring(record) + L".tmp";
    {
        std::ofstream out(tmp.c_str(), std::ios::binary);
        out << argc - 1 << "\n";
        for (int i = 1; i < argc; ++i) out << utf8(argv[i]) << "\n";
    }
    return MoveFileExW(tmp.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
