// Reviews in the store: they outlive imports and a clearing of the logs, a
// fixed statement that comes back slower becomes 需复查, the review columns
// of the group report, the exchange as TSV and JSON, and the merge of
// another store's reviews.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/reviews.h"
#include "base/datetime.h"
#include "tests/store/data_support.h"

namespace {

using datatest::LogEntry;
using datatest::TempDir;
using store::Review;
using store::ReviewKind;
using store::ReviewState;

// Runs of two statement classes in May 2024 (time 1 s and 2 s), and each
// class's runs in 2025 at the given times.
std::string classLog(const std::string& day, double fastTime, double slowTime) {
    // The literal in each statement changes with i, so four different texts fall into each class;
    // i stays below 4, so the seconds field is always one digit, as in "240501 10:00:03".
    std::vector<LogEntry> entries;
    for (int i = 0; i < 4; ++i) {
        entries.push_back({day + " 10:00:0" + std::to_string(i), "app", "h",
                           std::to_string(fastTime), "0.000000", "1", "10",
                           "select * from orders where id = " + std::to_string(i) + ";"});
        entries.push_back(
            {day + " 11:00:0" + std::to_string(i), "app", "h", std::to_string(slowTime), "0.000000",
             "1", "10",
             "update stock set n = n - 1 where item in (" + std::to_string(i) + ", 7);"});
    }
    return datatest::logText(entries);
}

// Each test starts from a new store in its own directory, with the May log already imported, so
// orders averages 1.0 s and stock 2.0 s.
class Reviews : public ::testing::Test {
  protected:
    void SetUp() override {
        dat_ = datatest::openModule(dir_ / "log.mdb");
        importText("may.log", classLog("240501", 1.0, 2.0));
    }
    void importText(const std::string& name, const std::string& text) {
        datatest::writeFile(dir_ / name, text);
        dat_->addSlowLog((dir_ / name).string());
    }
    // The class id of the statement class whose text contains `part`.
    std::int64_t classId(const std::string& part) {
        // part is spliced into the SQL inside quotes, so it must hold no quote; the tests pass
        // only "orders" and "stock", which each match one class.
        return datatest::scalar(dat_->conn,
                                "select id from sqlclass where classsql like '%" + part + "%'");
    }
    // Saves a review of the whole class, with a fixed note and reviewer, dated by the day number
    // at.
    Review review(const std::string& part, ReviewState state, double at) {
        store::ReviewInput in;
        in.state = state;
        in.note = "看过";
        in.reviewer = "dba";
        in.at = at;
        return dat_->saveReview(ReviewKind::Class, classId(part), in);
    }
    // The report by class with review columns: text of each class -> state.
    std::map<std::string, std::string> states(store::GroupReportRequest r = {}) {
        // By and reviews are forced whatever r holds; the key is the first six characters of the
        // text, which tells the classes apart because each starts with another verb ("select",
        // "update", "delete").
        r.by = store::GroupBy::Class;
        r.reviews = true;
        dat_->queryCount(dat_->prepareGroupReport(r));
        std::map<std::string, std::string> out;
        for (dat_->qry.first(); !dat_->qry.eof(); dat_->qry.next())
            out[dat_->qry.fieldByName("normsql").asString().substr(0, 6)] =
                dat_->qry.fieldByName("审核状态").asString();
        return out;
    }

