// Creation of the data module: the empty image written when log.mdb is
// missing, an existing file kept, a path where nothing can be written, and
// the schema the image carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "schema/empty_image.h"
#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

std::string imageBytes() {
    // Built with an explicit size so that zero bytes inside the image are kept rather than ending
    // the string.
    return {reinterpret_cast<const char*>(store::kEmptyImage), store::kEmptyImageSize};
}

TEST(DataCreate, MissingFileGetsTheImageByteForByte) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    auto dat = datatest::openModule(db);
    EXPECT_TRUE(dat->conn.connected());
    EXPECT_EQ(datatest::readFile(db), imageBytes());
    EXPECT_FALSE(dat->qryLog.active());
    // The statement text of qryLog is set on creation, but the query stays closed.
    EXPECT_EQ(dat->qryLog.sql(), "select top 1 * from log");
    EXPECT_EQ(dat->slAccountIdx.size(), 0u);
    EXPECT_EQ(dat->slNormSQLIdx.size(), 0u);
}

TEST(DataCreate, ImageIsAnEmptyWalDatabaseWithPages) {
    const std::string bytes = imageBytes();
    ASSERT_GE(bytes.size(), 100u);
    // SQLite file header: a 16-byte magic string, the page size at bytes 16–17 big-endian, and
    // bytes 18 and 19 set to 2 for write-ahead logging.
    EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    // For example, bytes 0x10 and 0x00 give 16 * 256 + 0 = 4096.
    EXPECT_EQ(static_cast<unsigned char>(bytes[16]) * 256 + static_cast<unsigned char>(bytes[17]),
              4096);
    EXPECT_EQ(bytes[18], 2) << "write version: WAL";
    EXPECT_EQ(bytes[19], 2) << "read version: WAL";
    // The image holds whole pages only.
    EXPECT_EQ(bytes.size() % 4096, 0u);
}

TEST(DataCreate, FirstRowOfEveryTableGetsIdOne) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    // The image has no rows, so the first row each table gets has id 1.
    for (const char* table : {"log", "account", "normsql"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(datatest::scalar(dat->conn, std::string("select count(*) from ") + table), 0);
    }
    // The two-argument form stores a missing account and returns its new id; getNormSQLID does the
    // same for a fingerprint.
    EXPECT_EQ(dat->getAccountID("root", "localhost"), 1);
    EXPECT_EQ(dat->getNormSQLID("select ?"), 1);
    dat->conn.exec("insert into log (squery) values ('select 1')");
    EXPECT_EQ(datatest::scalar(dat->conn, "select max(id) from log"), 1);
}

struct ColumnCase {
    const char* table;
    const char* columns;  // name:type:default, in order
};

// id has no default in any table, while the figures of log and logfile default to 0.
const ColumnCase kColumns[] = {
    {"log",
     "id:INTEGER:|exectime:DATETIME:|normid:INTEGER:|accountid:INTEGER:|querytime:DOUBLE:0|"
     "locktime:DOUBLE:0|rowssent:BIGINT:0|rowsexamined:BIGINT:0|squery:TEXT:|dbname:VARCHAR(64):|"
     "serverid:INTEGER:|"},
    {"account", "id:INTEGER:|account:VARCHAR(40):|"},
    {"normsql",
     "id:INTEGER:|sqltype:VARCHAR(10):|normmd5:VARCHAR(32):|normsql:TEXT:|classid:INTEGER:|"},
    {"sqlclass", "id:INTEGER:|sqltype:VARCHAR(10):|classmd5:VARCHAR(32):|classsql:TEXT:|"},
    {"logfile",
     "id:INTEGER:|path:TEXT:|size:BIGINT:0|headmd5:VARCHAR(32):|headsize:INTEGER:0|"
     "endoffset:BIGINT:0|lasttime:TEXT:|lastdb:TEXT:|runs:BIGINT:0|tailmd5:VARCHAR(32):|"
     "tailsize:INTEGER:0|server:TEXT:|timezone:TEXT:|"},
};

