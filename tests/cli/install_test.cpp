// The installed program: `cmake --install` into a temporary prefix lays out
// the programs, the SQLite extension and the desktop files; the installed
// slowlens-cli keeps its store in the user's data folder; a read-only
// program folder and SLOWLENS_DB steer the store of a non-root user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace {

namespace fs = std::filesystem;
using clitest::runProgram;
using clitest::TempDir;

const fs::path kBuild = SLOWLENS_BINARY_DIR;
const fs::path kEnv = "/usr/bin/env";
// The id 65534 serves as both user and group for nobody, the same value setpriv is given below.
constexpr uid_t kNobody = 65534;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs program with a clean store environment: no SLOWLENS_DB, the given
// XDG_DATA_HOME and HOME, plus `extra` settings (NAME=VALUE).
clitest::RunResult runWithEnv(const std::vector<std::string>& prefix, const fs::path& xdg,
                              const fs::path& program, const std::vector<std::string>& args,
                              const fs::path& dir, const std::vector<std::string>& extra = {}) {
    // prefix.front() is the program that is actually started, and the rest of prefix are its
    // leading arguments. With {kEnv}, this list starts empty. With the setpriv runner, it carries
    // setpriv's options and then env.
    std::vector<std::string> all(prefix.begin() + 1, prefix.end());
    // env -u drops any SLOWLENS_DB inherited from the test, so only the settings given here can
    // steer the store. HOME is set to the run's folder.
    all.insert(all.end(),
               {"-u", "SLOWLENS_DB", "XDG_DATA_HOME=" + xdg.string(), "HOME=" + dir.string()});
    all.insert(all.end(), extra.begin(), extra.end());
    all.push_back(program.string());
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(prefix.front(), all, dir);
}

// The install runs once for the whole suite, and its result is shared by every test in it.
class InstalledCopy : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The folder is made on the heap so it outlives each test. Deleting it in
        // TearDownTestSuite removes the whole installed prefix.
        dir_ = new TempDir("slowlens-install");
        prefix_ = dir_->path() / "usr";
        installed_ =
            runProgram(SLOWLENS_CMAKE_COMMAND,
                       {"--install", kBuild.string(), "--prefix", prefix_.string()}, dir_->path());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test stops here with cmake's output when the install failed, instead of failing on
    // missing files.
    void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.out << installed_.err; }

    static inline TempDir* dir_ = nullptr;
    static inline fs::path prefix_;
    static inline clitest::RunResult installed_;
};

TEST_F(InstalledCopy, LaysOutProgramsExtensionAndDesktopFiles) {
    std::vector<std::string> files = {
        "bin/slowlens-cli",
        "lib/slowlens/slowlens_sqlite.so",
        "share/applications/slowlens.desktop",
        "share/icons/hicolor/scalable/apps/slowlens.svg",
        "share/metainfo/io.github.slowlens.SlowLens.metainfo.xml",
        "share/man/man1/slowlens.1",
        "share/man/man1/slowlens-cli.1",
        "share/doc/slowlens/README.md",
    };
    // The window program is expected only when the build made it.
    if (fs::exists(kBuild / "bin" / "slowlens")) files.push_back("bin/slowlens");
    for (const auto& f : files) EXPECT_TRUE(fs::is_regular_file(prefix_ / f)) << f;
    // The installed command-line program must be executable by the one who runs the test.
    EXPECT_EQ(::access((prefix_ / "bin/slowlens-cli").c_str(), X_OK), 0);
}

