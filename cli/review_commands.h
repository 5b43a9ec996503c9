// The review workflow of slowlens-cli: review (record what a DBA judged of a
// statement class or fingerprint), reviews (list, export, import, clear),
// check (for cron and CI: the groups that are new or slower than in a
// baseline, left out those reviewed as 正常) and the review options of
// report.
//
// Design notes:
//  1. Every review goes through the data module's review operations; the
//     store's own rules (reviews.h) decide what a review names, how a fixed
//     statement turns 需复查 and which side of a conflict an import keeps.
//  2. check's exit status says what it found: 0 nothing, kExitFound (3) some
//     group; 1 and 2 keep their meaning (failed, wrong command line), so a
//     cron job or a CI step can tell the three apart.
//  3. A range of check that is left out defaults to yesterday (the current
//     range) and to the seven days before the current range's first day
//     (the baseline).
#pragma once

#include <optional>
#include <vector>

#include "analysis/compare_table.h"
#include "cli/arguments.h"
#include "cli/commands.h"

namespace cli {

CommandSpec reviewSpec();
CommandSpec reviewsSpec();
CommandSpec checkSpec();

// The options --reviews, --unreviewed and --new-since of report.
std::vector<OptionSpec> reportReviewOptions();

// The columns of 'reviews list' and of check, with their JSON names.
const std::vector<store::ResultColumn>& reviewListColumns();
const std::vector<store::ResultColumn>& checkColumns();

// Checks the values of a review, reviews or check command line and of
// report's review options (UsageError), so that a wrong one never touches
// the database; sets report's review fields of req.
void resolveReviewOptions(const Invocation& inv, Request& req);

// Runs review, reviews or check and returns the exit status; nothing for
// another command.
std::optional<int> runReviewCommand(const Invocation& inv, const Request& req, Tdat& dat,
                                    Streams& io);

}  // namespace cli
