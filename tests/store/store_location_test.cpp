// The store location rule: --db, SLOWLENS_DB, beside the program, the user's
// data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "store/store_location.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using store::StoreSource;

// Baseline facts: a writable program folder and a home folder, nothing else set, so with no
// adjustment the rule picks /opt/slowlens/log.mdb beside the program.
store::StoreFacts facts() {
    store::StoreFacts f;
    f.programFolder = "/opt/slowlens";
    f.programFolderWritable = true;
    f.home = "/home/ann";
    return f;
}

TEST(StoreLocation, ChoosesByTheRule) {
    struct Case {
        const char* what;
        // Changes the baseline facts for one case; path and source are what chooseStore must then
        // return.
        void (*adjust)(store::StoreFacts&);
        const char* path;
        StoreSource source;
    };
    // Order of precedence shows case by case: an installed copy goes to the user data folder even
    // when writable, a relative XDG_DATA_HOME falls back to ~/.local/share, and --db wins over
    // SLOWLENS_DB and is kept relative as given.
    const Case cases[] = {
        {"writable program folder", [](store::StoreFacts&) {}, "/opt/slowlens/log.mdb",
         StoreSource::BesideProgram},
        {"read-only program folder", [](store::StoreFacts& f) { f.programFolderWritable = false; },
         "/home/ann/.local/share/slowlens/log.mdb", StoreSource::UserData},
        {"installed copy, writable (root)", [](store::StoreFacts& f) { f.installedCopy = true; },
         "/home/ann/.local/share/slowlens/log.mdb", StoreSource::UserData},
        {"XDG_DATA_HOME",
         [](store::StoreFacts& f) {
             f.programFolderWritable = false;
             f.xdgDataHome = "/data/ann";
         },
         "/data/ann/slowlens/log.mdb", StoreSource::UserData},
        {"relative XDG_DATA_HOME is ignored",
         [](store::StoreFacts& f) {
             f.programFolderWritable = false;
             f.xdgDataHome = "data";
         },
         "/home/ann/.local/share/slowlens/log.mdb", StoreSource::UserData},
        {"SLOWLENS_DB", [](store::StoreFacts& f) { f.envDb = "/srv/a.mdb"; }, "/srv/a.mdb",
         StoreSource::Environment},
        {"empty SLOWLENS_DB counts as unset", [](store::StoreFacts& f) { f.envDb = ""; },
         "/opt/slowlens/log.mdb", StoreSource::BesideProgram},
        {"--db before SLOWLENS_DB",
         [](store::StoreFacts& f) {
             f.envDb = "/srv/a.mdb";
             f.dbOption = "b.mdb";
         },
         "b.mdb", StoreSource::CommandLine},
    };
    for (const Case& c : cases) {
        // A fresh baseline per case, so one case's adjustment never leaks into the next.
        store::StoreFacts f = facts();
        c.adjust(f);
        const store::StoreChoice choice = store::chooseStore(f);
        EXPECT_EQ(choice.path, fs::path(c.path)) << c.what;
        EXPECT_EQ(choice.source, c.source) << c.what;
    }
}

// Sets an environment variable for the span of a test, then restores it.
class EnvVar {
  public:
    // The prior value is saved only if the variable was set; a null value unsets it. name is kept
    // as a pointer, so it must outlive the object; string literals are used here.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it had none before.
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StoreLocation, ProcessFactsReadTheEnvironment) {
    const EnvVar db("SLOWLENS_DB", "/tmp/from-env.mdb");
    const EnvVar xdg("XDG_DATA_HOME", "/tmp/xdg-data");
    const store::StoreFacts f = store::currentStoreFacts("given.mdb");
    EXPECT_EQ(f.dbOption, "given.mdb");
    EXPECT_EQ(f.envDb, "/tmp/from-env.mdb");
    EXPECT_EQ(f.xdgDataHome, "/tmp/xdg-data");
    // The program folder is read from /proc/self/exe, so this check holds on Linux only.
    EXPECT_EQ(f.programFolder, fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_FALSE(f.installedCopy) << "a build folder is no installed copy";
    // With SLOWLENS_DB set, the default path is that variable's value.
    EXPECT_EQ(defaultDatabasePath(), fs::path("/tmp/from-env.mdb"));
}

TEST(StoreLocation, ChoiceOfTheCommandLineCreatesNoFolder) {
    testfiles::TempDir dir("slowlens-where");
    const auto db = dir / "missing" / "log.mdb";
    const store::StoreChoice choice = store::locateStore(db.string());
    EXPECT_EQ(choice.path, db);
    EXPECT_EQ(choice.source, StoreSource::CommandLine);
    // Choosing the store must not create the missing parent folder; only opening it may.
    EXPECT_FALSE(fs::exists(db.parent_path()));
}

}  // namespace
