// Decompressing sources (see decompress.h): gzip through zlib, xz, zstd and
// bzip2 through libarchive's raw format.
//
// Design notes:
// 1. Both pull the file's bytes in blocks and count them: progress reports
//    how much of the compressed file was taken.
// 2. A damaged or cut archive makes reading fail; the error names the file
//    and gives the library's words.  gzip goes through zlib because it checks
//    each member's CRC (libarchive's gzip reader does not); the other three
//    libraries check their own sums.
// 3. A gzip file may hold several members one after the other (cat a.gz
//    b.gz); their texts follow each other.  Zeros after the last member end
//    the text, as gzip takes them; other bytes there are an error.
// 4. No text is handed out before its check sums were seen to hold: each
//    gzip member is decompressed once into nothing before its text is read
//    (compressed_check.h), and an xz, zstd or bzip2 file as a whole (their
//    blocks and frames are not visible through libarchive).  So a damaged
//    member gives no run at all, not runs with wrong figures that an import
//    would keep and that a later import of an intact copy would go on
//    after.  This costs a second decompression (about a tenth of an
//    import's time for gzip) and no memory; holding the store's commits
//    back until a member's end instead would make one transaction of a
//    whole single-member file, beyond the bounds of the import's batches.
#include "slowlog/decompress.h"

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

// Skips n bytes of a stream that cannot seek by reading them; returns how
// many there were before its end.
std::int64_t skipByReading(ByteSource& source, std::int64_t n) {
    std::vector<char> sink(kBlockSize);
    std::int64_t done = 0;
    while (done < n) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(n - done, static_cast<std::int64_t>(sink.size())));
        const std::size_t got = source.read(sink.data(), want);
        if (got == 0) break;
        done += static_cast<std::int64_t>(got);
    }
    return done;
}

class ArchiveSource : public ByteSource {
  public:
    ArchiveSource(UniqueFd fd, std::string fileName, std::int64_t fileSize)
        : fd_(std::move(fd)),
          fileName_(std::move(fileName)),
          fileSize_(fileSize),
          block_(kBlockSize) {}
    ~ArchiveSource() override {
        if (a_) archive_read_free(a_);
    }
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    void start() {
        checkWholeArchive(fd_.get(), fileName_);  // design note 4
        a_ = newCompressedTextReader();
        if (!a_) throw std::runtime_error("Cannot read file \"" + fileName_ + "\": out of memory");
        if (archive_read_open(a_, this, nullptr, &ArchiveSource::readBlock, nullptr) != ARCHIVE_OK)
            fail();
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a_, &entry);
        if (r == ARCHIVE_EOF) {
            atEnd_ = true;
        } else if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            fail();
        }
    }

    std::size_t read(char* buf, std::size_t n) override {
        if (atEnd_) return 0;
        const la_ssize_t got = archive_read_data(a_, buf, n);
        if (got < 0) fail();
        if (got == 0) atEnd_ = true;
        return static_cast<std::size_t>(got);
    }

    std::int64_t skip(std::int64_t n) override { return skipByReading(*this, n); }

    std::int64_t fileSize() const override { return fileSize_; }
    std::int64_t fileConsumed() const override { return consumed_; }
    bool compressed() const override { return true; }

  private:
    static la_ssize_t readBlock(archive* a, void* self, const void** out) {
        auto* s = static_cast<ArchiveSource*>(self);
        return readArchiveBlock(a, s->fd_.get(), s->block_, -1, s->consumed_, out);
    }

    [[noreturn]] void fail() const {
        const char* why = a_ ? archive_error_string(a_) : nullptr;
        throw std::runtime_error("Cannot read compressed file \"" + fileName_ +
                                 "\": " + (why ? why : "damaged data"));
    }

    UniqueFd fd_;
    std::string fileName_;
    std::int64_t fileSize_;
    std::vector<char> block_;
    archive* a_ = nullptr;
    std::int64_t consumed_ = 0;
    bool atEnd_ = false;
};

class GzipSource : public ByteSource {
  public:
    GzipSource(UniqueFd fd, std::string fileName, std::int64_t fileSize)
        : fd_(std::move(fd)),
          fileName_(std::move(fileName)),
          fileSize_(fileSize),
          block_(kBlockSize) {
        if (inflateInit2(&z_, 15 + 16) != Z_OK)
            throw std::runtime_error("Cannot read file \"" + fileName_ + "\": out of memory");
    }
    ~GzipSource() override { inflateEnd(&z_); }
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    std::size_t read(char* buf, std::size_t n) override {
        if (atEnd_) return 0;
        const auto want = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
        z_.next_out = reinterpret_cast<Bytef*>(buf);
        z_.avail_out = want;
        while (z_.avail_out == want) {
            if (!inMember_ && !startMember()) {
                atEnd_ = true;
                break;
            }
            if (z_.avail_in == 0 && !fill()) fail("unexpected end of file");
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                inMember_ = false;
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                fail(z_.msg ? z_.msg : "damaged data");
            }
        }
        return want - z_.avail_out;
    }

    std::int64_t skip(std::int64_t n) override { return skipByReading(*this, n); }

    std::int64_t fileSize() const override { return fileSize_; }
    std::int64_t fileConsumed() const override { return consumed_; }
    bool compressed() const override { return true; }

  private:
    // More compressed bytes; false at the end of the file.
    bool fill() {
        for (;;) {
            const ssize_t got = ::read(fd_.get(), block_.data(), block_.size());
            if (got > 0) {
                consumed_ += got;
                z_.next_in = reinterpret_cast<Bytef*>(block_.data());
                z_.avail_in = static_cast<uInt>(got);
                return true;
            }
            if (got == 0) return false;
            if (errno != EINTR) fail(std::strerror(errno));
        }
    }

    // Begins the member at the current place once it was checked whole
    // (design notes 3 and 4); false at the end of the text.
    bool startMember() {
        if (z_.avail_in == 0 && !fill()) return false;
        const std::int64_t at = consumed_ - static_cast<std::int64_t>(z_.avail_in);
        if (!checkGzipMember(fd_.get(), fileName_, at)) return false;  // zeros to the end
        inflateReset(&z_);
        inMember_ = true;
        return true;
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error("Cannot read compressed file \"" + fileName_ + "\": " + why);
    }

    UniqueFd fd_;
    std::string fileName_;
    std::int64_t fileSize_;
    std::vector<char> block_;
    z_stream z_{};
    std::int64_t consumed_ = 0;
    bool inMember_ = false;
    bool atEnd_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> openDecompressed(UniqueFd fd, const std::string& fileName,
                                             std::int64_t fileSize, Compression kind) {
    if (kind == Compression::Gzip)
        return std::make_unique<GzipSource>(std::move(fd), fileName, fileSize);
    auto source = std::make_unique<ArchiveSource>(std::move(fd), fileName, fileSize);
    source->start();
    return source;
}

}  // namespace slowlens
