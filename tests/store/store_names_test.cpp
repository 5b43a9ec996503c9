// Store names SQLite could misread: a path longer than SQLite takes, and a
// relative name that starts with "file:" (a file, never a URI).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/store/data_support.h"
#include "tests/support/store_check.h"

namespace {

namespace fs = std::filesystem;
using datatest::TempDir;

// A path of exactly `length` bytes under dir, in folders of 100 bytes.
fs::path pathOfLength(const fs::path& dir, std::size_t length) {
    fs::path p = dir;
    while (p.native().size() + 1 + 100 + 1 + 20 < length) p /= std::string(100, 'd');
    fs::create_directories(p);
    const std::size_t rest = length - p.native().size() - 1;
    return p / (std::string(rest - 4, 's') + ".mdb");
}

struct LengthCase {
    std::size_t length;
    bool opens;
};

class StorePathLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(StorePathLength, TooLongIsSaidAndLeavesNoFile) {
    TempDir dir;
    const fs::path db = pathOfLength(dir.path(), GetParam().length);
    ASSERT_EQ(db.native().size(), GetParam().length);
    Tdat dat(db);
    if (GetParam().opens) {
        EXPECT_NO_THROW(dat.DataModuleCreate());
        dat.DataModuleDestroy();
        EXPECT_STORE_SOUND(db);
        return;
    }
    try {
        dat.DataModuleCreate();
        ADD_FAILURE() << "a store of a " << GetParam().length << "-byte path opened";
    } catch (const store::EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("the path is too long for SQLite"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(db));
}

INSTANTIATE_TEST_SUITE_P(Lengths, StorePathLength,
                         ::testing::Values(LengthCase{200, true}, LengthCase{504, true},
                                           LengthCase{505, false}, LengthCase{1200, false}));

// Runs in dir as the current folder, and goes back.
class InFolder {
  public:
    explicit InFolder(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(before_); }

  private:
    fs::path before_;
};

TEST(StoreName, RelativeNameStartingWithFileIsAFileName) {
    TempDir dir;
    for (const char* name : {"file:uri.mdb", "file:x.mdb?mode=ro"}) {
        SCOPED_TRACE(name);
        {
            InFolder here(dir.path());
            auto dat = datatest::openModule(name);
            dat->conn.exec("insert into account (account) values ('someone')");
        }
        ASSERT_TRUE(fs::exists(dir / name));
        EXPECT_STORE_SOUND(dir / name);
    }
}

}  // namespace
