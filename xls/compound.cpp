// OLE2 compound files through libgsf: the "Workbook" stream in and out.
//
// Design notes:
//  1. libgsf is initialised once per process, on first use.
//  2. Every GObject is held by a GsfPtr, so each error path releases it.
//  3. A save writes a temporary file beside the file it replaces, makes it
//     durable and renames it over that file, so a failed save leaves the old
//     file whole; it first removes what killed saves left (save_files.h).  The
//     replaced file keeps its permissions; a file the user may not write is
//     refused, and a symbolic link stays a link to the updated file (a link
//     to a file that does not exist yet creates that file; a loop of links is
//     refused).
//  4. A stream shorter than 4096 bytes would go to the compound file's mini
//     stream; Excel prefers the workbook in normal sectors, so the stream is
//     padded with zeros to 4096 bytes (readers stop at the last EOF record).
//  5. Rewriting the workbook stream copies every other stream and storage
//     of the file in its place, with the storages' class ids.
#include "xls/compound.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "xls/save_files.h"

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

// Opens the compound file `file`; errors name `path`, the name the user gave.
GsfPtr<GsfInfile> openCompound(const std::string& file, const std::string& path) {
    ErrorHolder e;
    GsfPtr<GsfInput> input(gsf_input_stdio_new(file.c_str(), &e.err));
    if (!input) fail(path, e.text("cannot open the file"));
    GsfPtr<GsfInfile> root(gsf_infile_msole_new(input.get(), &e.err));
    if (!root) fail(path, "not an Excel workbook (" + e.text("no OLE2 compound file") + ")");
    return root;
}

void writeStream(GsfOutfile* parent, const char* name, const std::vector<std::uint8_t>& data,
                 bool& ok) {
    GsfPtr<GsfOutput> stream(gsf_outfile_new_child(parent, name, FALSE));
    if (!stream) {
        ok = false;
        return;
    }
    const std::vector<std::uint8_t> pad(data.size() < 4096 ? 4096 - data.size() : 0, 0);
    ok = gsf_output_write(stream.get(), data.size(), data.data()) && ok;
    ok = (pad.empty() || gsf_output_write(stream.get(), pad.size(), pad.data())) && ok;
    ok = gsf_output_close(stream.get()) && ok;
}

void copyClassId(GsfInfile* from, GsfOutfile* to) {
    guint8 clsid[16];
    if (GSF_IS_INFILE_MSOLE(from) && GSF_IS_OUTFILE_MSOLE(to) &&
        gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(from), clsid))
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(to), clsid);
}

// Copies the children of from to to, in their order; at the top level the
// child named `workbook` gets data instead (note 5).
void copyChildren(GsfInfile* from, GsfOutfile* to, const char* workbook,
                  const std::vector<std::uint8_t>* data, bool& ok) {
    const int n = gsf_infile_num_children(from);
    for (int i = 0; i < n && ok; ++i) {
        const char* name = gsf_infile_name_by_index(from, i);
        if (!name) continue;
        if (workbook && std::strcmp(name, workbook) == 0) {
            writeStream(to, name, *data, ok);
            continue;
        }
        GsfPtr<GsfInput> child(gsf_infile_child_by_index(from, i));
        if (!child) {
            ok = false;
            break;
        }
        const bool dir =
            GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
        GsfPtr<GsfOutput> out(gsf_outfile_new_child(to, name, dir));
        if (!out) {
            ok = false;
            break;
        }
        if (dir) {
            copyClassId(GSF_INFILE(child.get()), GSF_OUTFILE(out.get()));
            copyChildren(GSF_INFILE(child.get()), GSF_OUTFILE(out.get()), nullptr, nullptr, ok);
        } else {
            ok = gsf_input_copy(child.get(), out.get()) && ok;
        }
        ok = gsf_output_close(out.get()) && ok;
    }
}

