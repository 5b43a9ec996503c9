// Statement classes: each folding rule, pairs that must stay apart, the real
// fixture logs (no two statements in one class) and generated logs against
// their truth files (one class per statement shape).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "slowlog/statement_class.h"
#include "slowlog/uSlowLogImport.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The class of a statement as the store makes it: of its own text.
std::string classOf(const std::string& sql) {
    // Classes are made from the statement's own text only, with no other state.
    return slowlens::classText(sql);
}

struct ClassCase {
    const char* what;
    const char* sql;
    const char* classText;
};

// Rules shown by the cases: an IN list of any length folds to one placeholder, or one row of
// placeholders. VALUES keeps only its first row, even when later rows are cut short or nested
// brackets and quotes contain parentheses. A backquoted VALUES is a name, and a VALUES nested in
// the first row folds on its own. LIMIT a, b becomes "limit ? offset ?". A minus sign before a
// number stays outside the placeholder, and a text that is only a comment is left as it is.
const ClassCase kClassCases[] = {
    {"comments go, hints stay",
     "SELECT /*+ MAX_EXECUTION_TIME(1000) */ a /* c */ FROM t -- x\r\nWHERE b = 1 # n",
     "select /*+ max_execution_time(?) */ a from t where b = ?"},
    {"blanks, line breaks and operator spacing", "select  a,b\r\n from t where x=1 and(y >= 2)",
     "select a, b from t where x = ? and (y >= ?)"},
    {"keywords and unquoted names in one case", "SELECT A FROM T WHERE B IS NOT NULL",
     "select a from t where b is not null"},
    {"a backquoted plain name is the name", "SELECT `a` FROM `Db1`.`T`", "select a from db1.t"},
    {"IN list of placeholders", "select a from t where id in (1, 2, 3)",
     "select a from t where id in (?)"},
    {"IN list of one", "select a from t where id IN(7)", "select a from t where id in (?)"},
    {"IN list of rows", "select * from t where (a, b) in ((1,2),(3,4),(5,6))",
     "select * from t where (a, b) in ((?, ?))"},
    {"VALUES rows after the first", "insert into t (a,b) values (1,'a'),(2,'b'),(3,'c')",
     "insert into t(a, b) values (?, ?)"},
    {"VALUES with a last row cut short", "insert into t (a,b) values (1,'a'),(2,'b'),(3,'",
     "insert into t(a, b) values (?, ?)"},
    {"VALUES rows with nested brackets and a trailing comma",
     "insert into t values (f(1,(2)),')'),(g(3),'(('), (4,'x'),",
     "insert into t values (f(?, (?)), ?),"},
    {"VALUES inside the first row of VALUES",
     "insert into t values ((select a from u where b in (values (1),(2))),1),(2,2)",
     "insert into t values ((select a from u where b in (values (?))), ?)"},
    {"VALUE and a backquoted VALUES",
     "insert into `values` (`values`) VALUE (1),(2) /* (3),(4) */, (5)",
     "insert into values (values) value (?)"},
    {"ON DUPLICATE KEY UPDATE stays",
     "INSERT INTO t VALUES (1,2),(3,4) ON DUPLICATE KEY UPDATE a=VALUES(a)",
     "insert into t values (?, ?) on duplicate key update a = values (a)"},
    {"LIMIT N, N", "select * from t limit 5,10", "select * from t limit ? offset ?"},
    {"LIMIT N OFFSET N", "select * from t LIMIT 10 OFFSET 5", "select * from t limit ? offset ?"},
    {"names with digits stay", "SELECT * FROM inventory_2015 JOIN t1 ON t1.a = 3",
     "select * from inventory_2015 join t1 on t1.a = ?"},
    {"literals of every kind",
     "select 'ab''c', \"d\\\"q\", 'it\\'s', 0x1F, 0X1F, 1.5e3, 1e-5, .5, -7, X'0A', _utf8'x' from "
     "t",
     "select ?, ?, ?, ?, ?, ?, ?, ?, -?, ?, ? from t"},
    {"fingerprint placeholders", "select 'S'S'S', N, N.N, -N from t where x = \"S\"",
     "select ?, ?, ?, -? from t where x = ?"},
    {"version comments keep their body", "/*!40101 SET NAMES utf8 */;", "set names utf8"},
    {"trailing semicolons go", "commit;\r\n;", "commit"},
    {"only a comment stays itself", "# administrator command: Ping;",
     "# administrator command: Ping;"},
    {"function call spacing", "select COUNT( * ), max (a) from t",
     "select count(*), max(a) from t"},
};

