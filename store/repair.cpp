// Repair of a store (see repair.h).
//
// Design notes:
//  1. The empty image (schema/empty_image.h) holds every object of the newest
//     schema; it is attached read-only from memory and is the list of what a
//     store must have.  Tables missing from the store are made from its text
//     first, then every migration step runs (they make only what is missing,
//     schema/migrations.h note 5), then whatever of the image is still missing.
//  2. The summary tables, their triggers and the view log_iso hold nothing
//     of their own: they are dropped and made again, and the summary is
//     filled from log by its step.
#include "store/repair.h"

#include <cstring>
#include <set>
#include <stdexcept>

#include "engine/engine.h"
#include "schema/empty_image.h"
#include "schema/migrations.h"

namespace store {
namespace {

// The text of a statement's column i, or "" for a null.
std::string textAt(Statement& s, int i) {
    const Value v = s.column(i);
    const auto* t = std::get_if<std::string>(&v);
    return t ? *t : std::string();
}

// The empty image, attached as schema "image" for as long as the object
// lives (design note 1).
class AttachedImage {
  public:
    explicit AttachedImage(Connection& conn) : db_(conn.handle()) {
        conn.exec("ATTACH ':memory:' AS image");
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(kEmptyImageSize));
        if (copy == nullptr) {
            detach();
            throw std::runtime_error("out of memory");
        }
        std::memcpy(copy, kEmptyImage, kEmptyImageSize);
        copy[18] = copy[19] = 1;  // read as a rollback-journal file: no WAL in memory
        const int rc =
            sqlite3_deserialize(db_, "image", copy, kEmptyImageSize, kEmptyImageSize,
                                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        if (rc != SQLITE_OK) {
            const std::string words = sqlite3_errmsg(db_);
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

std::set<std::string> namesInStore(Connection& conn) {
    Statement s(conn, "select name from main.sqlite_schema where name not like 'sqlite_%'");
    std::set<std::string> names;
    while (s.step()) names.insert(textAt(s, 0));
    return names;
}

// An object of the newest schema: its type, name and CREATE text.
struct SchemaObject {
    std::string type, name, sql;
};

// Every object of the empty image, in the order it was made.  The image is
// detached again before the store is changed: unqualified names of the
// steps' statements must never reach it.
std::vector<SchemaObject> newestSchema(Connection& conn) {
    AttachedImage image(conn);
    Statement s(conn,
                "select type, name, sql from image.sqlite_schema where sql is not null"
                " and name not like 'sqlite_%' order by rowid");
    std::vector<SchemaObject> objects;
    while (s.step()) objects.push_back({textAt(s, 0), textAt(s, 1), textAt(s, 2)});
    return objects;
}

// Makes the objects of one type that the store lacks; adds their names to
// made.
void makeMissing(Connection& conn, const std::vector<SchemaObject>& schema, const std::string& type,
                 std::vector<std::string>& made) {
    const std::set<std::string> have = namesInStore(conn);
    for (const SchemaObject& o : schema) {
        if (o.type != type || have.count(o.name)) continue;
        conn.exec(o.sql);
        made.push_back(o.name);
    }
}

}  // namespace

RepairReport repairStore(Connection& conn) {
    sqlite3* db = conn.handle();
    RepairReport report;
    report.versionBefore = schemaVersion(db);
    const std::vector<SchemaObject> schema = newestSchema(conn);
    conn.exec("BEGIN IMMEDIATE");
    try {
        const std::set<std::string> before = namesInStore(conn);
        report.fileRecordsLost = !before.count("logfile");
        // Derived objects go and come back (design note 2).
        for (const char* drop :
             {"DROP VIEW IF EXISTS main.log_iso", "DROP TRIGGER IF EXISTS main.log_summary_insert",
              "DROP TRIGGER IF EXISTS main.log_summary_delete",
              "DROP TRIGGER IF EXISTS main.log_summary_update_old",
              "DROP TRIGGER IF EXISTS main.log_summary_update_new",
              "DROP TABLE IF EXISTS main.logdaysummary", "DROP TABLE IF EXISTS main.logsummary"})
            conn.exec(drop);
        std::vector<std::string> made;
        makeMissing(conn, schema, "table", made);
        int n = 0;
        const MigrationStep* steps = migrationSteps(&n);
        for (int i = 0; i < n; ++i) {
            try {
                steps[i].apply(db);
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string(steps[i].what) + ": " + e.what());
            }
        }
        for (const char* type : {"index", "view", "trigger"}) makeMissing(conn, schema, type, made);
        conn.exec(
            "INSERT OR IGNORE INTO logdb (name) SELECT DISTINCT dbname FROM log"
            " WHERE dbname IS NOT NULL AND dbname <> ''");
        for (const SchemaObject& o : schema)
            if (!before.count(o.name)) report.recreated.push_back(o.name);
        report.versionAfter = newestSchemaVersion();
        conn.exec("PRAGMA user_version=" + std::to_string(report.versionAfter));
        conn.exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return report;
}

}  // namespace store