    // dat_ is declared after dir_, so it is destroyed first and the store is closed before dir_
    // goes away.
    TempDir dir_{"slowlens-reviews"};
    std::unique_ptr<Tdat> dat_;
    // A day number; the May runs are all on May 1, so a review at may2 comes after every one of
    // them.
    const double may2 = static_cast<double>(slowlens::daysFromCivil(2024, 5, 2));
};

TEST_F(Reviews, OutliveAReimportAndAClearingOfTheLogs) {
    // The saved review records the class's average at that time: the four May runs of orders took
    // 1.0 s each.
    const Review r = review("orders", ReviewState::NeedsFix, may2);
    EXPECT_DOUBLE_EQ(*r.avgTime, 1.0);
    EXPECT_EQ(states(),
              (std::map<std::string, std::string>{{"select", "需优化"}, {"update", "未审核"}}));
    // The same file is imported again and then every log is deleted; the review must survive both,
    // while the class table ends up empty.
    dat_->importSlowLog((dir_ / "may.log").string(), true);
    dat_->DeleteAllLogs();
    EXPECT_TRUE(dat_->anyReview());
    EXPECT_EQ(datatest::scalar(dat_->conn, "select count(*) from sqlclass"), 0);
    importText("again.log", classLog("240601", 1.0, 2.0));
    // The class gets a new id after the clearing, so the review can only be found again through
    // the class's text.
    EXPECT_EQ(states()["select"], "需优化") << "the class is known again by its text";
    // Returns the number of reviews removed: just the one of orders.
    EXPECT_EQ(dat_->clearReviews(), 1);
    EXPECT_EQ(states()["select"], "未审核");
}

TEST_F(Reviews, AFixedStatementThatComesBackSlowerIsToBeCheckedAgain) {
    review("orders", ReviewState::Fixed, may2);
    review("stock", ReviewState::Fixed, may2);
    // After the review: orders 30% slower, stock 10% slower.
    importText("june.log", classLog("240601", 1.3, 2.2));
    const std::vector<Review> back = dat_->recheckReviews();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NE(back[0].keyText.find("orders"), std::string::npos);
    EXPECT_NE(back[0].note.find("自动转为需复查"), std::string::npos) << back[0].note;
    // The note quotes the new average as std::to_string writes it, with six decimals.
    EXPECT_NE(back[0].note.find("1.300000"), std::string::npos) << back[0].note;
    EXPECT_EQ(states(),
              (std::map<std::string, std::string>{{"select", "需复查"}, {"update", "已修复"}}));
    // The reopened review is no longer Fixed, so a second call finds nothing.
    EXPECT_TRUE(dat_->recheckReviews().empty()) << "a recheck happens once";
}

TEST_F(Reviews, ReportColumnsFilterAndMarkWhatIsNew) {
    review("orders", ReviewState::Ok, may2);
    // A class seen only in June, after the review of May 2.
    importText("june.log", datatest::logText({{"240601 10:00:00", "app", "h", "1.000000",
                                               "0.000000", "1", "1", "delete from carts;"}}));
    store::GroupReportRequest r;
    r.by = store::GroupBy::Class;
    r.reviews = true;
    dat_->queryCount(dat_->prepareGroupReport(r));
    for (const char* title :
         {"审核状态", "审核备注", "审核人", "工单", "审核时间", "首次出现", "最后出现", "新出现"})
        EXPECT_NE(dat_->qry.findField(title), nullptr) << title;
    std::map<std::string, std::string> isNew, firstSeen;
    for (dat_->qry.first(); !dat_->qry.eof(); dat_->qry.next()) {
        const std::string key = dat_->qry.fieldByName("normsql").asString().substr(0, 6);
        isNew[key] = dat_->qry.fieldByName("新出现").asString();
        firstSeen[key] = dat_->qry.fieldByName("首次出现").asString();
    }
    // Select and update were first seen on May 1, before the last review; delete first appears on
    // June 1, after it.
    EXPECT_EQ(isNew, (std::map<std::string, std::string>{
                         {"select", ""}, {"update", ""}, {"delete", "新出现"}}))
        << "new: first seen after the last review";
    EXPECT_EQ(firstSeen["delete"], "2024-06-01");
    // With newSince at May 1, all three classes are marked, so runs on that very day count as new.
    r.newSince = static_cast<double>(slowlens::daysFromCivil(2024, 5, 1));
    dat_->queryCount(dat_->prepareGroupReport(r));
    int marked = 0;
    for (dat_->qry.first(); !dat_->qry.eof(); dat_->qry.next())
        marked += dat_->qry.fieldByName("新出现").asString() == "新出现";
    EXPECT_EQ(marked, 3);
    r.newSince.reset();
    // Only unreviewed classes are left: update and delete; select was reviewed as Ok.
    r.unreviewedOnly = true;
    EXPECT_EQ(states(r).count("select"), 0u) << "reviewed as 正常: hidden";
    EXPECT_EQ(states(r).size(), 2u);
    // The plain report keeps its columns.
    store::GroupReportRequest plain;
    plain.by = store::GroupBy::Class;
    // Without the reviews flag, none of the review columns are added.
    dat_->queryCount(dat_->prepareGroupReport(plain));
    EXPECT_EQ(dat_->qry.findField("审核状态"), nullptr);
}

TEST_F(Reviews, AFingerprintsOwnReviewGoesBeforeItsClasss) {
    review("orders", ReviewState::NeedsFix, may2);
    // The first fingerprint of the orders class; it has no review of its own yet, so findReview
    // gives the class's review.
    const std::int64_t fp = datatest::scalar(
        dat_->conn, "select id from normsql where normsql like '%orders%' order by id limit 1");
    EXPECT_EQ(dat_->findReview(ReviewKind::Fingerprint, fp)->state, ReviewState::NeedsFix);
    store::ReviewInput in;
    in.state = ReviewState::Ok;
    in.at = may2;
    // A fingerprint's own review then wins over its class's, and the class review stays as it was.
    dat_->saveReview(ReviewKind::Fingerprint, fp, in);
    EXPECT_EQ(dat_->findReview(ReviewKind::Fingerprint, fp)->state, ReviewState::Ok);
    EXPECT_EQ(dat_->findReview(ReviewKind::Class, classId("orders"))->state, ReviewState::NeedsFix);
    // Saving a review for a class id that does not exist throws instead of making an orphan row.
    EXPECT_THROW(dat_->saveReview(ReviewKind::Class, 99999, in), store::EngineError);
}

TEST(ReviewText, TsvAndJsonKeepEveryFieldOfAwkwardTexts) {
    // The text holds a tab, CRLF, quotes, a backslash, CJK and an emoji, and the note holds a
    // newline and a tab, so every escaping path of both formats is exercised.
    Review r;
    r.kind = ReviewKind::Fingerprint;
    r.keyMd5 = std::string(32, 'a');
    r.keyText = "select 'a\tb'\r\nfrom \"t\" where x = '\\' -- 中文 😀";
    r.state = ReviewState::Ticket;
    r.note = "line one\nline two\t\"quoted\"";
    r.reviewer = "张三";
    r.ticket = "DBA-42";
    r.reviewedAt = slowlens::toDateTime({2024, 5, 2, 13, 14, 15, 0});
    r.avgTime = 0.125;
    // A review with nothing but a text, to check that absent optional fields stay absent after the
    // round trip.
    Review bare;
    bare.keyText = "select 1";
    for (const auto format : {store::ReviewFormat::Tsv, store::ReviewFormat::Json}) {
        SCOPED_TRACE(format == store::ReviewFormat::Tsv ? "tsv" : "json");
        const auto back = store::parseReviews(store::reviewsText({r, bare}, format), format);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].kind, r.kind);
        EXPECT_EQ(back[0].keyMd5, r.keyMd5);
        EXPECT_EQ(back[0].keyText, r.keyText);
        EXPECT_EQ(back[0].state, r.state);
        EXPECT_EQ(back[0].note, r.note);
        EXPECT_EQ(back[0].reviewer, r.reviewer);
        EXPECT_EQ(back[0].ticket, r.ticket);
        EXPECT_DOUBLE_EQ(*back[0].reviewedAt, *r.reviewedAt);
        EXPECT_DOUBLE_EQ(*back[0].avgTime, 0.125);
        EXPECT_FALSE(back[0].p95Time);
        EXPECT_EQ(back[1].keyText, "select 1");
        EXPECT_FALSE(back[1].reviewedAt);
    }
    // An empty JSON array is a valid empty list, not an error.
    EXPECT_EQ(store::parseReviews("[]", store::ReviewFormat::Json).size(), 0u);
}