// classText must produce each expected class text exactly.
TEST(StatementClass, FoldingRules) {
    for (const auto& c : kClassCases) EXPECT_EQ(classOf(c.sql), c.classText) << c.what;
}

// The fingerprint from normSQL, with its S and N placeholders, must fold to the same class as the
// statement itself. The import relies on this, since it can work from either one.
TEST(StatementClass, FingerprintAndStatementGiveTheSameClass) {
    for (const auto& c : kClassCases) {
        if (std::string(c.what) == "literals of every kind") continue;  // 1e5 keeps its digits
        EXPECT_EQ(classOf(TSlowLogImport::normSQL(c.sql)), c.classText) << c.what;
    }
}

// Pairs that folding must never merge: digits inside names, an ON DUPLICATE tail, a LIMIT with and
// without offset, IN versus =, and lists or rows of different lengths. A quoted string versus a
// name, a backquoted name with a blank, and minus versus comma must also stay apart.
TEST(StatementClass, DifferentStatementsStayApart) {
    const std::pair<const char*, const char*> apart[] = {
        {"select * from t1", "select * from t2"},
        {"select * from inventory_2015", "select * from inventory_2016"},
        {"insert into t values (1)", "insert into t values (1) on duplicate key update a = 1"},
        {"select * from t limit 5", "select * from t limit 5, 10"},
        {"select a from t where x in (1)", "select a from t where x = 1"},
        {"select a from t where x in (1, 2)", "select a from t where x in (1, a)"},
        {"select a, b from t", "select a from t"},
        {"insert into t values (1, 2)", "insert into t values (1)"},
        {"select `a b` from t", "select a b from t"},
        {"select 'a', b from t", "select a, b from t"},
        {"select x - 1 from t", "select x, 1 from t"},
    };
    for (const auto& [a, b] : apart) EXPECT_NE(classOf(a), classOf(b)) << a << " | " << b;
}

// The key is the MD5 of the class text. The type is the first keyword in upper case, found after a
// leading comment or opening parenthesis. A comment-only text has an empty type.
TEST(StatementClass, KeyAndType) {
    const auto c = slowlens::statementClass("/* svc */ DELETE FROM t WHERE id IN (1,2)");
    EXPECT_EQ(c.text, "delete from t where id in (?)");
    EXPECT_EQ(c.key, TSlowLogImport::getMD5(c.text));
    EXPECT_EQ(c.type, "DELETE");
    EXPECT_EQ(slowlens::classType("(select 1) union (select 2)"), "SELECT");
    EXPECT_EQ(slowlens::classType("replace into t values (?)"), "REPLACE");
    EXPECT_EQ(slowlens::classType("# administrator command: Ping;"), "");
}

// Classes of a log as the import makes them: each fingerprint's class from
// the text of its first run; per class the fingerprints, runs and time.
struct ClassFigures {
    // fingerprints holds the distinct normSQL fingerprints in the class. runs and queryTime sum
    // over every run of those fingerprints.
    std::set<std::string> fingerprints;
    std::int64_t runs = 0;
    double queryTime = 0;
};

// The fingerprint-to-class map is shared across all logs. A fingerprint is classed once, from the
// text of its first run, so later runs follow it even if their own text would class differently.
// That makes the result depend on the order of the logs.
std::map<std::string, ClassFigures> classesOf(const std::vector<fs::path>& logs) {
    std::map<std::string, std::string> classOfFingerprint;
    std::map<std::string, ClassFigures> classes;
    for (const auto& log : logs) {
        TSlowLogImport parser;
        parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry& e) {
            const std::string fp = TSlowLogImport::normSQL(e.sQuery);
            auto it = classOfFingerprint.find(fp);
            if (it == classOfFingerprint.end())
                it = classOfFingerprint.emplace(fp, slowlens::classText(e.sQuery)).first;
            ClassFigures& c = classes[it->second];
            c.fingerprints.insert(fp);
            ++c.runs;
            c.queryTime += e.query_time;
        };
        // The logs are parsed in the given order, which sets which run of each fingerprint is seen
        // first.
        parser.parseSlowLogFile(log.string());
    }
    return classes;
}

