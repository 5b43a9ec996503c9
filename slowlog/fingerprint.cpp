// Statement fingerprint: normalised text (eight PCRE2 replace-all steps),
// its MD5 key and the statement type.
//
// Design notes:
// 1. The patterns are compiled once (UTF-8 mode, newline ANY, no UCP) and
//    JIT-compiled when the library offers it; each thread keeps its own
//    match data per pattern.
// 2. A step whose pattern needs a character that the text lacks (a quote,
//    a backslash, a digit, "0x") cannot match and is skipped; the result is
//    the same as running it.
// 3. The subject is always well-formed UTF-8 (repaired first), so matching
//    skips the library's UTF check.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/md5.h"
#include "base/utf8.h"
#include "slowlog/fingerprint.h"

namespace {

enum Trigger { kSingleQuote, kDoubleQuote, kBackslashSingle, kBackslashDouble, kDigit, kHexPrefix };

struct StepDef {
    const char* pattern;
    const char* replacement;
    Trigger trigger;
};

constexpr StepDef kSteps[8] = {
    {"''", "'S'", kSingleQuote},       {"\"\"", "\"S\"", kDoubleQuote},
    {"(\\\\')", "", kBackslashSingle}, {"(\\\\\")", "\"S\"", kBackslashDouble},
    {"'[^']+'", "'S'", kSingleQuote},  {"\"[^\"]+\"", "\"S\"", kDoubleQuote},
    {"\\b\\d+\\b", "N", kDigit},       {"\\b0x[0-9A-Fa-f]+\\b", "N", kHexPrefix},
};

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

struct CompiledStep {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    bool jit = false;
};

struct CompiledSteps {
    CompiledStep steps[8];

    CompiledSteps() {
        std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
            pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
        pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
        for (int i = 0; i < 8; ++i) {
            int err = 0;
            PCRE2_SIZE offset = 0;
            pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kSteps[i].pattern),
                                             PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_NEVER_UCP,
                                             &err, &offset, context.get());
            if (!code) throw std::logic_error("fingerprint pattern does not compile");
            steps[i].code.reset(code);
            steps[i].jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
        }
    }
};

const CompiledSteps& compiledSteps() {
    static const CompiledSteps steps;
    return steps;
}

pcre2_match_data* matchData(int step) {
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data[8];
    if (!data[step]) data[step].reset(pcre2_match_data_create(1, nullptr));
    return data[step].get();
}

bool hasDigit(const std::string& s) {
    for (const char c : s)
        if (c >= '0' && c <= '9') return true;
    return false;
}

bool mayMatch(Trigger t, const std::string& s) {
    const auto has = [&s](char c) { return std::memchr(s.data(), c, s.size()) != nullptr; };
    switch (t) {
        case kSingleQuote:
            return has('\'');
        case kDoubleQuote:
            return has('"');
        case kBackslashSingle:
            return has('\\') && has('\'');
        case kBackslashDouble:
            return has('\\') && has('"');
        case kDigit:
            return hasDigit(s);
        case kHexPrefix:
            return s.find("0x") != std::string::npos;
    }
    return true;
}

int matchAt(const CompiledStep& step, pcre2_match_data* md, const std::string& s,
            PCRE2_SIZE start) {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(s.data());
    if (step.jit) return pcre2_jit_match(step.code.get(), subject, s.size(), start, 0, md, nullptr);
    return pcre2_match(step.code.get(), subject, s.size(), start, PCRE2_NO_UTF_CHECK, md, nullptr);
}

// Replaces every match of step i in text; scratch is a reusable buffer.
void replaceAll(int i, std::string& text, std::string& scratch) {
    const CompiledStep& step = compiledSteps().steps[i];
    pcre2_match_data* md = matchData(i);
    const std::string_view replacement = kSteps[i].replacement;
    PCRE2_SIZE start = 0;
    bool any = false;
    while (start < text.size() && matchAt(step, md, text, start) >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        if (!any) scratch.clear();
        any = true;
        scratch.append(text, start, ov[0] - start);
        scratch.append(replacement);
        start = ov[1];
    }
    if (!any) return;
    scratch.append(text, start, std::string::npos);
    text.swap(scratch);
}

}  // namespace

namespace slowlens {

std::string normSQL(std::string_view sql) {
    std::string text, scratch;
    if (slowlens::isValidUtf8(sql))
        text.assign(sql);
    else
        slowlens::repairUtf8(sql, text);
    for (int i = 0; i < 8; ++i)
        if (mayMatch(kSteps[i].trigger, text)) replaceAll(i, text, scratch);
    return text;
}

std::string md5Key(std::string_view s) {
    return MD5DigestToHex(MD5Text(s));
}

std::string sqlType(std::string_view sql) {
    if (sql.size() < 6) return {};
    char head[6];
    for (int i = 0; i < 6; ++i) {
        const char c = sql[i];
        head[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view h(head, 6);
    for (const char* kw : {"SELECT", "UPDATE", "DELETE", "INSERT", "CREATE"})
        if (h == kw) return kw;
    return {};
}

}  // namespace slowlens
