// The collation "ZHCI" over ICU: case folding plus the "zh" collator.
#include "sql/collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>

namespace store {
namespace {

// Deleter for the std::unique_ptr that holds the collator, so ICU's ucol_close runs when the
// static below is destroyed at program exit.
struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// The "zh" collator at secondary strength, opened once.
const UCollator* zhCollator() {
    // A function-local static is set up once, even with concurrent callers; if the lambda throws,
    // the static stays unset and the next call tries again. Secondary strength counts base letters
    // and accents but not tertiary differences such as case.
    static const std::unique_ptr<UCollator, CollatorCloser> coll = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, CollatorCloser> c(ucol_open("zh", &status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU: cannot open the zh collator");
        ucol_setStrength(c.get(), UCOL_SECONDARY);
        return c;
    }();
    return coll.get();
}

// Decides the fast path of foldCase: a text with no byte at or above 0x80 is pure ASCII, for which
// lowering A to Z gives the same result as ICU's default folding; empty text counts as ASCII.
bool isAscii(std::string_view s) {
    for (unsigned char ch : s)
        if (ch >= 0x80) return false;
    return true;
}

std::u16string toUtf16(std::string_view s) {
    // A UTF-16 text never has more units than its UTF-8 form has bytes (a malformed byte becomes
    // the single unit U+FFFD), so size + 1 is enough; "中" takes 3 bytes and 1 unit. len receives
    // the units written and trims the buffer.
    std::u16string out(s.size() + 1, u'\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU: cannot convert text to UTF-16");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::string toUtf8(const std::u16string& s) {
    // Each UTF-16 unit turns into at most 3 UTF-8 bytes, and a surrogate pair of 2 units into 4,
    // so size * 3 + 1 bytes suffice.
    std::string out(s.size() * 3 + 1, '\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU: cannot convert text to UTF-8");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::u16string foldUtf16(const std::u16string& s) {
    // Folding grows a text at most threefold (e.g. U+0390).
    std::u16string out(s.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), s.data(),
                                      static_cast<int32_t>(s.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU: cannot fold the case of a text");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

int compareFolded(const std::string& fa, const std::string& fb) {
    // Identical folds return 0 without calling the collator; this is the only path that returns 0.
    if (fa == fb) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        ucol_strcollUTF8(zhCollator(), fa.data(), static_cast<int32_t>(fa.size()), fb.data(),
                         static_cast<int32_t>(fb.size()), &status);
    // When the collator ranks two different folds equal, or ICU fails, the folded bytes decide, so
    // texts are equal only when their folds match byte for byte; this is the same tie rule as the
    // tail that sortKey appends.
    if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    return fa < fb ? -1 : 1;
}

// SQLite's comparison callback: the first argument is the user data, registered as nullptr, and na
// and nb are byte counts of texts that need not end in a zero byte.
int zhciCompare(void*, int na, const void* a, int nb, const void* b) {
    try {
        // compareText folds both texts and compares them; an ICU exception thrown there lands in
        // the catch below.
        return compareText(std::string_view(static_cast<const char*>(a), na),
                           std::string_view(static_cast<const char*>(b), nb));
    } catch (...) {
        // A collation callback cannot fail; fall back to the byte order.
        const std::string_view sa(static_cast<const char*>(a), na);
        const std::string_view sb(static_cast<const char*>(b), nb);
        return sa.compare(sb);
    }
}

}  // namespace

std::string foldCase(std::string_view text) {
    // The ASCII path skips both UTF conversions; e.g. "AbC" becomes "abc".
    if (isAscii(text)) {
        std::string out(text);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    // Other text goes UTF-8 to UTF-16, is folded, and comes back as UTF-8, so malformed bytes
    // return as U+FFFD.
    return toUtf8(foldUtf16(toUtf16(text)));
}

int compareText(std::string_view a, std::string_view b) {
    return compareFolded(foldCase(a), foldCase(b));
}

std::string sortKey(std::string_view text) {
    // The key is built from the fold, so texts with equal folds get equal keys, as they compare
    // equal in compareText.
    const std::string folded = foldCase(text);
    const std::u16string u = toUtf16(folded);
    // A first guess of 4 bytes per unit plus 16; ucol_getSortKey returns the full key length, its
    // terminating zero included, even when the buffer is too small, so a longer key gets a second
    // call into a buffer of exactly that size.
    std::string key(u.size() * 4 + 16, '\0');
    auto run = [&] {
        return ucol_getSortKey(zhCollator(), u.data(), static_cast<int32_t>(u.size()),
                               reinterpret_cast<uint8_t*>(key.data()),
                               static_cast<int32_t>(key.size()));
    };
    int32_t len = run();
    if (len > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(len));
        len = run();
    }
    // The ICU key ends with its only zero byte, so the folded bytes after it
    // decide only between texts whose ICU keys are equal.
    key.resize(static_cast<std::size_t>(len));
    key += folded;
    return key;
}

namespace {

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Shared body of upperCase and lowerCase; mapper is an ICU string case function, and the empty
// locale string selects ICU's root rules.
std::string mapCase(std::string_view text, CaseMapper mapper) {
    const std::u16string u = toUtf16(text);
    // Case mapping grows a text at most threefold.
    std::u16string out(u.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    // len is the mapped length in UTF-16 units, which can exceed the input: "ß" maps upward to
    // "SS", 2 units from 1.
    const int32_t len = mapper(out.data(), static_cast<int32_t>(out.size()), u.data(),
                               static_cast<int32_t>(u.size()), "", &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU: cannot change the case of a text");
    out.resize(static_cast<std::size_t>(len));
    return toUtf8(out);
}

}  // namespace

std::string upperCase(std::string_view text) {
    return mapCase(text, u_strToUpper);
}
std::string lowerCase(std::string_view text) {
    return mapCase(text, u_strToLower);
}

void registerCollation(sqlite3* db) {
    // Opens the collator now, so an ICU failure throws from here to the caller; inside zhciCompare
    // the same failure would be caught and turned into plain byte order.
    zhCollator();
    const int rc =
        sqlite3_create_collation_v2(db, "ZHCI", SQLITE_UTF8, nullptr, zhciCompare, nullptr);
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

}  // namespace store