TEST_F(InstalledCopy, KeepsItsStoreInTheUserDataFolder) {
    const fs::path xdg = dir_->path() / "xdg";
    const fs::path cli = prefix_ / "bin" / "slowlens-cli";
    // XDG_DATA_HOME points to a folder that does not exist yet, so the help shows where the store
    // would go.
    const auto help = runWithEnv({kEnv}, xdg, cli, {"--help"}, dir_->path());
    EXPECT_EQ(help.status, 0) << help.err;
    const fs::path store = xdg / "slowlens" / "log.mdb";
    EXPECT_TRUE(contains(help.out, "Database in use: " + store.string())) << help.out;
    EXPECT_FALSE(fs::exists(store.parent_path())) << "help creates nothing";

    // A query does create the store: the sql command runs on an empty store and counts 0 rows in
    // log_iso.
    const auto sql =
        runWithEnv({kEnv}, xdg, cli, {"sql", "select count(*) as n from log_iso"}, dir_->path());
    EXPECT_EQ(sql.status, 0) << sql.err;
    EXPECT_EQ(sql.out, "n\n0\n");
    ASSERT_TRUE(fs::exists(store));
    // The store's folder is made for its owner alone, mode 0700.
    EXPECT_EQ(fs::status(store.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The installed program must not write a store beside itself.
    EXPECT_FALSE(fs::exists(prefix_ / "bin" / "log.mdb"));

    // The installed extension opens the store for the sqlite3 shell.
    if (!fs::exists("/usr/bin/sqlite3")) return;
    // sqlite3 loads the extension by its path without the .so suffix, then checks the store; a
    // sound store prints exactly "ok".
    const auto check = runProgram(
        "/usr/bin/sqlite3",
        {"-batch", "-cmd", ".load " + (prefix_ / "lib/slowlens/slowlens_sqlite").string(),
         store.string(), "pragma integrity_check"},
        dir_->path());
    EXPECT_EQ(check.out, "ok\n") << check.err;
}

TEST_F(InstalledCopy, DesktopEntryAndMetainfoValidate) {
    const fs::path desktop = prefix_ / "share/applications/slowlens.desktop";
    // Each validator runs only where it is installed. desktop-file-validate must print nothing at
    // all, not even warnings.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        const auto r =
            runProgram("/usr/bin/desktop-file-validate", {desktop.string()}, dir_->path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
    }
    if (fs::exists("/usr/bin/appstreamcli")) {
        const auto r = runProgram(
            "/usr/bin/appstreamcli",
            {"validate", "--no-net",
             (prefix_ / "share/metainfo/io.github.slowlens.SlowLens.metainfo.xml").string()},
            dir_->path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
}

TEST_F(InstalledCopy, ManPagesFormatWithoutWarnings) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "no man";
    for (const char* page : {"slowlens.1", "slowlens-cli.1"}) {
        // MANWIDTH fixes the width, and --warnings makes man report roff's warnings on stderr; -l
        // formats the local file, not an installed page.
        const auto r = runProgram(kEnv,
                                  {"MANWIDTH=80", "/usr/bin/man", "--warnings", "-l",
                                   (prefix_ / "share/man/man1" / page).string()},
                                  dir_->path());
        EXPECT_EQ(r.status, 0) << page << r.err;
        EXPECT_EQ(r.err, "") << page;
        EXPECT_TRUE(contains(r.out, "SLOWLENS_DB")) << page;
    }
}

TEST(BuildFolder, BothProgramsShareTheStoreBesideThem) {
    TempDir dir("slowlens-buildstore");
    const fs::path cli = kBuild / "bin" / "slowlens-cli";
    // Run from the build folder, the program shows its store in the bin folder beside it, even
    // though XDG_DATA_HOME is set.
    const auto help = runWithEnv({kEnv}, dir / "xdg", cli, {"--help"}, dir.path());
    EXPECT_TRUE(contains(help.out, "Database in use: " + (kBuild / "bin" / "log.mdb").string() +
                                       " (beside the program)"))
        << help.out;
    // The old names of the programs lead to the same files.
    EXPECT_TRUE(fs::equivalent(kBuild / "cli" / "slowlens-cli", cli));
    const fs::path window = kBuild / "bin" / "slowlens";
    if (!fs::exists(window)) return;
    EXPECT_TRUE(fs::equivalent(kBuild / "ui" / "slowlens", window));
    // The offscreen platform lets the window program start and print its help without a display.
    const auto windowHelp =
        runProgram(kEnv, {"QT_QPA_PLATFORM=offscreen", window.string(), "--help"}, dir.path());
    EXPECT_EQ(windowHelp.status, 0) << windowHelp.err;
    EXPECT_TRUE(contains(windowHelp.out, "--db <FILE>")) << windowHelp.out;
    EXPECT_TRUE(contains(windowHelp.out, "SLOWLENS_DB")) << windowHelp.out;
}

// The store of a user who may not write beside the program.  Root ignores
// folder permissions, so as root the programs run as nobody (setpriv).
class ReadOnlyProgramFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test folder gets mode 0755, so another user such as nobody can enter it and read the
        // copies.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        if (::geteuid() == 0) {
            if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root without setpriv";
            // setpriv sets the real and effective user and group to 65534 and drops the
            // supplementary groups, then starts env as the runner's program.
            runner_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       kEnv.string()};
        } else {
            runner_ = {kEnv.string()};
        }
        for (const char* f : {"ro", "rw", "xdg"}) fs::create_directory(dir_ / f);
        for (const char* f : {"ro", "rw"})
            fs::copy_file(clitest::cliBinary(), dir_ / f / "slowlens-cli");
        // Removing every write bit leaves the ro folder unwritable, so the program cannot put its
        // store beside itself there.
        fs::permissions(dir_ / "ro",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        if (::geteuid() == 0) {
            // As root, the rw and xdg folders are handed to nobody, so they stay writable for the
            // user who runs the program.
            for (const char* f : {"rw", "xdg"})
                ASSERT_EQ(::chown((dir_ / f).c_str(), kNobody, kNobody), 0);
            // The probe runs the runner with no program: env alone prints the environment and
            // exits 0. The test is skipped when switching to nobody fails.
            const auto probe =
                runProgram(runner_.front(), {runner_.begin() + 1, runner_.end()}, dir_.path());
            if (probe.status != 0) GTEST_SKIP() << "cannot run as nobody: " << probe.err;
        }
    }

    clitest::RunResult cli(const char* folder, const std::vector<std::string>& args,
                           const std::vector<std::string>& extra = {}) {
        // All runs share the xdg folder under dir_. The folder argument chooses which copy of the
        // program runs, ro or rw.
        return runWithEnv(runner_, dir_ / "xdg", dir_ / folder / "slowlens-cli", args, dir_.path(),
                          extra);
    }

    TempDir dir_{"slowlens-rofolder"};
    std::vector<std::string> runner_;
};

