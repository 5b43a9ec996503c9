-- Schema of log.mdb, the store of imported slow-log runs.  The build turns
-- this file into the empty database image that the program carries.
--
-- Design notes:
--  1. Every key is INTEGER PRIMARY KEY AUTOINCREMENT: an id is never reused,
--     also after every row of a table was deleted (sqlite_sequence keeps the
--     counters).
--  2. Every text column uses the collation ZHCI: case folded for every script,
--     Chinese (pinyin) order.  The lookups of the import depend on it.
--  3. Index names are global in SQLite, so each carries its table's name.
--  4. The links from log to account and normsql are kept by the program; no
--     foreign keys are declared.
--  5. The column descriptions are comments inside each CREATE text, which
--     SQLite keeps verbatim in sqlite_schema.

CREATE TABLE log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    exectime DATETIME,  -- SQL执行发生的时间
    normid INTEGER,  -- 规则化后的SQL
    accountid INTEGER,  -- 查询SQL的账号信息
    querytime DOUBLE DEFAULT 0,  -- 查询时间
    locktime DOUBLE DEFAULT 0,  -- 锁表时间
    rowssent BIGINT DEFAULT 0,  -- 发送的行数
    rowsexamined BIGINT DEFAULT 0,  -- SQL检查的行数
    squery TEXT COLLATE ZHCI CHECK (length(squery) > 0)  -- 具体查询的SQL语句
);
CREATE INDEX log_id ON log (id);
CREATE INDEX log_exectime ON log (exectime);
CREATE INDEX log_normid ON log (normid);
CREATE INDEX log_accountid ON log (accountid);

CREATE TABLE account (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account VARCHAR(40) COLLATE ZHCI  -- 登录并执行SQL的账号，例如：root@localhost
);
CREATE INDEX account_id ON account (id);
CREATE INDEX account_account ON account (account);

CREATE TABLE normsql (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sqltype VARCHAR(10) COLLATE ZHCI,  -- SQL类型，标志是SELECT,UPDATE等类型的SQL
    normmd5 VARCHAR(32) COLLATE ZHCI,  -- 规则化SQL语句的MD5值
    normsql TEXT COLLATE ZHCI  -- 规则化后的SQL语句
);
CREATE INDEX normsql_id ON normsql (id);
CREATE INDEX normsql_normmd5 ON normsql (normmd5);
CREATE INDEX normsql_sqltype ON normsql (sqltype);
