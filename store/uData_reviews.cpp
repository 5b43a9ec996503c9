// The reviews of the data module (see uData.h and analysis/reviews.h): each
// change is one transaction; an export is written whole or not at all.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/datetime.h"
#include "engine/connection.h"
#include "store/store_file.h"
#include "store/uData.h"
#include "xls/save_files.h"

namespace {

// Runs action in a transaction of conn, rolled back when it throws.
template <typename Action>
auto inTransaction(store::Connection& conn, Action action) {
    // Commits only when the action returns; its result is passed back through the commit.
    conn.begin();
    try {
        auto result = action();
        conn.commit();
        return result;
    } catch (...) {
        // A rollback happens only while a transaction is still open, so the action's own exception
        // is the one rethrown.
        if (conn.inTransaction()) conn.rollback();
        throw;
    }
}

}  // namespace

std::string Tdat::loginName() {
    // The name comes from the password entry of the real user ID, then from a non-empty USER
    // variable, else it is empty.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return {};
}

store::Review Tdat::saveReview(store::ReviewKind kind, std::int64_t id, store::ReviewInput input) {
    // Defaults are filled before the transaction opens: an empty reviewer becomes the login name,
    // and a time of 0 becomes the local time now.
    if (input.reviewer.empty()) input.reviewer = loginName();
    if (input.at == 0) input.at = slowlens::localNow();
    return inTransaction(conn, [&] { return store::saveReview(conn, kind, id, input); });
}

std::optional<store::Review> Tdat::findReview(store::ReviewKind kind, std::int64_t id) {
    return store::findReview(conn, kind, id);
}

std::vector<store::Review> Tdat::reviews() {
    return store::allReviews(conn);
}

bool Tdat::anyReview() {
    return store::anyReview(conn);
}

std::int64_t Tdat::clearReviews() {
    return inTransaction(conn, [&] { return store::clearReviews(conn); });
}

std::vector<store::Review> Tdat::recheckReviews() {
    return inTransaction(conn, [&] { return store::recheckFixed(conn, slowlens::localNow()); });
}

void Tdat::exportReviews(const std::string& sFileName) {
    // The store's own file is refused before any text is built, so it is never overwritten with an
    // export.
    if (store::isStoreFile(databasePath(), sFileName))
        throw std::runtime_error("Cannot write \"" + sFileName + "\": it is the store's own file");
    const std::string text = store::reviewsText(reviews(), store::reviewFormatOf(sFileName));
    // writeTextFile returns an empty text on success, or the reason it failed.
    const std::string reason = xls::writeTextFile(sFileName, text);
    if (!reason.empty()) throw std::runtime_error("Cannot write \"" + sFileName + "\": " + reason);
}

store::ReviewMerge Tdat::importReviews(const std::string& sFileName) {
    if (store::isStoreFile(databasePath(), sFileName))
        throw std::runtime_error("Cannot read \"" + sFileName + "\": it is the store's own file");
    std::ifstream in(sFileName, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open \"" + sFileName + "\": " + std::strerror(errno));
    // The whole file is read as raw bytes, with no newline translation.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<store::Review> incoming;
    // Parsing finishes before the transaction opens, so a malformed file leaves the store
    // untouched; its error gets the file name in front.
    try {
        incoming = store::parseReviews(text, store::reviewFormatOf(sFileName));
    } catch (const std::exception& e) {
        throw std::runtime_error("\"" + sFileName + "\", " + e.what());
    }
    return inTransaction(conn, [&] { return store::mergeReviews(conn, incoming); });
}

std::vector<store::CheckFinding> Tdat::checkRanges(const store::CheckRequest& request) {
    // The recheck commits in its own transaction before the ranges are checked.
    recheckReviews();
    return store::checkRanges(conn, request);
}