TEST_F(ReadOnlyProgramFolder, StoreGoesToTheUserDataFolder) {
    const fs::path store = dir_ / "xdg" / "slowlens" / "log.mdb";
    // The help must give the path in the data folder and the reason for it, and must do so before
    // any store exists.
    const auto help = cli("ro", {"--help"});
    EXPECT_TRUE(
        contains(help.out, "Database in use: " + store.string() + " (in the user's data folder)"))
        << help.out << help.err;
    const auto r = cli("ro", {"sql", "select count(*) as n from account"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "n\n0\n");
    EXPECT_TRUE(fs::exists(store));
    // The store goes to the data folder, and nothing is written into the read-only folder.
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "log.mdb"));
}

TEST_F(ReadOnlyProgramFolder, WritableFolderKeepsTheStoreBesideTheProgram) {
    const auto r = cli("rw", {"sql", "select 1 as one"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "rw" / "log.mdb"));
    // When the program's folder is writable, the data folder is left untouched.
    EXPECT_FALSE(fs::exists(dir_ / "xdg" / "slowlens"));
}

TEST_F(ReadOnlyProgramFolder, SlowlensDbAndDbOptionWin) {
    const fs::path env = dir_ / "xdg" / "env.mdb", option = dir_ / "xdg" / "option.mdb";
    // SLOWLENS_DB alone picks the store even for a program in a read-only folder, and the store is
    // created at that path.
    const auto viaEnv = cli("ro", {"sql", "select 1 as one"}, {"SLOWLENS_DB=" + env.string()});
    EXPECT_EQ(viaEnv.status, 0) << viaEnv.err;
    EXPECT_TRUE(fs::exists(env));
    // With both given, --db wins over SLOWLENS_DB, and the help names the source of the path.
    const auto help =
        cli("ro", {"--db", option.string(), "--help"}, {"SLOWLENS_DB=" + env.string()});
    EXPECT_TRUE(contains(help.out, "Database in use: " + option.string() + " (from --db)"))
        << help.out;
    const auto helpEnv = cli("ro", {"--help"}, {"SLOWLENS_DB=" + env.string()});
    EXPECT_TRUE(contains(helpEnv.out, "Database in use: " + env.string() + " (from SLOWLENS_DB)"))
        << helpEnv.out;
    // Neither setting ever falls back to the data folder's slowlens folder.
    EXPECT_FALSE(fs::exists(dir_ / "xdg" / "slowlens"));
}

}  // namespace