// Writes the compound file to tmp: data as the workbook stream, and with a
// source, every other child of it (note 5).  Returns an empty text or the
// reason it failed.
std::string writeCompound(const std::string& tmp, const std::vector<std::uint8_t>& data,
                          GsfInfile* source, const char* workbook) {
    // The file is opened here, not by libgsf, which would write a temporary
    // file of its own; so it can be made durable (save_files.h).
    FilePtr file(std::fopen(tmp.c_str(), "wbx"));
    if (!file) return std::string("cannot create the file: ") + std::strerror(errno);
    GsfPtr<GsfOutput> sink(gsf_output_stdio_new_FILE(tmp.c_str(), file.get(), TRUE));
    if (!sink) return "cannot create the file";
    GsfPtr<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
    if (!root) return "cannot start a compound file";
    bool ok = true;
    if (source) {
        copyClassId(source, root.get());
        copyChildren(source, root.get(), workbook, &data, ok);
    } else {
        writeStream(root.get(), "Workbook", data, ok);
    }
    ok = gsf_output_close(GSF_OUTPUT(root.get())) && ok;
    if (!gsf_output_is_closed(sink.get())) ok = gsf_output_close(sink.get()) && ok;
    if (ok) return syncAndClose(std::move(file));
    const GError* err = gsf_output_error(sink.get());
    return err ? err->message : "write failed";
}

// Saves through a temporary file beside the target (note 3); write puts the
// compound file into the file named and returns an empty text or the reason.
void saveVia(const std::string& path, const std::string& target,
             const std::function<std::string(const std::string&)>& write) {
    std::error_code ec;
    const std::filesystem::file_status old = std::filesystem::status(target, ec);
    if (std::filesystem::is_regular_file(old) && ::access(target.c_str(), W_OK) != 0)
        fail(path, "cannot save the workbook: " + std::string(std::strerror(errno)));
    if (const std::string reason = replaceThroughTemp(target, write); !reason.empty())
        fail(path, "cannot save the workbook: " + reason);
}

// The workbook stream of an open compound file.
GsfPtr<GsfInput> workbookStream(const std::string& path, GsfInfile* root) {
    GsfPtr<GsfInput> stream = childNamed(root, "Workbook");
    if (!stream) {
        if (childNamed(root, "Book"))
            fail(path, "an Excel 5.0/95 workbook; only Excel 97-2003 workbooks can be read");
        fail(path, "not an Excel workbook (no workbook stream)");
    }
    return stream;
}

std::vector<std::uint8_t> readAll(const std::string& path, GsfInput* stream) {
    const auto size = gsf_input_size(stream);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size < 0 ? 0 : size));
    if (!data.empty() && !gsf_input_read(stream, data.size(), data.data()))
        fail(path, "cannot read the workbook stream");
    return data;
}

}  // namespace

std::string followLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) fail(path, "cannot follow the symbolic link: " + ec.message());
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    fail(path, "cannot save the workbook: its symbolic links form a loop");
}

std::vector<std::uint8_t> readWorkbookStream(const std::string& path) {
    initGsf();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) fail(path, "is a folder, not a workbook");
    GsfPtr<GsfInfile> root = openCompound(path, path);
    GsfPtr<GsfInput> stream = workbookStream(path, root.get());
    return readAll(path, stream.get());
}

void writeWorkbookStream(const std::string& path, const std::vector<std::uint8_t>& data) {
    initGsf();
    saveVia(path, followLinks(path),
            [&](const std::string& tmp) { return writeCompound(tmp, data, nullptr, nullptr); });
}

void rewriteWorkbookStream(
    const std::string& path,
    const std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>& change) {
    initGsf();
    const std::string target = followLinks(path);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) fail(path, "is a folder, not a workbook");
    GsfPtr<GsfInfile> root = openCompound(target, path);
    GsfPtr<GsfInput> stream = workbookStream(path, root.get());
    const std::string name = gsf_input_name(stream.get());
    std::vector<std::uint8_t> data = readAll(path, stream.get());
    stream.reset();
    try {
        data = change(data);
    } catch (const std::exception& e) {
        fail(path, std::string("cannot append to this workbook: ") + e.what());
    }
    saveVia(path, target, [&](const std::string& tmp) {
        return writeCompound(tmp, data, root.get(), name.c_str());
    });
}

}  // namespace xls
