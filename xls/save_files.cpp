// The files of a workbook save (see save_files.h).
#include "xls/save_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace xls {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGsfPrefix = ".gsf-save-";

// A bare file name has no parent path, so its folder is the current one rather than an empty path.
fs::path folderOf(const std::string& path) {
    const fs::path p(path);
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// The process id in "BASE.~PID-N.tmp", or 0 when name is no such name.
pid_t saverOf(std::string_view name, std::string_view base) {
    // At least one character must sit between base + ".~" and ".tmp"; for base "x", "x.~.tmp"
    // returns 0 before any substring is taken.
    const std::string_view suffix = ".tmp";
    if (name.size() <= base.size() + 2 + suffix.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), 2) != ".~" || name.substr(name.size() - suffix.size()) != suffix)
        return 0;
    const std::string_view middle =
        name.substr(base.size() + 2, name.size() - base.size() - 2 - suffix.size());
    pid_t pid = 0;
    // from_chars stops at the first non-digit: middle "123-4" gives pid 123 with end on '-'.
    const auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
    if (ec != std::errc() || pid <= 0 || end == middle.data() + middle.size() || *end != '-')
        return 0;
    std::string_view counter(end + 1,
                             static_cast<std::size_t>(middle.data() + middle.size() - (end + 1)));
    // The counter after '-' must be non-empty digits, so "123-" and "123-4a" give 0.
    if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    return pid;
}

bool processGone(pid_t pid) {
    // Signal 0 only probes; EPERM means a live process of another user, so only ESRCH counts as
    // gone and such files are kept.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Every file some process of this machine has open, as /proc shows them;
// nothing when /proc cannot be read (then no file counts as unused).
std::optional<std::set<fs::path>> openFiles() {
    std::error_code ec;
    // Without a readable /proc there is no way to tell which files are open, so nullopt makes the
    // caller remove no libgsf file.
    if (!fs::is_directory("/proc/self/fd", ec)) return std::nullopt;
    std::set<fs::path> open;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        // A process whose fd folder cannot be listed is skipped through fdError instead of ending
        // the scan.
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd.path(), linkError);
            if (!linkError) open.insert(target);
        }
    }
    return open;
}

}  // namespace

std::string tempNameBeside(const std::string& path) {
    // The shared counter keeps names distinct across calls and threads; symlink_status also
    // rejects a name held by a dangling link.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        std::string tmp = path + ".~" + std::to_string(getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)) + ".tmp";
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(tmp, ec))) return tmp;
    }
}

// Returns how many files were removed; every error is swallowed, so a save never fails here.
int removeStaleSaveFiles(const std::string& path) {
    const fs::path folder = folderOf(path);
    const std::string base = fs::path(path).filename().string();
    std::vector<fs::path> gsfFiles;
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code typeError;
        // Only plain files in the folder itself are touched, never links or folders.
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError)) continue;
        const std::string name = entry.path().filename().string();
        if (name.size() == kGsfPrefix.size() + 6 && name.starts_with(kGsfPrefix)) {
            gsfFiles.push_back(entry.path());
        } else if (const pid_t pid = saverOf(name, base); pid > 0 && processGone(pid)) {
            std::error_code removeError;
            removed += fs::remove(entry.path(), removeError) ? 1 : 0;
        }
    }
    if (gsfFiles.empty()) return removed;
    const auto open = openFiles();
    if (!open) return removed;
    for (const fs::path& file : gsfFiles) {
        std::error_code pathError;
        // Made absolute and canonical so it compares with the /proc link targets.
        const fs::path full = fs::weakly_canonical(file, pathError);
        if (pathError || open->count(full)) continue;
        std::error_code removeError;
        removed += fs::remove(file, removeError) ? 1 : 0;
    }
    return removed;
}

std::string syncAndClose(FilePtr f) {
    std::string reason;
    // errno is read right after the first failing call; release hands the stream to fclose, so
    // FilePtr does not close it again.
    if (std::fflush(f.get()) != 0 || ::fsync(::fileno(f.get())) != 0) reason = std::strerror(errno);
    if (std::fclose(f.release()) != 0 && reason.empty()) reason = std::strerror(errno);
    return reason;
}

void syncFolderOf(const std::string& path) {
    const slowlens::UniqueFd folder(
        ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes the rename durable; a folder that cannot be opened is simply not
    // synced.
    if (folder) ::fsync(folder.get());
}

std::string replaceThroughTemp(const std::string& target,
                               const std::function<std::string(const std::string&)>& write) {
    std::error_code ec;
    // The old status is taken before the save so the new file can get the old permissions; errors
    // leave it as not found.
    const std::filesystem::file_status old = std::filesystem::status(target, ec);
    // Leftovers with this prefix and exactly six more characters are gathered as libgsf save
    // files, and are removed only when no process has them open.
    removeStaleSaveFiles(target);
    const std::string tmp = tempNameBeside(target);
    std::string reason = write(tmp);
    if (reason.empty()) {
        if (std::filesystem::is_regular_file(old))
            std::filesystem::permissions(tmp, old.permissions(), ec);
        std::filesystem::rename(tmp, target, ec);
        if (ec)
            reason = ec.message();
        else
            syncFolderOf(target);
    }
    // Any failure, rename included, removes the temporary file so no partial file is left beside
    // the target.
    if (!reason.empty()) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
    }
    return reason;
}

std::string writeTextFile(const std::string& target, const std::string& text) {
    return replaceThroughTemp(target, [&](const std::string& temp) {
        // "x" makes fopen fail if the name appeared after tempNameBeside checked it, rather than
        // writing into another file.
        FilePtr f(std::fopen(temp.c_str(), "wbx"));
        if (!f) return std::string(std::strerror(errno));
        const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
        const std::string why = written ? std::string() : std::strerror(errno);
        const std::string closing = syncAndClose(std::move(f));
        return why.empty() ? closing : why;
    });
}

}  // namespace xls
