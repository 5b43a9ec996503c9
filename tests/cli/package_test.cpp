// The Debian package: cpack -G DEB builds it from the build folder, with the
// programs and the extension under /usr and dependencies named as Debian 12
// names its packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_support.h"

namespace {

namespace fs = std::filesystem;

// Skipped where dpkg-deb or dpkg-shlibdeps is missing. cpack builds the package from the
// CPackConfig.cmake in the build folder, both located through the macros SLOWLENS_BINARY_DIR and
// SLOWLENS_CPACK_COMMAND from the build, and writes it into the TempDir.
TEST(DebianPackage, HoldsTheProgramsAndNamesItsDependencies) {
    if (!fs::exists("/usr/bin/dpkg-deb") || !fs::exists("/usr/bin/dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg-dev is not installed";
    clitest::TempDir dir("slowlens-deb");
    const fs::path config = fs::path(SLOWLENS_BINARY_DIR) / "CPackConfig.cmake";
    const auto made = clitest::runProgram(
        SLOWLENS_CPACK_COMMAND,
        {"-G", "DEB", "--config", config.string(), "-B", dir.path().string()}, dir.path());
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // If cpack left more than one .deb, the last one the directory listing yields is the one
    // checked.
    fs::path deb;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << made.out;

    const auto info =
        clitest::runProgram("/usr/bin/dpkg-deb", {"--info", deb.string()}, dir.path());
    ASSERT_EQ(info.status, 0) << info.err;
    // Plain substring checks on the dpkg-deb --info output, so each name only has to appear
    // somewhere in the control data.
    for (const char* dependency : {"Depends:", "libsqlite3-0", "libicu72", "libpcre2-8-0",
                                   "libgsf-1-114", "libqt6widgets6", "qt6-qpa-plugins"})
        EXPECT_NE(info.out.find(dependency), std::string::npos) << dependency << "\n" << info.out;
    EXPECT_NE(info.out.find("Recommends: fonts-wqy-microhei"), std::string::npos) << info.out;
    // CMake joins list items with ';', so any semicolon in the control data means a list was
    // written out unjoined.
    EXPECT_EQ(info.out.find(";"), std::string::npos) << "a CMake list leaked into\n" << info.out;

    const auto files =
        clitest::runProgram("/usr/bin/dpkg-deb", {"--contents", deb.string()}, dir.path());
    // dpkg-deb --contents lists each path with a leading ./, so the expected paths carry it too.
    for (const char* file :
         {"./usr/bin/slowlens-cli", "./usr/bin/slowlens", "./usr/lib/slowlens/slowlens_sqlite.so",
          "./usr/share/applications/slowlens.desktop", "./usr/share/man/man1/slowlens-cli.1"})
        EXPECT_NE(files.out.find(file), std::string::npos) << file;

    // Unpacked, the program knows itself for an installed copy.
    const fs::path root = dir.path() / "root";
    ASSERT_EQ(
        clitest::runProgram("/usr/bin/dpkg-deb", {"-x", deb.string(), root.string()}, dir.path())
            .status,
        0);
    // env -u drops SLOWLENS_DB and XDG_DATA_HOME points inside the TempDir, so the default store
    // named in the help text depends neither on the caller's environment nor on their home folder.
    const auto help =
        clitest::runProgram("/usr/bin/env",
                            {"-u", "SLOWLENS_DB", "XDG_DATA_HOME=" + (dir.path() / "xdg").string(),
                             (root / "usr/bin/slowlens-cli").string(), "--help"},
                            dir.path());
    EXPECT_NE(help.out.find("(in the user's data folder)"), std::string::npos) << help.out;
}

}  // namespace
