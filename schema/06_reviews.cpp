// Schema step 6 (see 06_reviews.h).
//
// Design notes:
//  1. kind is 'class' (keymd5 = sqlclass.classmd5) or 'fingerprint'
//     (keymd5 = normsql.normmd5); keytext keeps the class or fingerprint
//     text, which a review exported from one store is matched by in another.
//  2. avgtime and p95time are the group's average and 95th-percentile query
//     time over its stored runs when the review was made: the figures a run
//     after a review marked 已修复 is measured against.
//  3. Clearing the logs leaves the table alone: reviews are knowledge about
//     statements, not about runs.
#include "schema/06_reviews.h"

#include "schema/migrations.h"

namespace store {

void addReviews(sqlite3* db) {
    execSchemaSQL(db, R"(
CREATE TABLE review (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind VARCHAR(12) COLLATE ZHCI,  -- 审核对象：class（SQL类别）或fingerprint（规则化SQL）
    keymd5 VARCHAR(32) COLLATE ZHCI,  -- 类别或规则化SQL文本的MD5值
    keytext TEXT COLLATE ZHCI,  -- 类别或规则化SQL的文本
    state VARCHAR(12) COLLATE ZHCI,  -- 审核状态：未审核、正常、需优化、已提交工单、已修复、需复查
    note TEXT COLLATE ZHCI,  -- 备注
    reviewer VARCHAR(64) COLLATE ZHCI,  -- 审核人
    ticket TEXT COLLATE ZHCI,  -- 工单
    reviewedat DATETIME,  -- 审核时间
    avgtime DOUBLE,  -- 审核时的平均用时（秒）
    p95time DOUBLE  -- 审核时的95%用时（秒）
);
CREATE UNIQUE INDEX review_key ON review (kind, keymd5);
)");
}

}  // namespace store