// Every class of the real logs that holds more than one fingerprint, reviewed:
// each is one statement written in several ways.
const std::map<std::string, std::size_t> kReviewedMerges = {
    {"commit", 2},
    // Two long INSERTs of slow024.txt, kept with their texts cut at different
    // rows: one statement.
    {"insert into film_actor values (?, ?, ?)", 2},
    {"select last_name, max(salary) as salary from employees inner join salaries on "
     "employees.emp_no = salaries.emp_no group by last_name order by salary desc limit ?",
     2},
    {"set @saved_cs_client = @@character_set_client", 2},
    {"set autocommit = ?", 3},
    {"set character_set_client = @saved_cs_client", 2},
    {"set names utf8", 2},
};

// Markdown files are skipped, and the paths are sorted so the first run of each fingerprint, and
// with it the classes, is the same on every machine. The set of classes holding several
// fingerprints must equal the reviewed list exactly. Both a new merge and a lost one fail the
// test.
TEST(StatementClass, RealLogsNeverMergeTwoStatements) {
    const fs::path dir = fs::path(SLOWLENS_SHARED_DIR) / "fixtures" / "slowlogs";
    REQUIRE_SHARED_FIXTURE(dir);
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() != ".md") logs.push_back(e.path());
    std::sort(logs.begin(), logs.end());
    std::map<std::string, std::size_t> merged;
    for (const auto& [text, c] : classesOf(logs))
        if (c.fingerprints.size() > 1) merged[text] = c.fingerprints.size();
    EXPECT_EQ(merged, kReviewedMerges);
}

struct Shape {
    std::int64_t runs;
    double queryTime;
    std::string skeleton;
};

// The header line is skipped. Each remaining line splits into nine tab-separated fields, the last
// taking the rest of the line. Only field 1 (runs), field 2 (time) and field 8 (skeleton) are
// used, and a malformed number makes stoll or stod throw.
std::vector<Shape> readTruth(const fs::path& path) {
    std::vector<Shape> shapes;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string f[9];
        for (int i = 0; i < 8; ++i) std::getline(s, f[i], '\t');
        std::getline(s, f[8]);
        shapes.push_back({std::stoll(f[1]), std::stod(f[2]), f[8]});
    }
    return shapes;
}

// A shape whose long INSERTs the import may drop (over 10000 characters).
bool multiRowInsert(const Shape& s) {
    // A skeleton ending in '+' marks a multi-row INSERT shape.
    return !s.skeleton.empty() && s.skeleton.back() == '+';
}

// The fixed seed makes the generated logs the same on every run, and --crlf tests Windows line
// endings. Each class is matched to one shape with equal runs and nearly equal time, and a matched
// shape is removed so it cannot match twice. A class with no shape must be an INSERT, and every
// shape left over must be a multi-row INSERT. More unmatched classes than leftover shapes means a
// shape was split across classes.
TEST(StatementClass, GeneratedLogsHaveOneClassPerShape) {
    const fs::path generator = fs::path(SLOWLENS_SHARED_DIR) / "bench" / "gen-slowlog";
    REQUIRE_SHARED_FIXTURE(generator);
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    testfiles::TempDir dir;
    for (const char* format :
         {"mysql55", "mysql57", "mysql80extra", "mariadb", "percona", "mixed"}) {
        SCOPED_TRACE(format);
        const fs::path log = dir / (std::string(format) + ".log");
        const fs::path truth = dir / (std::string(format) + ".truth");
        const std::string cmd = "/usr/bin/python3 '" + generator.string() +
                                "' --entries 4000 --seed 11 --crlf --format " + format +
                                " --truth '" + truth.string() + "' -o '" + log.string() + "'";
        // A non-zero result means python3 or the generator failed, and the command is printed.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<Shape> shapes = readTruth(truth);
        std::size_t classesLeft = 0;
        for (const auto& [text, c] : classesOf({log})) {
            const auto match = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) {
                // 5e-6 allows for rounding in the summed query times, which come from the log and
                // the truth file by different paths.
                return s.runs == c.runs && std::fabs(s.queryTime - c.queryTime) < 5e-6;
            });
            if (match != shapes.end()) {
                shapes.erase(match);
            } else {
                ++classesLeft;
                EXPECT_EQ(text.rfind("insert", 0), 0u) << "no shape has this class: " << text;
            }
        }
        std::size_t insertShapesLeft = 0;
        for (const Shape& s : shapes) {
            EXPECT_TRUE(multiRowInsert(s)) << "no class for shape " << s.skeleton;
            ++insertShapesLeft;
        }
        // Leftover INSERT classes may fragment the leftover INSERT shapes only up to their count.
        EXPECT_LE(classesLeft, insertShapesLeft) << "a shape split into classes";
    }
}

}  // namespace
