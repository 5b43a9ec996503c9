// A private MariaDB server (mariadb_server.h) with a small shop database for
// the tests of live EXPLAIN: a table with and without a useful index, its
// own slow log imported into a store, and runs written by hand for the texts
// a server never logs (a second statement after ';', a cut INSERT).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/connection.h"
#include "store/uData.h"
#include "tests/support/mariadb_server.h"
#include "tests/support/test_files.h"

namespace explaintest {

// The shop: item (200 rows; primary key on id, index on name, none on
// price) and t (one row), then the statements whose runs are explained.
inline std::string workload() {
    std::string sql =
        "create database shop;\n"
        "use shop;\n"
        "create table item (id int primary key, price int, name varchar(20),"
        " key name_idx (name));\n"
        "create table t (a int);\n"
        "insert into t values (1);\n"
        "insert into item values ";
    for (int i = 1; i <= 200; ++i)
        sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i % 7) + ", 'n" +
               std::to_string(i % 13) + "')";
    sql += ";\n";
    sql += "select * from item where price = 3;\n";
    sql += "select * from item where id = 7;\n";
    sql += "select * from item where name = 'n3';\n";
    sql += "update item set price = price + 1 where price = 2;\n";
    sql += "select price, count(*) from item group by price order by count(*) desc;\n";
    // The server logs a statement after its client may have gone: one more
    // statement makes sure the one before it is in the log.
    sql += "do 0;\n";
    return sql;
}

// Two runs no server writes: a second statement after ';', and a long
// INSERT that the import cuts.
inline std::string handWrittenLog() {
    std::string longInsert = "INSERT INTO t VALUES (1)";
    while (longInsert.size() < 12000) longInsert += ", (1)";
    return "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-log. started with:\n"
           "# Time: 240501 10:00:00\n"
           "# User@Host: root[root] @ localhost []\n"
           "# Query_time: 1.500000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 0\n"
           "use shop;\n"
           "SET timestamp=1714557600;\n"
           "SELECT 1; DROP TABLE t;\n"
           "# Time: 240501 10:00:01\n"
           "# User@Host: root[root] @ localhost []\n"
           "# Query_time: 2.500000  Lock_time: 0.000000 Rows_sent: 0  Rows_examined: 0\n"
           "SET timestamp=1714557601;\n" +
           longInsert + ";\n";
}

// The server, its workload run and both logs imported into a store in a
// temporary folder.
class ShopServer {
  public:
    ShopServer() : dir_("slowlens-explain") {
        server_ = std::make_unique<testdb::MariaDbServer>();
        const auto r = server_->run(workload());
        if (r.status != 0) throw std::runtime_error("workload failed: " + r.err);
        dat_ = std::make_unique<Tdat>(dir_ / "log.mdb");
        dat_->DataModuleCreate();
        dat_->importSlowLog(server_->slowLog().string());
        testfiles::writeFile(dir_ / "hand.log", handWrittenLog());
        dat_->importSlowLog((dir_ / "hand.log").string());
    }

    testdb::MariaDbServer& server() { return *server_; }
    Tdat& dat() { return *dat_; }
    std::filesystem::path folder() const { return dir_.path(); }

    // The fingerprint id whose text is LIKE pattern; throws naming the
    // stored fingerprints when none is.
    std::int64_t group(const std::string& pattern) {
        store::Statement s(dat_->conn, "select id from normsql where normsql like ?1 order by id");
        s.bindText(1, pattern);
        if (s.step()) return s.columnInt64(0);
        std::string all;
        store::Statement each(dat_->conn, "select normsql from normsql");
        while (each.step()) all += "\n  " + std::string(each.columnText(0).substr(0, 100));
        throw std::runtime_error("no fingerprint is like " + pattern + "; stored:" + all);
    }

    // The root account over the socket, with the shop as default database.
    live::ServerAddress root() const {
        live::ServerAddress a;
        a.socket = server_->socket();
        a.user = "root";
        a.database = "shop";
        return a;
    }

  private:
    testfiles::TempDir dir_;
    std::unique_ptr<testdb::MariaDbServer> server_;
    std::unique_ptr<Tdat> dat_;
};

// Every file under `folder` whose bytes hold `needle`.
inline std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder,
                                                       const std::string& needle) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        if (testfiles::readFile(e.path()).find(needle) != std::string::npos)
            found.push_back(e.path());
    }
    return found;
}

}  // namespace explaintest
