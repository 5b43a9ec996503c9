// ClickHouse's HTTP interface through libcurl (see clickhouse_http.h).
#include "store/clickhouse_http.h"

#include "analysis/clickhouse_sql.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace store {

// The owner of one curl easy handle and its header list (design note 3).
class CurlHandle {
  public:
    CurlHandle() {
        // call_once runs curl_global_init once per process, even when clients are made on several
        // threads at once.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        handle_ = curl_easy_init();
        if (handle_ == nullptr) throw std::runtime_error("cannot start libcurl");
        // An "Expect:" header with no value stops curl from sending Expect: 100-continue for large
        // bodies, so an insert's rows go out without a wait for the server's go-ahead.
        headers_ = curl_slist_append(nullptr, "Expect:");
        headers_ = curl_slist_append(headers_, "Content-Type: text/plain; charset=UTF-8");
    }
    ~CurlHandle() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(handle_);
    }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    CURL* get() const { return handle_; }
    curl_slist* headers() const { return headers_; }

  private:
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
};

namespace {

// Write callback: each chunk curl hands over is appended to the std::string given as
// CURLOPT_WRITEDATA; returning size * count tells curl every byte was taken.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A nonzero return makes curl abort the transfer with CURLE_ABORTED_BY_CALLBACK, which post turns
// into ClickHouseError of Kind::Interrupted.
int progress(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const ClickHouseClient*>(client)->stopWanted() ? 1 : 0;
}

// What follows "Code: " in an error body of ClickHouse; 0 when none.
int errorCode(const std::string& body) {
    // For "Code: 516. DB::Exception: ..." at points at 'C', the 6 skips "Code: ", and atoi reads
    // 516, stopping at the '.'; with no digits there atoi gives 0.
    const auto at = body.find("Code: ");
    if (at == std::string::npos) return 0;
    return std::atoi(body.c_str() + at + 6);
}

// Only trailing line feeds, carriage returns and spaces go; leading ones stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Letters, digits and "-_.~" stay; every other byte, each byte of a UTF-8 character too, becomes
// %XY in upper-case hex, so "a b" gives "a%20b", and 3 bytes per input byte is the most that is
// reserved.
std::string percentEncoded(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The address's URL checked and without a trailing '/' (design note 1).
std::string checkedUrl(std::string url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos ||
        (url.compare(0, scheme, "http") != 0 && url.compare(0, scheme, "https") != 0))
        throw std::invalid_argument("the ClickHouse URL must start with http:// or https://");
    const auto authorityEnd = url.find_first_of("/?#", scheme + 3);
    const auto authority =
        url.substr(scheme + 3, authorityEnd == std::string::npos ? std::string::npos
                                                                 : authorityEnd - scheme - 3);
    if (authority.find('@') != std::string::npos)
        throw std::invalid_argument(
            "the ClickHouse URL must not hold a user or password; give the user with --user and "
            "the password with --password-prompt or --password-file");
    if (authority.empty()) throw std::invalid_argument("the ClickHouse URL names no host");
    if (url.find_first_of("?#", scheme + 3) != std::string::npos)
        throw std::invalid_argument("the ClickHouse URL must not hold a query (?...)");
    while (url.size() > scheme + 3 && url.back() == '/') url.pop_back();
    return url;
}

// quote decides only how a single quote is written; every byte not named in the switch, UTF-8
// bytes included, is copied as it is.
void appendEscaped(std::string& out, std::string_view text, bool quote) {
    for (const char ch : text) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\'':
                out += quote ? "\\'" : "'";
                break;
            default:
                out += ch;
        }
    }
}

}  // namespace

ClickHouseClient::ClickHouseClient(ClickHouseAddress address)
    : address_(std::move(address)), curl_(std::make_unique<CurlHandle>()) {
    // A bad URL throws here, after the CurlHandle was made; the unique_ptr member frees it as the
    // half-built object unwinds.
    address_.url = checkedUrl(address_.url);
}

ClickHouseClient::~ClickHouseClient() {
    // The password leaves no copy of ours in freed memory.
    volatile char* p = address_.password.data();
    for (std::size_t i = 0; i < address_.password.size(); ++i) p[i] = 0;
}

void ClickHouseClient::setTimeouts(long connectSeconds, long totalSeconds) {
    connectTimeout_ = connectSeconds;
    totalTimeout_ = totalSeconds;
}

std::string ClickHouseClient::query(const std::string& sql) {
    return post("", sql, true);
}

// Differs from query only by leaving out the database parameter.
std::string ClickHouseClient::queryServer(const std::string& sql) {
    return post("", sql, false);
}

// The INSERT statement goes in the URL's query parameter and the rows are the whole POST body.
void ClickHouseClient::insert(const std::string& insertSql, std::string_view body) {
    post(insertSql, body, true);
}

