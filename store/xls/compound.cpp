// OLE2 compound files through libgsf: the "Workbook" stream in and out.
//
// Design notes:
//  1. libgsf is initialised once per process, on first use.
//  2. Every GObject is held by a GsfPtr, so each error path releases it.
//  3. A save writes a temporary file beside the file it replaces and renames
//     it over that file, so a failed save leaves the old file whole.  The
//     replaced file keeps its permissions; a file the user may not write is
//     refused, and a symbolic link stays a link to the updated file.
//  4. A stream shorter than 4096 bytes would go to the compound file's mini
//     stream; Excel prefers the workbook in normal sectors, so the stream is
//     padded with zeros to 4096 bytes (readers stop at the last EOF record).
#include "compound.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <unistd.h>

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace xls {
namespace {

void initGsf() {
    static const bool done = [] {
        gsf_init();
        return true;
    }();
    (void)done;
}

struct GUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GsfPtr = std::unique_ptr<T, GUnref>;

struct ErrorHolder {
    GError* err = nullptr;
    ~ErrorHolder() {
        if (err) g_error_free(err);
    }
    std::string text(const char* fallback) const { return err ? err->message : fallback; }
};

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw std::runtime_error("\"" + path + "\": " + reason);
}

// The child whose name matches without regard to ASCII case, or null.
GsfPtr<GsfInput> childNamed(GsfInfile* root, const char* name) {
    const int n = gsf_infile_num_children(root);
    for (int i = 0; i < n; ++i) {
        const char* child = gsf_infile_name_by_index(root, i);
        if (child && strcasecmp(child, name) == 0)
            return GsfPtr<GsfInput>(gsf_infile_child_by_index(root, i));
    }
    return nullptr;
}

GsfPtr<GsfInfile> openCompound(const std::string& path) {
    ErrorHolder e;
    GsfPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &e.err));
    if (!input) fail(path, e.text("cannot open the file"));
    GsfPtr<GsfInfile> root(gsf_infile_msole_new(input.get(), &e.err));
    if (!root) fail(path, "not an Excel workbook (" + e.text("no OLE2 compound file") + ")");
    return root;
}

// The file that a save to path replaces: the file a symbolic link at path
// leads to (the link stays a link), else path itself.
std::string saveTarget(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

std::string tempNameBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        std::string tmp = path + ".~" + std::to_string(getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)) + ".tmp";
        std::error_code ec;
        if (!std::filesystem::exists(tmp, ec)) return tmp;
    }
}

// Writes the compound file to tmp; returns an empty text or the reason it failed.
std::string writeCompound(const std::string& tmp, const std::vector<std::uint8_t>& data) {
    ErrorHolder e;
    GsfPtr<GsfOutput> sink(gsf_output_stdio_new(tmp.c_str(), &e.err));
    if (!sink) return e.text("cannot create the file");
    GsfPtr<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
    if (!root) return "cannot start a compound file";
    GsfPtr<GsfOutput> stream(gsf_outfile_new_child(root.get(), "Workbook", FALSE));
    if (!stream) return "cannot add the workbook stream";
    const std::vector<std::uint8_t> pad(data.size() < 4096 ? 4096 - data.size() : 0, 0);
    bool ok = gsf_output_write(stream.get(), data.size(), data.data()) &&
              (pad.empty() || gsf_output_write(stream.get(), pad.size(), pad.data()));
    ok = gsf_output_close(stream.get()) && ok;
    ok = gsf_output_close(GSF_OUTPUT(root.get())) && ok;
    if (!gsf_output_is_closed(sink.get())) ok = gsf_output_close(sink.get()) && ok;
    if (ok) return {};
    const GError* err = gsf_output_error(sink.get());
    if (!err) err = gsf_output_error(stream.get());
    return err ? err->message : "write failed";
}

}  // namespace

std::vector<std::uint8_t> readWorkbookStream(const std::string& path) {
    initGsf();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) fail(path, "is a folder, not a workbook");
    GsfPtr<GsfInfile> root = openCompound(path);
    GsfPtr<GsfInput> stream = childNamed(root.get(), "Workbook");
    if (!stream) {
        if (childNamed(root.get(), "Book"))
            fail(path, "an Excel 5.0/95 workbook; only Excel 97-2003 workbooks can be read");
        fail(path, "not an Excel workbook (no workbook stream)");
    }
    const auto size = gsf_input_size(stream.get());
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size < 0 ? 0 : size));
    if (!data.empty() && !gsf_input_read(stream.get(), data.size(), data.data()))
        fail(path, "cannot read the workbook stream");
    return data;
}

void writeWorkbookStream(const std::string& path, const std::vector<std::uint8_t>& data) {
    initGsf();
    const std::string target = saveTarget(path);
    std::error_code ec;
    const std::filesystem::file_status old = std::filesystem::status(target, ec);
    if (std::filesystem::is_regular_file(old) && ::access(target.c_str(), W_OK) != 0)
        fail(path, "cannot save the workbook: " + std::string(std::strerror(errno)));
    const std::string tmp = tempNameBeside(target);
    std::string reason = writeCompound(tmp, data);
    if (reason.empty()) {
        if (std::filesystem::is_regular_file(old))
            std::filesystem::permissions(tmp, old.permissions(), ec);
        std::filesystem::rename(tmp, target, ec);
        if (ec) reason = ec.message();
    }
    if (!reason.empty()) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        fail(path, "cannot save the workbook: " + reason);
    }
}

}  // namespace xls
