// The store location rule (see store_location.h).
#include "store/store_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace store {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both give "".
std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// $HOME wins; the password database entry of the real user is used only when $HOME is unset or
// empty, and "" when neither is known.
std::string homeFolder() {
    std::string home = envText("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

fs::path programFolder() {
    std::error_code ec;
    // /proc/self/exe links to the running executable where /proc exists; when it cannot be read,
    // the current working folder is used instead.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

bool isInstalledCopy(const fs::path& folder) {
    std::error_code ec;
    // /usr/bin, for instance, counts as installed when /usr/lib/slowlens is a folder.
    return folder.filename() == "bin" &&
           fs::is_directory(folder.parent_path() / "lib" / "slowlens", ec);
}

// The user's data folder: $XDG_DATA_HOME when absolute, else ~/.local/share.
fs::path userDataFolder(const StoreFacts& f) {
    if (!f.xdgDataHome.empty() && fs::path(f.xdgDataHome).is_absolute()) return f.xdgDataHome;
    // A relative $XDG_DATA_HOME is ignored; with no home the folder becomes /.local/share.
    const fs::path home = f.home.empty() ? fs::path("/") : fs::path(f.home);
    return home / ".local" / "share";
}

// Creates the folder and any missing parents, the last one with mode 0700.
void makeFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    // Errors while making the parents are ignored here, because the mkdir below then fails and
    // reports them; EEXIST is accepted since another process may have made the folder meanwhile.
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the folder " + folder.string() + ": " +
                                 std::strerror(errno));
}

}  // namespace

StoreChoice chooseStore(const StoreFacts& f) {
    // Precedence: --db, then SLOWLENS_DB, then beside a writable program that is not installed,
    // then the user's data folder; empty values count as not given.
    if (f.dbOption && !f.dbOption->empty()) return {*f.dbOption, StoreSource::CommandLine};
    if (f.envDb && !f.envDb->empty()) return {*f.envDb, StoreSource::Environment};
    if (f.programFolderWritable && !f.installedCopy)
        return {f.programFolder / "log.mdb", StoreSource::BesideProgram};
    return {userDataFolder(f) / "slowlens" / "log.mdb", StoreSource::UserData};
}

StoreFacts currentStoreFacts(const std::optional<std::string>& dbOption) {
    StoreFacts f;
    f.dbOption = dbOption;
    if (const char* env = std::getenv("SLOWLENS_DB")) f.envDb = env;
    f.programFolder = programFolder();
    // Both write and search permission are needed to create the store file in the folder.
    f.programFolderWritable = ::access(f.programFolder.c_str(), W_OK | X_OK) == 0;
    f.installedCopy = isInstalledCopy(f.programFolder);
    f.xdgDataHome = envText("XDG_DATA_HOME");
    f.home = homeFolder();
    return f;
}

StoreChoice locateStore(const std::optional<std::string>& dbOption) {
    StoreChoice choice = chooseStore(currentStoreFacts(dbOption));
    // Only the user data folder is created; the other choices are taken as given.
    if (choice.source == StoreSource::UserData) makeFolder(choice.path.parent_path());
    return choice;
}

std::string describeSource(StoreSource source) {
    switch (source) {
        case StoreSource::CommandLine:
            return "from --db";
        case StoreSource::Environment:
            return "from SLOWLENS_DB";
        case StoreSource::BesideProgram:
            return "beside the program";
        case StoreSource::UserData:
            return "in the user's data folder";
    }
    return {};
}

}  // namespace store

// Unlike locateStore, it creates no folder.
std::filesystem::path defaultDatabasePath() {
    return store::chooseStore(store::currentStoreFacts()).path;
}