std::string ClickHouseClient::post(const std::string& query, std::string_view body,
                                   bool inDatabase) {
    CURL* c = curl_->get();
    // curl_easy_reset drops the previous request's options but keeps the handle's open
    // connections, so the connection is still reused.
    curl_easy_reset(c);
    std::string target = address_.url + "/";
    char sep = '?';
    if (inDatabase && !address_.database.empty()) {
        target += sep + std::string("database=") + percentEncoded(address_.database);
        sep = '&';
    }
    if (!query.empty()) target += sep + std::string("query=") + percentEncoded(query);
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    // Stops curl from using signals for its timeouts, which a program with several threads needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    // An explicit size lets the body hold NUL bytes; curl reads body.data() during perform, while
    // the view is still valid.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, curl_->headers());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, address_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, address_.password.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    // Progress calls are off by default; turning them on with this as their data lets progress()
    // ask stopWanted() during the transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout_);
    // A total timeout of 0 means no limit to curl, the default here.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, totalTimeout_);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    // Zeroed so an empty buffer after a failure means curl wrote nothing and curl_easy_strerror
    // gives the reason instead.
    char curlWords[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlWords);

    const CURLcode rc = curl_easy_perform(c);
    using Kind = ClickHouseError::Kind;
    const std::string at = " (ClickHouse at " + address_.url + ")";
    if (rc != CURLE_OK) {
        const std::string why = curlWords[0] != '\0' ? curlWords : curl_easy_strerror(rc);
        switch (rc) {
            case CURLE_ABORTED_BY_CALLBACK:
                throw ClickHouseError(Kind::Interrupted, "stopped: the request to ClickHouse at " +
                                                             address_.url + " was interrupted");
            case CURLE_COULDNT_CONNECT:
                throw ClickHouseError(Kind::Connection,
                                      "cannot connect to ClickHouse at " + address_.url +
                                          ": the connection was refused or the host is "
                                          "unreachable (is the server running and listening "
                                          "there?): " +
                                          why);
            case CURLE_COULDNT_RESOLVE_HOST:
                throw ClickHouseError(Kind::Connection, "cannot connect to ClickHouse at " +
                                                            address_.url +
                                                            ": unknown host name: " + why);
            case CURLE_OPERATION_TIMEDOUT:
                throw ClickHouseError(Kind::Timeout, "ClickHouse at " + address_.url +
                                                         " did not answer in time: " + why);
            default:
                throw ClickHouseError(Kind::Connection, "the request to ClickHouse at " +
                                                            address_.url + " failed: " + why);
        }
    }
    long status = 0;
    // The status is read only after the transfer succeeded; any answer other than 200 is taken as
    // an error whose body holds ClickHouse's words.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) return answer;
    const int code = errorCode(answer);
    // A login is taken as refused on ClickHouse's codes 192, 193 and 516, or on 401 or 403 with no
    // code in the body; the message names the user, never the password.
    if (code == 192 || code == 193 || code == 516 || (status == 401 && code == 0) ||
        (status == 403 && code == 0)) {
        throw ClickHouseError(Kind::Authentication,
                              "ClickHouse at " + address_.url + " refused the login of user '" +
                                  address_.user +
                                  "': the user is unknown or the password was refused. "
                                  "ClickHouse said: " +
                                  trimmed(answer),
                              code);
    }
    std::string words = trimmed(answer);
    // An error answer with an empty body still gives a message, such as "HTTP status 502".
    if (words.empty()) words = "HTTP status " + std::to_string(status);
    throw ClickHouseError(Kind::Server, "ClickHouse error" + at + ": " + words, code);
}

std::string escapeTsv(std::string_view text) {
    std::string out;
    // The extra 8 bytes leave room for a few escapes; more escapes simply grow the string.
    out.reserve(text.size() + 8);
    appendEscaped(out, text, false);
    return out;
}

void appendTsv(std::string& out, std::string_view text) {
    appendEscaped(out, text, false);
}

// "a\\tb" (backslash, t) gives a, tab, b; "\\\\" gives one backslash, and any unlisted escaped
// byte stands for itself.
std::string unescapeTsv(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bytes up to the next backslash as they are, in one piece.
        const std::size_t slash = field.find('\\', i);
        // A backslash as the field's last byte has nothing to escape and is copied as it is.
        if (slash == std::string_view::npos || slash + 1 == field.size()) {
            out.append(field.substr(i));
            break;
        }
        out.append(field.substr(i, slash - i));
        // i first lands on the backslash, ++i moves to the escape letter, and the loop's own ++i
        // then steps past it.
        i = slash;
        const char e = field[++i];
        switch (e) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            // \a and \v are decoded although escapeTsv never writes them.
            case 'a':
                out += '\a';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += e;  // \\ \' and any other escaped byte stand for themselves
        }
    }
    return out;
}

// One escaping of SQL texts for ClickHouse: the reports' (analysis/clickhouse_sql.h).
std::string quoteSql(std::string_view text) {
    // Both quoting helpers forward to the reports' ch:: functions, so stored and queried texts are
    // escaped one way.
    return ch::literal(text);
}

std::string quoteName(std::string_view name) {
    return ch::identifier(name);
}

}  // namespace store
