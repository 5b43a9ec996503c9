// Statement fingerprint: each normalisation step, the statement type and
// the key.
#include <gtest/gtest.h>

#include "slowlog/uSlowLogImport.h"

namespace {

// One row of the normalisation table: a label printed when the row fails, the input text and the
// exact text normSQL must return for it.
struct NormCase {
    const char* what;
    const char* sql;
    const char* normalised;
};

// The rows fix the order of the steps. Doubled quotes are rewritten before strings collapse, so
// 'It''s' gives 'S'S'S' rather than 'S'. In the combined row, 0x1F becomes N but 0X1F, 1e5 and
// a123 stay; 3.14 gives N.N and -7 gives -N, so a sign or a dot is kept around the digits.
const NormCase kNormCases[] = {
    {"step 1: doubled single quotes", "a = '' and b = 'It''s'", "a = 'S' and b = 'S'S'S'"},
    {"step 2: doubled double quotes", "a = \"\"", "a = \"S\""},
    {"step 3: backslash single quote removed", "b = 'It\\'s'", "b = 'S'"},
    {"step 4: backslash double quote", "x\\\"y", "x\"S\"y"},
    {"step 5: single-quoted string", "name = 'bob' or n = 'a b c'", "name = 'S' or n = 'S'"},
    {"step 5: string spanning lines", "a = 'one\r\ntwo' and b", "a = 'S' and b"},
    {"step 6: double-quoted string", "name = \"bob\"", "name = \"S\""},
    {"step 7: numbers as words", "select * from t where id = 5 and name = 'bob'",
     "select * from t where id = N and name = 'S'"},
    {"steps 7 and 8 together",
     "c in (1,2,3) and x = 0x1F and y = 0X1F and z = 3.14 and w = -7 and v = 1e5 and t1 = a123",
     "c in (N,N,N) and x = N and y = 0X1F and z = N.N and w = -N and v = 1e5 and t1 = a123"},
    {"step 7: digits after non-ASCII letters", "名字123", "名字N"},
    {"step 7: digits before non-ASCII letters", "12名", "N名"},
    {"step 8: hex needs a word boundary", "x0x1F and 0x1G", "x0x1F and 0x1G"},
    {"no literal at all", "commit", "commit"},
    {"empty text", "", ""},
};

TEST(NormSQL, StepsInOrder) {
    for (const auto& c : kNormCases)
        EXPECT_EQ(TSlowLogImport::normSQL(c.sql), c.normalised) << c.what;
}

// The lone \xff becomes U+FFFD (EF BF BD) and the digit after it still turns into N. The cut-off
// \xc3 inside the quotes goes with the rest of the string into 'S'.
TEST(NormSQL, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(TSlowLogImport::normSQL("a\xff"
                                      "1 = 'x\xc3'"),
              "a\xEF\xBF\xBD"
              "N = 'S'");
}

// Each of the 5000 rows "(i,'vi')," must map to "(N,'S'),", so the expected text is built
// alongside the input and both grow to about 60 KB.
TEST(NormSQL, LongTextWithManyLiterals) {
    std::string sql = "insert into t values ";
    std::string expected = sql;
    for (int i = 0; i < 5000; ++i) {
        sql += "(" + std::to_string(i) + ",'v" + std::to_string(i) + "'),";
        expected += "(N,'S'),";
    }
    EXPECT_EQ(TSlowLogImport::normSQL(sql), expected);
}

struct TypeCase {
    const char* sql;
    const char* type;
};

// Only the start of the text counts. A leading space or parenthesis gives "", and "selectx" still
// gives SELECT. "replace", a five-letter prefix, an empty text and an accented letter all give "".
// Letter case does not matter.
const TypeCase kTypeCases[] = {
    {"insert into t values (N)", "INSERT"},
    {"Select N", "SELECT"},
    {"UPDATE t set a=N", "UPDATE"},
    {"delete from t", "DELETE"},
    {"create table t (a int)", "CREATE"},
    {"replace into t values (N)", ""},
    {"(select N)", ""},
    {" select N", ""},
    {"selectx", "SELECT"},
    {"selec", ""},
    {"", ""},
    {"séLECT", ""},
};

TEST(GetSQLType, FirstSixCharacters) {
    for (const auto& c : kTypeCases) EXPECT_EQ(TSlowLogImport::getSQLType(c.sql), c.type) << c.sql;
}

// The results are uppercase hex. The first two are the published MD5 values of "" and "abc".
TEST(GetMD5, DigestsTheWholeUtf8Text) {
    EXPECT_EQ(TSlowLogImport::getMD5(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(TSlowLogImport::getMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // Texts of equal length that differ only in their second half.
    EXPECT_NE(TSlowLogImport::getMD5("select a from t1"),
              TSlowLogImport::getMD5("select a from t2"));
    // Non-ASCII input still gives 32 hex characters.
    EXPECT_EQ(TSlowLogImport::getMD5("名").size(), 32u);
}

}  // namespace
