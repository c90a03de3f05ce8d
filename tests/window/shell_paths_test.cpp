/*
 * Checks how the window shell turns app addresses into bundle paths and where downloads end up on
 * disk. The address, file name and download folder tests are tables of plain strings, while the
 * others work on real files. Each of those builds its own folder under the system's temporary
 * directory, named with the process id so that parallel runs do not meet. It clears that folder
 * first, in case an earlier run with the same id left it behind, and removes it at the end.
 */
#include "app/shell_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using sd::app::appFilePath;

TEST(AppFilePath, MapsAppURIsToBundlePaths) {
    struct Case {
        const char* uri;
        bool app;
        std::optional<std::string> path;
    } cases[] = {
        {"sproutdesk://app", true, "index.html"},
        {"sproutdesk://app/", true, "index.html"},
        {"sproutdesk://app?x=1", true, "index.html"},
        {"sproutdesk://app/index.html#/login", true, "index.html"},
        {"sproutdesk://app/assets/index-AbC.js?v=2#x", true, "assets/index-AbC.js"},
        {"sproutdesk://app/%61ssets/a%20b.css", true, "assets/a b.css"},
        {"sproutdesk://app/bad%zz", true, std::nullopt},
        {"sproutdesk://app/cut%4", true, std::nullopt},
        {"sproutdesk://apple/index.html", false, std::nullopt},
        {"http://app/index.html", false, std::nullopt},
        {"blob:sproutdesk://app/1234", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The two answers are checked apart, because an app address without a valid path differs
        // from a foreign address.
        EXPECT_EQ(sd::app::isAppURI(c.uri), c.app) << c.uri;
        EXPECT_EQ(appFilePath(c.uri), c.path) << c.uri;
    }
}

TEST(DownloadNames, StayPlainAndNumberBeforeTheExtension) {
    EXPECT_EQ(sd::app::safeFileName("导出数据.xlsx"), "导出数据.xlsx");
    EXPECT_EQ(sd::app::safeFileName("../../etc/passwd"), "passwd");
    // Backslashes separate folders here too, although they are legal in Linux file names.
    EXPECT_EQ(sd::app::safeFileName("a\\b.xlsx"), "b.xlsx");
    EXPECT_EQ(sd::app::safeFileName("a\nb\x7f.txt"), "ab.txt");
    // Each of these has nothing usable left: "dir/" ends in an empty name, and the tab is dropped
    // as a control character.
    for (const char* odd : {"", ".", "..", "dir/", "\t"}) EXPECT_EQ(sd::app::safeFileName(odd), "download") << odd;

    EXPECT_EQ(sd::app::numberedName("导出数据.xlsx", 1), "导出数据 (1).xlsx");
    EXPECT_EQ(sd::app::numberedName("report", 2), "report (2)");
    // A leading dot does not start an extension, so the number goes at the end.
    EXPECT_EQ(sd::app::numberedName(".hidden", 3), ".hidden (3)");
}

TEST(ReserveFile, NeverReplacesAnExistingFile) {
    const fs::path dir = fs::temp_directory_path() / ("sd-reserve-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "导出数据.xlsx") << "old";

    // The plain name is taken, so numbering starts at 2. Reserving creates the empty file at once,
    // which is why the second call moves on to 3.
    const std::string first = sd::app::reserveFile(dir.string(), "导出数据.xlsx");
    const std::string second = sd::app::reserveFile(dir.string(), "导出数据.xlsx");
    EXPECT_EQ(first, (dir / "导出数据 (2).xlsx").string());
    EXPECT_EQ(second, (dir / "导出数据 (3).xlsx").string());
    EXPECT_EQ(fs::file_size(first), 0u);
    std::ifstream old(dir / "导出数据.xlsx");
    std::string text((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");

    // A missing folder is not created here, and failure comes back as an empty string.
    EXPECT_EQ(sd::app::reserveFile((dir / "missing").string(), "x.txt"), "");
    fs::remove_all(dir);
}

TEST(DownloadFolder, IsTheUsersOrHomeDownloads) {
    struct Case {
        const char* xdg;
        const char* expected;
    } cases[] = {
        {"/home/li/下载", "/home/li/下载"},  {"/home/li/Downloads/", "/home/li/Downloads"},
        {nullptr, "/home/li/Downloads"},     {"", "/home/li/Downloads"},
        {"/home/li", "/home/li/Downloads"},  // the home folder means none
        {"/home/li/", "/home/li/Downloads"},
    };
    // A null pointer stands for an unset variable; the message swaps it for text because streaming
    // a null char pointer is not allowed.
    for (const auto& c : cases)
        EXPECT_EQ(sd::app::downloadFolder(c.xdg, "/home/li"), c.expected) << (c.xdg ? c.xdg : "null");
}

TEST(SaveNewFile, WritesANewNumberedFileAndSaysWhere) {
    const fs::path dir = fs::temp_directory_path() / ("sd-save-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path folder = dir / "Downloads";  // made when missing
    std::string error;
    auto first = sd::app::saveNewFile(folder.string(), "账号列表_20260301.xlsx", "one", error);
    // The same name again must give a second file, not replace the first.
    auto second = sd::app::saveNewFile(folder.string(), "账号列表_20260301.xlsx", "two", error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(first->name, "账号列表_20260301.xlsx");
    EXPECT_EQ(second->name, "账号列表_20260301 (2).xlsx");
    EXPECT_EQ(second->folder, folder.string());
    EXPECT_EQ(second->path, (folder / "账号列表_20260301 (2).xlsx").string());
    std::ifstream in(second->path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "two");
    // Still the three bytes of "one": the second save left the first file alone.
    EXPECT_EQ(fs::file_size(first->path), 3u);

    // A folder that cannot be made: an error, and nothing written anywhere.
    std::ofstream(dir / "plain") << "x";
    // Cleared so that the text checked below can come from the failing call alone.
    error.clear();
    // "plain" is a regular file, so no folder can be made beneath it, whatever rights the user
    // running the test has.
    EXPECT_FALSE(sd::app::saveNewFile((dir / "plain" / "sub").string(), "a.xlsx", "x", error));
    EXPECT_NE(error, "");
    fs::remove_all(dir);
}

TEST(RenderNode, OnlyARenderNodeCounts) {
    const fs::path dir = fs::temp_directory_path() / ("sd-dri-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    EXPECT_FALSE(sd::app::hasUsableRenderNode(dir.string()));  // no such folder
    fs::create_directories(dir / "by-path");
    std::ofstream(dir / "card0") << "";
    EXPECT_FALSE(sd::app::hasUsableRenderNode(dir.string()));  // a display card alone
    std::ofstream(dir / "renderD128") << "";
    // An empty regular file with a render node's name is enough, so the test needs no graphics
    // hardware.
    EXPECT_TRUE(sd::app::hasUsableRenderNode(dir.string()));
    fs::remove_all(dir);
}
