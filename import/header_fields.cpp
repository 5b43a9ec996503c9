// Reading the account line and the figures line of a log entry.
#include <charconv>

#include "text_util.h"
#include "uSlowLogImport.h"

namespace {

using slowlens::trimmed;

// Value of an account or host part: the text inside its brackets when they
// are not empty, else the text before them; the whole part without any.
std::string_view bracketValue(std::string_view part) {
    part = trimmed(part);
    const auto b = part.find('[');
    if (b == std::string_view::npos) return part;
    const std::string_view tail = trimmed(part.substr(b + 1));
    if (tail == "]") return trimmed(part.substr(0, b));
    return trimmed(tail.substr(0, tail.size() - 1));
}

// Position just after label where it stands as a field of its own (at the
// start or after a blank or "#"), or npos.
std::size_t afterLabel(std::string_view s, std::string_view label) {
    for (std::size_t at = s.find(label); at != std::string_view::npos; at = s.find(label, at + 1)) {
        if (at == 0 || s[at - 1] == ' ' || s[at - 1] == '\t' || s[at - 1] == '#')
            return at + label.size();
    }
    return std::string_view::npos;
}

template <typename T>
T numberAfter(std::string_view s, std::string_view label) {
    std::size_t i = afterLabel(s, label);
    if (i == std::string_view::npos) return T{};
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    T value{};
    const char* first = s.data() + i;
    if (i < s.size() && s[i] == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
    (void)ptr;
    return ec == std::errc() ? value : T{};
}

}  // namespace

void TSlowLogImport::parseInfo(std::string_view sStr, double& query_time, double& lock_time,
                               std::int64_t& rows_sent, std::int64_t& rows_examined) {
    query_time = numberAfter<double>(sStr, "Query_time:");
    lock_time = numberAfter<double>(sStr, "Lock_time:");
    rows_sent = numberAfter<std::int64_t>(sStr, "Rows_sent:");
    rows_examined = numberAfter<std::int64_t>(sStr, "Rows_examined:");
}

void TSlowLogImport::parseHost(std::string_view sStr, std::string& sAcc, std::string& sHost) {
    std::string_view rest = trimmed(sStr.size() > 12 ? sStr.substr(12) : std::string_view());
    const auto at = rest.find('@');
    std::string_view account;
    if (at != std::string_view::npos) {
        account = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    const auto id = rest.find("Id:");
    const std::string_view host = id == std::string_view::npos ? rest : rest.substr(0, id);
    sAcc.assign(bracketValue(account));
    sHost.assign(bracketValue(host));
}
