// The shared fixtures (logs, workbooks, the log generator) in ../shared
// beside the checkout.  A test that needs one that is missing fails where
// the environment variable CI is set, naming the folder; elsewhere it skips,
// and the skip is counted in the file named by SLOWLENS_FIXTURE_SKIPS, whose
// lines the test command (scripts/test.sh) counts at its end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fixtures {

inline std::filesystem::path sharedDir() {
    return SLOWLENS_SHARED_DIR;
}

inline bool underCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

// "fixture missing: PATH (the shared fixtures belong in FOLDER)".
inline std::string missingWords(const std::filesystem::path& path) {
    return "fixture missing: " + path.string() + " (the shared fixtures belong in " +
           sharedDir().string() + ")";
}

// Adds a line for a skipped test to the count of the test command.
inline void countSkip(const std::filesystem::path& path) {
    if (const char* file = std::getenv("SLOWLENS_FIXTURE_SKIPS"); file && *file)
        std::ofstream(file, std::ios::app) << path.string() << '\n';
}

}  // namespace fixtures

// Leaves the test when a shared fixture is missing: a counted skip on a
// developer's machine, a failure under CI.
#define REQUIRE_SHARED_FIXTURE(fixture_path)                                          \
    do {                                                                              \
        const std::filesystem::path required_ = (fixture_path);                       \
        if (!std::filesystem::exists(required_)) {                                    \
            if (::fixtures::underCI()) FAIL() << ::fixtures::missingWords(required_); \
            ::fixtures::countSkip(required_);                                         \
            GTEST_SKIP() << ::fixtures::missingWords(required_);                      \
        }                                                                             \
    } while (0)
