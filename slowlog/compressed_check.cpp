// Checks of compressed data ahead of its use (see compressed_check.h).
//
// Design notes:
// 1. The check reads the file with pread on the caller's descriptor, so the
//    reading of the text that follows it is not moved; it holds two blocks
//    and the decompressor's window, whatever the size of the data.
// 2. A byte 0 where a gzip member would begin starts padding: gzip accepts
//    zeros after the last member, and so does this check, but only when
//    nothing but zeros follows up to the end of the file.
#include "slowlog/compressed_check.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace slowlens {
namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

[[noreturn]] void fail(const std::string& fileName, const std::string& why) {
    throw std::runtime_error("Cannot read compressed file \"" + fileName + "\": " + why);
}

// Up to n bytes at offset; 0 at the end of the file.
std::size_t readAt(int fd, const std::string& fileName, char* buf, std::size_t n,
                   std::int64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail(fileName, std::strerror(errno));
    }
}

// True when every byte from offset to the end of the file is 0.
bool onlyZerosFrom(int fd, const std::string& fileName, std::int64_t offset,
                   std::vector<char>& block) {
    for (;;) {
        const std::size_t got = readAt(fd, fileName, block.data(), block.size(), offset);
        if (got == 0) return true;
        for (std::size_t i = 0; i < got; ++i)
            if (block[i] != 0) return false;
        offset += static_cast<std::int64_t>(got);
    }
}

// Ends a zlib stream when the scope ends.
struct InflateGuard {
    z_stream& z;
    ~InflateGuard() { inflateEnd(&z); }
};

}  // namespace

std::optional<std::int64_t> checkGzipMember(int fd, const std::string& fileName,
                                            std::int64_t offset) {
    std::vector<char> in(kBlockSize), out(kBlockSize);
    std::size_t got = readAt(fd, fileName, in.data(), in.size(), offset);
    if (got == 0) return std::nullopt;
    if (in[0] == 0) {  // design note 2
        if (onlyZerosFrom(fd, fileName, offset, in)) return std::nullopt;
        fail(fileName, "the bytes after the gzip data at byte " + std::to_string(offset) +
                           " are zeros followed by other data, not a gzip member");
    }
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) fail(fileName, "out of memory");
    InflateGuard guard{z};
    const std::string where =
        offset > 0 ? " (in the gzip member at byte " + std::to_string(offset) + ")" : "";
    std::int64_t at = offset + static_cast<std::int64_t>(got);
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(got);
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) return at - static_cast<std::int64_t>(z.avail_in);
        if (r != Z_OK && r != Z_BUF_ERROR) fail(fileName, (z.msg ? z.msg : "damaged data") + where);
        if (z.avail_in == 0) {
            got = readAt(fd, fileName, in.data(), in.size(), at);
            if (got == 0) fail(fileName, "unexpected end of file" + where);
            at += static_cast<std::int64_t>(got);
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(got);
        }
    }
}

namespace {

// The file as libarchive reads it: blocks taken with pread from the start.
struct ArchiveInput {
    int fd;
    std::int64_t offset = 0;
    std::vector<char> block = std::vector<char>(kBlockSize);

    static la_ssize_t read(archive* a, void* self, const void** out) {
        auto* in = static_cast<ArchiveInput*>(self);
        return readArchiveBlock(a, in->fd, in->block, in->offset, in->offset, out);
    }
};

// Frees a libarchive reader when the scope ends.
struct ArchiveGuard {
    archive* a;
    ~ArchiveGuard() {
        if (a) archive_read_free(a);
    }
};

}  // namespace

ssize_t readArchiveBlock(archive* a, int fd, std::vector<char>& block, std::int64_t at,
                         std::int64_t& taken, const void** out) {
    for (;;) {
        const ssize_t got = at < 0
                                ? ::read(fd, block.data(), block.size())
                                : ::pread(fd, block.data(), block.size(), static_cast<off_t>(at));
        if (got >= 0) {
            taken += got;
            *out = block.data();
            return got;
        }
        if (errno != EINTR) {
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
    }
}

archive* newCompressedTextReader() {
    archive* a = archive_read_new();
    if (!a) return nullptr;
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_format_raw(a);
    archive_read_support_format_empty(a);  // a compressed empty text
    return a;
}

void checkWholeArchive(int fd, const std::string& fileName) {
    ArchiveInput input{fd};
    ArchiveGuard guard{newCompressedTextReader()};
    archive* a = guard.a;
    if (!a) fail(fileName, "out of memory");
    auto failHere = [&]() {
        const char* why = archive_error_string(a);
        fail(fileName, why ? why : "damaged data");
    };
    if (archive_read_open(a, &input, nullptr, &ArchiveInput::read, nullptr) != ARCHIVE_OK)
        failHere();
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) failHere();
    std::vector<char> sink(kBlockSize);
    for (;;) {
        const la_ssize_t got = archive_read_data(a, sink.data(), sink.size());
        if (got < 0) failHere();
        if (got == 0) return;
    }
}

}  // namespace slowlens