TEST(DataCreate, TablesHaveTheirColumnsInOrder) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    for (const auto& c : kColumns) {
        SCOPED_TRACE(c.table);
        // table_info yields one row per column (cid, name, type, notnull, default, pk); only name,
        // type and default are used.
        store::Statement st(dat->conn, std::string("pragma table_info(") + c.table + ")");
        std::string got;
        while (st.step()) {
            // A null default is written as empty, so "id:INTEGER:" means no default is declared.
            const auto def = st.column(4);
            got += std::get<std::string>(st.column(1)) + ":" + std::get<std::string>(st.column(2)) +
                   ":" + (store::isNull(def) ? "" : std::get<std::string>(def)) + "|";
        }
        EXPECT_EQ(got, c.columns);
    }
}

TEST(DataCreate, TextColumnsCompareWithoutCaseAndRejectEmptyStatements) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    dat->conn.exec("insert into account (account) values ('Root@LocalHost')");
    // Stored in mixed case and found by lower-case text, because the account column compares
    // without case.
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(*) from account where account = 'root@localhost'"),
              1);
    // An empty statement text fails, while null passes and an empty account is accepted.
    EXPECT_THROW(dat->conn.exec("insert into log (squery) values ('')"), store::EngineError);
    dat->conn.exec("insert into log (squery) values (null)");  // no column is required
    dat->conn.exec("insert into account (account) values ('')");
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from account"), 2);
}

TEST(DataCreate, IndexesNamedAfterTheirTables) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    // Automatic indexes have a null sql, so only declared indexes are listed.
    store::Statement st(dat->conn,
                        "select name from sqlite_schema where type = 'index' and sql is not null"
                        " order by name");
    std::vector<std::string> names;
    while (st.step()) names.push_back(std::get<std::string>(st.column(0)));
    for (const char* want : {"account_account", "log_accountid", "log_exectime", "log_normid",
                             "normsql_normmd5", "normsql_sqltype"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    }
    // An index of the row id would repeat the table's own order.
    for (const char* gone : {"account_id", "log_id", "normsql_id"})
        EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end()) << gone;
}

TEST(DataCreate, ExistingFileIsLeftAsItIs) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    {
        // This first module is destroyed at the end of the block, before the file is read.
        auto dat = datatest::openModule(db);
        dat->getAccountID("app", "10.0.0.1");
        dat->conn.exec("insert into log (accountid, squery) values (1, 'select 1')");
    }
    const std::string before = datatest::readFile(db);
    // Makes sure the file differs from the image, so the later equality shows the file was not
    // replaced.
    ASSERT_NE(before, std::string(reinterpret_cast<const char*>(store::kEmptyImage),
                                  store::kEmptyImageSize));
    auto dat = datatest::openModule(db);
    EXPECT_EQ(datatest::readFile(db), before);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 1);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from account"), 1);
    EXPECT_EQ(dat->slAccountIdx.size(), 0u) << "caches start empty";
}

TEST(DataCreate, UnwritableFolderGivesTheConnectErrorOnly) {
    TempDir dir;
    // A folder that does not exist: the image cannot be written there (also
    // for root, who may write into read-only folders).
    const auto db = dir / "missing" / "log.mdb";
    Tdat dat(db);
    // The error comes from DataModuleCreate, called on a module built from the path; afterwards
    // there is no connection and no file.
    EXPECT_THROW(dat.DataModuleCreate(), store::EngineError);
    EXPECT_FALSE(dat.conn.connected());
    EXPECT_EQ(dat.qryLog.sql(), "") << "the statement text stays unset";
    EXPECT_FALSE(std::filesystem::exists(db));
}

TEST(DataCreate, DefaultPathIsNextToTheExecutable) {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // /proc/self/exe names the running program on Linux, and the store file sits in its folder.
    EXPECT_EQ(defaultDatabasePath(), exe.parent_path() / "log.mdb");
}

}  // namespace