TEST(ReviewText, WhatIsNoReviewIsNamedByItsLineOrElement) {
    struct Case {
        std::string text;
        store::ReviewFormat format;
        std::string words;
    } const cases[] = {
        {"kind\tstate\ttext\nclass\tmaybe\tselect 1\n", store::ReviewFormat::Tsv,
         "line 2: \"maybe\" is no review state"},
        {"kind\tstate\ttext\nclass\tok\n", store::ReviewFormat::Tsv, "line 2: 2 fields"},
        {"state\tnote\nok\tx\n", store::ReviewFormat::Tsv, "line 1: no header"},
        {"[{\"kind\": \"table\", \"text\": \"x\"}]", store::ReviewFormat::Json,
         "review 1: kind \"table\""},
        {"[{\"text\": \"x\"}, {\"state\": \"ok\"}]", store::ReviewFormat::Json,
         "review 2: the review has no text"},
        {"[{\"text\": \"x\"", store::ReviewFormat::Json, "review 1:"},
        {"{}", store::ReviewFormat::Json, "'[' expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            store::parseReviews(c.text, c.format);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

// Store A exports its two reviews in both formats; store B, with the same classes found by their
// text, merges them.
TEST_F(Reviews, AnotherStoresReviewsMatchByTextAndTheNewerWins) {
    review("orders", ReviewState::NeedsFix, may2);
    review("stock", ReviewState::Ok, may2);
    dat_->exportReviews((dir_ / "mine.json").string());
    dat_->exportReviews((dir_ / "mine.tsv").string());

    TempDir other("slowlens-reviews-b");
    auto b = datatest::openModule(other / "log.mdb");
    // B's own runs, at 5.0 s, give it classes with the same texts but its own ids.
    datatest::writeFile(other / "june.log", classLog("240601", 5.0, 5.0));
    b->addSlowLog((other / "june.log").string());
    // B reviewed stock later, as needing a fix.
    store::ReviewInput later;
    later.state = ReviewState::NeedsFix;
    // Ten days after A's review of stock, so B's review is the newer one.
    later.at = may2 + 10;
    b->saveReview(
        ReviewKind::Class,
        datatest::scalar(b->conn, "select id from sqlclass where classsql like '%stock%'"), later);
    // Orders is new to B and is added; stock is kept because B's review is newer, and that
    // disagreement counts as the one conflict.
    const store::ReviewMerge m = b->importReviews((dir_ / "mine.tsv").string());
    EXPECT_EQ(m.added, 1);
    EXPECT_EQ(m.kept, 1) << "B's own review of stock is newer";
    EXPECT_EQ(m.conflicts(), 1);
    // The same reviews a second time: orders now matches B's copy exactly (unchanged), and stock
    // is still kept.
    const store::ReviewMerge again = b->importReviews((dir_ / "mine.json").string());
    EXPECT_EQ(again.unchanged, 1);
    EXPECT_EQ(again.kept, 1);
    std::map<std::string, ReviewState> got;
    for (const Review& r : b->reviews()) got[r.keyText.substr(0, 6)] = r.state;
    EXPECT_EQ(got, (std::map<std::string, ReviewState>{{"select", ReviewState::NeedsFix},
                                                       {"update", ReviewState::NeedsFix}}));
    // And back: A takes B's newer review of stock.
    b->exportReviews((other / "b.json").string());
    // Going the other way, B's newer review of stock replaces A's older one.
    EXPECT_EQ(dat_->importReviews((other / "b.json").string()).replaced, 1);
    EXPECT_EQ(dat_->findReview(ReviewKind::Class, classId("stock"))->state, ReviewState::NeedsFix);
}

TEST_F(Reviews, AFileThatIsNoReviewListChangesNothing) {
    review("orders", ReviewState::NeedsFix, may2);
    datatest::writeFile(dir_ / "bad.tsv", "kind\tstate\ttext\nclass\tok\tselect 1\nclass\tx\ty\n");
    try {
        dat_->importReviews((dir_ / "bad.tsv").string());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bad.tsv\", line 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dat_->reviews().size(), 1u);
    EXPECT_THROW(dat_->importReviews((dir_ / "missing.tsv").string()), std::runtime_error);
    EXPECT_THROW(dat_->exportReviews((dir_ / "no" / "folder.tsv").string()), std::runtime_error);
    // A failed export leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
}

// Opening the earlier store adds the review table, and a review saved with only a state and a
// ticket gets its reviewer, date and average filled in.
TEST(ReviewsOfAnOlderStore, TheStoreGetsTheTableAndTakesAReview) {
    const std::filesystem::path v0 =
        std::filesystem::path(SLOWLENS_SOURCE_DIR) / "tests/fixtures/store-v0.mdb";
    TempDir dir("slowlens-reviews-v0");
    std::filesystem::copy_file(v0, dir / "log.mdb");
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_FALSE(dat->anyReview());
    const std::int64_t cls = datatest::scalar(dat->conn, "select min(id) from sqlclass");
    ASSERT_GT(cls, 0);
    store::ReviewInput in;
    in.state = ReviewState::Ticket;
    in.ticket = "DBA-1";
    const Review r = dat->saveReview(ReviewKind::Class, cls, in);
    EXPECT_FALSE(r.reviewer.empty()) << "the login name is the default reviewer";
    EXPECT_TRUE(r.reviewedAt);
    EXPECT_TRUE(r.avgTime);
    EXPECT_EQ(dat->findReview(ReviewKind::Class, cls)->ticket, "DBA-1");
}

}  // namespace
