// Repair of a store (see repair.h).
//
// Design notes:
//  1. The empty image (empty_image.h) holds every object of the newest
//     schema; it is attached read-only from memory and is the list of what a
//     store must have.  Tables missing from the store are made from its text
//     first, then every migration step runs (they make only what is missing,
//     migrations.h note 5), then whatever of the image is still missing.
//  2. The summary tables, their triggers and the view log_iso hold nothing
//     of their own: they are dropped and made again, and the summary is
//     filled from log by its step.
#include "repair.h"

#include <cstring>
#include <set>
#include <stdexcept>

#include "empty_image.h"
#include "migrations.h"

namespace store {
namespace {

class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        return false;
    }
    std::string text(int i) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return t ? t : "";
    }
    int integer(int i) const { return sqlite3_column_int(stmt_, i); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The empty image, attached as schema "image" for as long as the object
// lives (design note 1).
class AttachedImage {
  public:
    explicit AttachedImage(sqlite3* db) : db_(db) {
        execSchemaSQL(db, "ATTACH ':memory:' AS image");
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(kEmptyImageSize));
        if (copy == nullptr) {
            detach();
            throw std::runtime_error("out of memory");
        }
        std::memcpy(copy, kEmptyImage, kEmptyImageSize);
        copy[18] = copy[19] = 1;  // read as a rollback-journal file: no WAL in memory
        const int rc = sqlite3_deserialize(db, "image", copy, kEmptyImageSize, kEmptyImageSize,
                                           SQLITE_DESERIALIZE_FREEONCLOSE |
                                               SQLITE_DESERIALIZE_READONLY);
        if (rc != SQLITE_OK) {
            const std::string words = sqlite3_errmsg(db);
            detach();
            throw std::runtime_error("cannot read the empty image: " + words);
        }
    }
    ~AttachedImage() { detach(); }
    AttachedImage(const AttachedImage&) = delete;
    AttachedImage& operator=(const AttachedImage&) = delete;

  private:
    void detach() { sqlite3_exec(db_, "DETACH image", nullptr, nullptr, nullptr); }
    sqlite3* db_;
};

std::set<std::string> namesInStore(sqlite3* db) {
    Stmt s(db, "select name from main.sqlite_schema where name not like 'sqlite_%'");
    std::set<std::string> names;
    while (s.step()) names.insert(s.text(0));
    return names;
}

// An object of the newest schema: its type, name and CREATE text.
struct SchemaObject {
    std::string type, name, sql;
};

// Every object of the empty image, in the order it was made.  The image is
// detached again before the store is changed: unqualified names of the
// steps' statements must never reach it.
std::vector<SchemaObject> newestSchema(sqlite3* db) {
    AttachedImage image(db);
    Stmt s(db,
           "select type, name, sql from image.sqlite_schema where sql is not null"
           " and name not like 'sqlite_%' order by rowid");
    std::vector<SchemaObject> objects;
    while (s.step()) objects.push_back({s.text(0), s.text(1), s.text(2)});
    return objects;
}

// Makes the objects of one type that the store lacks; adds their names to
// made.
void makeMissing(sqlite3* db, const std::vector<SchemaObject>& schema, const std::string& type,
                 std::vector<std::string>& made) {
    const std::set<std::string> have = namesInStore(db);
    for (const SchemaObject& o : schema) {
        if (o.type != type || have.count(o.name)) continue;
        execSchemaSQL(db, (o.sql + ";").c_str());
        made.push_back(o.name);
    }
}

}  // namespace

RepairReport repairStore(sqlite3* db) {
    RepairReport report;
    report.versionBefore = schemaVersion(db);
    const std::vector<SchemaObject> schema = newestSchema(db);
    execSchemaSQL(db, "BEGIN IMMEDIATE");
    try {
        const std::set<std::string> before = namesInStore(db);
        report.fileRecordsLost = !before.count("logfile");
        // Derived objects go and come back (design note 2).
        for (const char* drop :
             {"DROP VIEW IF EXISTS main.log_iso", "DROP TRIGGER IF EXISTS main.log_summary_insert",
              "DROP TRIGGER IF EXISTS main.log_summary_delete",
              "DROP TRIGGER IF EXISTS main.log_summary_update_old",
              "DROP TRIGGER IF EXISTS main.log_summary_update_new",
              "DROP TABLE IF EXISTS main.logdaysummary", "DROP TABLE IF EXISTS main.logsummary"})
            execSchemaSQL(db, drop);
        std::vector<std::string> made;
        makeMissing(db, schema, "table", made);
        int n = 0;
        const MigrationStep* steps = migrationSteps(&n);
        for (int i = 0; i < n; ++i) {
            try {
                steps[i].apply(db);
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string(steps[i].what) + ": " + e.what());
            }
        }
        for (const char* type : {"index", "view", "trigger"}) makeMissing(db, schema, type, made);
        execSchemaSQL(db,
                      "INSERT OR IGNORE INTO logdb (name) SELECT DISTINCT dbname FROM log"
                      " WHERE dbname IS NOT NULL AND dbname <> ''");
        for (const SchemaObject& o : schema)
            if (!before.count(o.name)) report.recreated.push_back(o.name);
        report.versionAfter = newestSchemaVersion();
        execSchemaSQL(db, ("PRAGMA user_version=" + std::to_string(report.versionAfter)).c_str());
        execSchemaSQL(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return report;
}

}  // namespace store
