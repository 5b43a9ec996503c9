// Where log.mdb lives: one rule shared by the window and slowlens-cli, so
// both find the same store.
//
// Design notes:
//  1. In order: the file named on the command line (--db FILE); the file in
//     the environment variable SLOWLENS_DB; log.mdb beside the executable
//     when that folder is writable and the program is not an installed copy;
//     else log.mdb in the user's data folder, $XDG_DATA_HOME/slowlens (by
//     default ~/.local/share/slowlens).
//  2. A program run from its build folder or a portable folder keeps its
//     store beside itself.  An installed copy (a bin/ folder with
//     lib/slowlens/ beside it, as `cmake --install` and the package lay it
//     out) never does, also when run by root, who may write into /usr/bin.
//  3. chooseStore() is a pure function of the facts, so the rule can be
//     tested without a read-only folder; currentStoreFacts() reads them from
//     the process (its executable, environment and the folder's access).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace store {

enum class StoreSource { CommandLine, Environment, BesideProgram, UserData };

struct StoreFacts {
    std::optional<std::string> dbOption;  // --db FILE
    std::optional<std::string> envDb;     // SLOWLENS_DB (empty counts as unset)
    std::filesystem::path programFolder;  // the folder of the running executable
    bool programFolderWritable = false;
    bool installedCopy = false;  // design note 2
    std::string xdgDataHome;     // $XDG_DATA_HOME, may be empty
    std::string home;            // $HOME or the password database's home
};

struct StoreChoice {
    std::filesystem::path path;
    StoreSource source = StoreSource::BesideProgram;
};

// The store of design note 1.
StoreChoice chooseStore(const StoreFacts& facts);

// The facts of this process, with dbOption as given on its command line.
StoreFacts currentStoreFacts(const std::optional<std::string>& dbOption = std::nullopt);

// chooseStore over this process's facts; for the user data folder, that
// folder is created (mode 0700) when missing.  Throws std::runtime_error
// naming the folder when it cannot be created.
StoreChoice locateStore(const std::optional<std::string>& dbOption = std::nullopt);

// A few words on where the choice came from, e.g. "from SLOWLENS_DB".
std::string describeSource(StoreSource source);

}  // namespace store

// The store's path by the rule above, without --db and creating nothing.
std::filesystem::path defaultDatabasePath();
