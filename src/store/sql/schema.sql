-- Sproutdesk database schema.
-- Run in full at every start: every statement is IF NOT EXISTS or INSERT OR
-- IGNORE, so an existing database is left as it is; an ALTER TABLE … ADD
-- COLUMN runs only on a file whose table lacks that column.
-- A statement ends at a line whose last character is ";".

CREATE TABLE IF NOT EXISTS class (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    type TEXT NOT NULL DEFAULT '小班',
    teacher_id INTEGER DEFAULT NULL,
    capacity INTEGER NOT NULL DEFAULT 30,
    status INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_class_name ON class(name) WHERE is_deleted = 0;

CREATE TABLE IF NOT EXISTS child (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    child_no TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL,
    gender TEXT NOT NULL DEFAULT '男',
    birthday TEXT NOT NULL DEFAULT '',
    class_id INTEGER NOT NULL,
    entry_date TEXT NOT NULL DEFAULT '',
    guardian TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    relation TEXT NOT NULL DEFAULT '',
    allergy TEXT NOT NULL DEFAULT '',
    medical_history TEXT NOT NULL DEFAULT '',
    pickup_person TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT '在园',
    remark TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_child_no ON child(child_no) WHERE is_deleted = 0;
CREATE INDEX IF NOT EXISTS idx_child_class ON child(class_id);

CREATE TABLE IF NOT EXISTS morning_check (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    child_id INTEGER NOT NULL,
    check_date TEXT NOT NULL,
    temperature REAL NOT NULL DEFAULT 36.5,
    mental TEXT NOT NULL DEFAULT '正常',
    skin TEXT NOT NULL DEFAULT '正常',
    mouth TEXT NOT NULL DEFAULT '正常',
    abnormal INTEGER NOT NULL DEFAULT 0,
    abnormal_note TEXT NOT NULL DEFAULT '',
    handle TEXT NOT NULL DEFAULT '',
    handle_remark TEXT NOT NULL DEFAULT '',
    checker_id INTEGER DEFAULT NULL,
    checker_name TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_morning_child_date ON morning_check(child_id, check_date) WHERE is_deleted = 0;
CREATE INDEX IF NOT EXISTS idx_morning_date ON morning_check(check_date);
-- The abnormal ledger: a few in a hundred checks, found without reading the rest.
CREATE INDEX IF NOT EXISTS idx_morning_abnormal_date ON morning_check(check_date) WHERE abnormal = 1;

CREATE TABLE IF NOT EXISTS attendance (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    child_id INTEGER NOT NULL,
    att_date TEXT NOT NULL,
    check_in_at TEXT NOT NULL DEFAULT '',
    check_out_at TEXT NOT NULL DEFAULT '',
    pickup_person TEXT NOT NULL DEFAULT '',
    proxy_name TEXT NOT NULL DEFAULT '',
    proxy_relation TEXT NOT NULL DEFAULT '',
    proxy_entrust TEXT NOT NULL DEFAULT '',
    leave_type TEXT NOT NULL DEFAULT '',
    operator_id INTEGER DEFAULT NULL,
    operator_name TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_att_child_date ON attendance(child_id, att_date) WHERE is_deleted = 0;
CREATE INDEX IF NOT EXISTS idx_att_date ON attendance(att_date);
-- Why a child is on sick leave (empty on older rows and on personal leave).
ALTER TABLE attendance ADD COLUMN symptom TEXT NOT NULL DEFAULT '';
ALTER TABLE attendance ADD COLUMN diagnosis TEXT NOT NULL DEFAULT '';
-- The sick leaves of a range in the register's order (day, then id) with
-- their children, from the index alone: on (att_date) only, a year's count
-- read each row's child_id from the table (15 ms on ten years), and the page
-- went to idx_att_date for its order and read every day's rows (100 ms).
DROP INDEX IF EXISTS idx_att_sick;
CREATE INDEX IF NOT EXISTS idx_att_sick_day ON attendance(att_date, id, child_id)
WHERE leave_type = '病假' AND is_deleted = 0;

-- The follow-up of one sick-leave day (its attendance row): what the family
-- said, and whether a return note was seen.
CREATE TABLE IF NOT EXISTS sick_followup (
    att_id INTEGER PRIMARY KEY,
    result TEXT NOT NULL DEFAULT '',
    return_note INTEGER NOT NULL DEFAULT 0,
    operator_id INTEGER DEFAULT NULL,
    operator_name TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
);

-- A cluster of one symptom in one class: raised on alert_date, widened to
-- last_date while new cases come within the window, open until handled.
CREATE TABLE IF NOT EXISTS health_alert (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    class_id INTEGER NOT NULL,
    symptom TEXT NOT NULL,
    alert_date TEXT NOT NULL,
    last_date TEXT NOT NULL,
    handled INTEGER NOT NULL DEFAULT 0,
    handle_note TEXT NOT NULL DEFAULT '',
    handler_id INTEGER DEFAULT NULL,
    handler_name TEXT NOT NULL DEFAULT '',
    handled_at TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_health_alert_class ON health_alert(class_id, symptom, last_date);
CREATE INDEX IF NOT EXISTS idx_health_alert_open ON health_alert(handled);
CREATE TABLE IF NOT EXISTS health_alert_child (
    alert_id INTEGER NOT NULL,
    child_id INTEGER NOT NULL,
    PRIMARY KEY (alert_id, child_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS notice (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    scope TEXT NOT NULL DEFAULT 'all',
    publisher TEXT NOT NULL DEFAULT '',
    published_at TEXT NOT NULL DEFAULT '',
    pinned INTEGER NOT NULL DEFAULT 0,
    void INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_notice_scope ON notice(scope);

CREATE TABLE IF NOT EXISTS fee_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    default_amount INTEGER NOT NULL DEFAULT 0,
    sort INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_fee_item_name ON fee_item(name) WHERE is_deleted = 0;

CREATE TABLE IF NOT EXISTS payment (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    child_id INTEGER NOT NULL,
    item_id INTEGER NOT NULL,
    period TEXT NOT NULL,
    amount INTEGER NOT NULL DEFAULT 0,
    method TEXT NOT NULL DEFAULT '',
    paid_at TEXT NOT NULL DEFAULT '',
    operator TEXT NOT NULL DEFAULT '',
    void INTEGER NOT NULL DEFAULT 0,
    void_reason TEXT NOT NULL DEFAULT '',
    remark TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_payment_period ON payment(period);
-- Receipts: a number from the year's sequence (2026-000001) given at the
-- first print and kept; a payment's own receipt, or one for a child's month.
-- A voided payment printed before it had a number never gets one (NULL).
CREATE TABLE IF NOT EXISTS receipt (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    receipt_no TEXT UNIQUE,
    payment_id INTEGER,
    child_id INTEGER,
    period TEXT,
    print_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_receipt_payment ON receipt(payment_id) WHERE payment_id IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS uk_receipt_month ON receipt(child_id, period) WHERE child_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_payment_child ON payment(child_id);
-- The payment list's counts read a child's live payments (and their method)
-- from this index alone; the dashboard finds today's payments by paid_at.
CREATE INDEX IF NOT EXISTS idx_payment_child_live ON payment(child_id, is_deleted, method);
CREATE INDEX IF NOT EXISTS idx_payment_paid ON payment(paid_at);

CREATE TABLE IF NOT EXISTS sys_user (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    username TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    real_name TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL DEFAULT 'teacher',
    class_id INTEGER DEFAULT NULL,
    status INTEGER NOT NULL DEFAULT 1,
    failed_count INTEGER NOT NULL DEFAULT 0,
    locked_until TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_user_username ON sys_user(username) WHERE is_deleted = 0;

CREATE TABLE IF NOT EXISTS sys_config (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL DEFAULT '',
    group_name TEXT NOT NULL DEFAULT 'system',
    updated_at TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sys_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER DEFAULT NULL,
    username TEXT NOT NULL DEFAULT '',
    module TEXT NOT NULL DEFAULT '',
    action TEXT NOT NULL DEFAULT '',
    target TEXT NOT NULL DEFAULT '',
    detail TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_log_created ON sys_log(created_at);
-- The log list at years of entries. Kept by triggers: the number of live
-- entries per account and module (every total without a date or keyword),
-- per module and day with the least and greatest id the day has held (a
-- stretch of ids that holds every entry of those days: deletes leave it
-- wider, never narrower),
-- each distinct target and detail text with the number of live entries that
-- hold it, and each entry's pair of texts (keyword totals and sparse pages);
-- target and detail in a trigram index for keywords of three characters or
-- more. The indexes on sys_log beyond the day index are made in the
-- background (store/log_index.cpp), as are the tables' contents for the
-- entries a file already had: each side structure covers the entries above
-- its low-water mark in sys_config and serves queries once that is 0. (A
-- line that ends with a semicolon ends a statement; a trigger ends at END;.)
DROP TRIGGER IF EXISTS trg_log_count_insert;
DROP TRIGGER IF EXISTS trg_log_count_delete;
DROP TRIGGER IF EXISTS trg_log_count_update;
DROP TABLE IF EXISTS sys_log_count;
INSERT OR IGNORE INTO sys_config (key, value, group_name, updated_at)
SELECT 'log_text_below', CASE WHEN EXISTS (SELECT 1 FROM sys_config WHERE key = 'log_text_built') THEN 0
    ELSE (SELECT COALESCE(MAX(id), 0) FROM sys_log) END, 'system', datetime('now','localtime');
INSERT OR IGNORE INTO sys_config (key, value, group_name, updated_at)
SELECT 'log_tally_below', (SELECT COALESCE(MAX(id), 0) FROM sys_log), 'system', datetime('now','localtime');
CREATE TABLE IF NOT EXISTS sys_log_tally (
    username TEXT NOT NULL,
    module TEXT NOT NULL,
    live INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (username, module)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sys_log_day (
    module TEXT NOT NULL,
    day TEXT NOT NULL,
    live INTEGER NOT NULL DEFAULT 0,
    min_id INTEGER NOT NULL,
    max_id INTEGER NOT NULL,
    PRIMARY KEY (module, day)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_log_day_day ON sys_log_day(day);
CREATE TABLE IF NOT EXISTS sys_log_phrase (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL UNIQUE,
    as_target INTEGER NOT NULL DEFAULT 0,
    as_detail INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sys_log_pair (
    target_id INTEGER NOT NULL,
    detail_id INTEGER NOT NULL,
    log_id INTEGER NOT NULL,
    PRIMARY KEY (target_id, detail_id, log_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_log_pair_detail ON sys_log_pair(detail_id, target_id);
CREATE VIRTUAL TABLE IF NOT EXISTS sys_log_phrase_text USING fts5(
    text, content = 'sys_log_phrase', content_rowid = 'id', tokenize = 'trigram'
);
CREATE TRIGGER IF NOT EXISTS trg_log_phrase_text AFTER INSERT ON sys_log_phrase
BEGIN
    INSERT INTO sys_log_phrase_text (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER IF NOT EXISTS trg_log_tally_insert AFTER INSERT ON sys_log
WHEN new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below')
BEGIN
    INSERT INTO sys_log_tally (username, module, live) VALUES (new.username, new.module, 1)
        ON CONFLICT (username, module) DO UPDATE SET live = live + 1;
    INSERT INTO sys_log_day (module, day, live, min_id, max_id) VALUES (new.module, substr(new.created_at, 1, 10), 1,
        new.id, new.id) ON CONFLICT (module, day) DO UPDATE SET live = live + 1, min_id = min(min_id, excluded.min_id),
        max_id = max(max_id, excluded.max_id);
    INSERT OR IGNORE INTO sys_log_phrase (text) VALUES (new.target), (new.detail);
    UPDATE sys_log_phrase SET as_target = as_target + 1 WHERE text = new.target;
    UPDATE sys_log_phrase SET as_detail = as_detail + 1 WHERE text = new.detail;
    INSERT INTO sys_log_pair (target_id, detail_id, log_id) VALUES ((SELECT id FROM sys_log_phrase WHERE text =
        new.target), (SELECT id FROM sys_log_phrase WHERE text = new.detail), new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_log_tally_delete AFTER DELETE ON sys_log
WHEN old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below')
BEGIN
    UPDATE sys_log_tally SET live = live - 1 WHERE username = old.username AND module = old.module;
    UPDATE sys_log_day SET live = live - 1 WHERE module = old.module AND day = substr(old.created_at, 1, 10);
    UPDATE sys_log_phrase SET as_target = as_target - 1 WHERE text = old.target;
    UPDATE sys_log_phrase SET as_detail = as_detail - 1 WHERE text = old.detail;
    DELETE FROM sys_log_pair WHERE log_id = old.id AND target_id = (SELECT id FROM sys_log_phrase WHERE text =
        old.target) AND detail_id = (SELECT id FROM sys_log_phrase WHERE text = old.detail);
END;
CREATE TRIGGER IF NOT EXISTS trg_log_tally_update
AFTER UPDATE OF id, username, module, target, detail, created_at, is_deleted ON sys_log
BEGIN
    UPDATE sys_log_tally SET live = live - 1 WHERE username = old.username AND module = old.module
        AND old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
    UPDATE sys_log_day SET live = live - 1 WHERE module = old.module AND day = substr(old.created_at, 1, 10)
        AND old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
    UPDATE sys_log_phrase SET as_target = as_target - 1 WHERE text = old.target
        AND old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
    UPDATE sys_log_phrase SET as_detail = as_detail - 1 WHERE text = old.detail
        AND old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
    DELETE FROM sys_log_pair WHERE log_id = old.id AND target_id = (SELECT id FROM sys_log_phrase WHERE text =
        old.target) AND detail_id = (SELECT id FROM sys_log_phrase WHERE text = old.detail);
    INSERT INTO sys_log_tally (username, module, live) SELECT new.username, new.module, 1
        WHERE new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below')
        ON CONFLICT (username, module) DO UPDATE SET live = live + 1;
    INSERT INTO sys_log_day (module, day, live, min_id, max_id) SELECT new.module, substr(new.created_at, 1, 10), 1,
        new.id, new.id
        WHERE new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below')
        ON CONFLICT (module, day) DO UPDATE SET live = live + 1, min_id = min(min_id, excluded.min_id),
        max_id = max(max_id, excluded.max_id);
    INSERT OR IGNORE INTO sys_log_phrase (text) SELECT t FROM (SELECT new.target AS t UNION ALL SELECT new.detail)
        WHERE new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
    UPDATE sys_log_phrase SET as_target = as_target + 1 WHERE text = new.target
        AND new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
    UPDATE sys_log_phrase SET as_detail = as_detail + 1 WHERE text = new.detail
        AND new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
    INSERT INTO sys_log_pair (target_id, detail_id, log_id) SELECT (SELECT id FROM sys_log_phrase WHERE text =
        new.target), (SELECT id FROM sys_log_phrase WHERE text = new.detail), new.id
        WHERE new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_tally_below');
END;
-- The live entries per text, account and module, as target and as detail
-- (the totals of a keyword with an account or a module); its own mark, as a
-- file may have the other tallies already.
INSERT OR IGNORE INTO sys_config (key, value, group_name, updated_at)
SELECT 'log_use_below', (SELECT COALESCE(MAX(id), 0) FROM sys_log), 'system', datetime('now','localtime');
CREATE TABLE IF NOT EXISTS sys_log_use (
    phrase_id INTEGER NOT NULL,
    username TEXT NOT NULL,
    module TEXT NOT NULL,
    as_target INTEGER NOT NULL DEFAULT 0,
    as_detail INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (phrase_id, username, module)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS trg_log_use_insert AFTER INSERT ON sys_log
WHEN new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below')
BEGIN
    INSERT OR IGNORE INTO sys_log_phrase (text) VALUES (new.target), (new.detail);
    INSERT INTO sys_log_use (phrase_id, username, module, as_target) VALUES ((SELECT id FROM sys_log_phrase WHERE
        text = new.target), new.username, new.module, 1)
        ON CONFLICT (phrase_id, username, module) DO UPDATE SET as_target = as_target + 1;
    INSERT INTO sys_log_use (phrase_id, username, module, as_detail) VALUES ((SELECT id FROM sys_log_phrase WHERE
        text = new.detail), new.username, new.module, 1)
        ON CONFLICT (phrase_id, username, module) DO UPDATE SET as_detail = as_detail + 1;
END;
CREATE TRIGGER IF NOT EXISTS trg_log_use_delete AFTER DELETE ON sys_log
WHEN old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below')
BEGIN
    UPDATE sys_log_use SET as_target = as_target - 1 WHERE phrase_id = (SELECT id FROM sys_log_phrase WHERE
        text = old.target) AND username = old.username AND module = old.module;
    UPDATE sys_log_use SET as_detail = as_detail - 1 WHERE phrase_id = (SELECT id FROM sys_log_phrase WHERE
        text = old.detail) AND username = old.username AND module = old.module;
END;
CREATE TRIGGER IF NOT EXISTS trg_log_use_update
AFTER UPDATE OF id, username, module, target, detail, is_deleted ON sys_log
BEGIN
    UPDATE sys_log_use SET as_target = as_target - 1 WHERE phrase_id = (SELECT id FROM sys_log_phrase WHERE
        text = old.target) AND username = old.username AND module = old.module
        AND old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below');
    UPDATE sys_log_use SET as_detail = as_detail - 1 WHERE phrase_id = (SELECT id FROM sys_log_phrase WHERE
        text = old.detail) AND username = old.username AND module = old.module
        AND old.is_deleted = 0 AND old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below');
    INSERT OR IGNORE INTO sys_log_phrase (text) SELECT t FROM (SELECT new.target AS t UNION ALL SELECT new.detail)
        WHERE new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below');
    INSERT INTO sys_log_use (phrase_id, username, module, as_target) SELECT (SELECT id FROM sys_log_phrase WHERE
        text = new.target), new.username, new.module, 1
        WHERE new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below')
        ON CONFLICT (phrase_id, username, module) DO UPDATE SET as_target = as_target + 1;
    INSERT INTO sys_log_use (phrase_id, username, module, as_detail) SELECT (SELECT id FROM sys_log_phrase WHERE
        text = new.detail), new.username, new.module, 1
        WHERE new.is_deleted = 0 AND new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_use_below')
        ON CONFLICT (phrase_id, username, module) DO UPDATE SET as_detail = as_detail + 1;
END;
CREATE VIRTUAL TABLE IF NOT EXISTS sys_log_text USING fts5(
    target, detail, content = 'sys_log', content_rowid = 'id', tokenize = 'trigram'
);
CREATE TRIGGER IF NOT EXISTS trg_log_text_insert AFTER INSERT ON sys_log
WHEN new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_text_below')
BEGIN
    INSERT INTO sys_log_text (rowid, target, detail) VALUES (new.id, new.target, new.detail);
END;
CREATE TRIGGER IF NOT EXISTS trg_log_text_delete AFTER DELETE ON sys_log
WHEN old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_text_below')
BEGIN
    INSERT INTO sys_log_text (sys_log_text, rowid, target, detail) VALUES ('delete', old.id, old.target, old.detail);
END;
CREATE TRIGGER IF NOT EXISTS trg_log_text_update AFTER UPDATE OF id, target, detail ON sys_log
BEGIN
    INSERT INTO sys_log_text (sys_log_text, rowid, target, detail) SELECT 'delete', old.id, old.target, old.detail
        WHERE old.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_text_below');
    INSERT INTO sys_log_text (rowid, target, detail) SELECT new.id, new.target, new.detail
        WHERE new.id > (SELECT CAST(value AS INTEGER) FROM sys_config WHERE key = 'log_text_below');
END;

CREATE TABLE IF NOT EXISTS backup_index (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL DEFAULT 0,
    sha256 TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    is_deleted INTEGER NOT NULL DEFAULT 0
);

-- The payment list's unfiltered and method-only totals: the number of live
-- payments of live children (the rows the list joins; voided ones count), by
-- method, kept by triggers on both tables, so neither total counts the rows.
-- A file made before this gains it here, filled once.
CREATE TABLE IF NOT EXISTS payment_live_count (
    method TEXT PRIMARY KEY,
    live INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS trg_payment_count_insert AFTER INSERT ON payment
WHEN new.is_deleted = 0 AND EXISTS (SELECT 1 FROM child WHERE id = new.child_id AND is_deleted = 0)
BEGIN
    INSERT INTO payment_live_count (method, live) VALUES (new.method, 1)
    ON CONFLICT (method) DO UPDATE SET live = live + 1; END;
CREATE TRIGGER IF NOT EXISTS trg_payment_count_delete AFTER DELETE ON payment
WHEN old.is_deleted = 0 AND EXISTS (SELECT 1 FROM child WHERE id = old.child_id AND is_deleted = 0)
BEGIN
    UPDATE payment_live_count SET live = live - 1 WHERE method = old.method; END;
CREATE TRIGGER IF NOT EXISTS trg_payment_count_update AFTER UPDATE OF child_id, method, is_deleted ON payment
BEGIN
    UPDATE payment_live_count SET live = live - 1 WHERE method = old.method AND old.is_deleted = 0
    AND EXISTS (SELECT 1 FROM child WHERE id = old.child_id AND is_deleted = 0); INSERT
    INTO payment_live_count (method, live) SELECT new.method, 1
    WHERE new.is_deleted = 0 AND EXISTS (SELECT 1 FROM child WHERE id = new.child_id AND is_deleted = 0)
    ON CONFLICT (method) DO UPDATE SET live = live + 1; END;
CREATE TRIGGER IF NOT EXISTS trg_payment_count_child_insert AFTER INSERT ON child WHEN new.is_deleted = 0
BEGIN
    INSERT INTO payment_live_count (method, live)
    SELECT method, COUNT(*) FROM payment WHERE child_id = new.id AND is_deleted = 0 GROUP BY method
    ON CONFLICT (method) DO UPDATE SET live = live + excluded.live; END;
CREATE TRIGGER IF NOT EXISTS trg_payment_count_child_delete AFTER DELETE ON child WHEN old.is_deleted = 0
BEGIN
    INSERT INTO payment_live_count (method, live)
    SELECT method, -COUNT(*) FROM payment WHERE child_id = old.id AND is_deleted = 0 GROUP BY method
    ON CONFLICT (method) DO UPDATE SET live = live + excluded.live; END;
CREATE TRIGGER IF NOT EXISTS trg_payment_count_child_update AFTER UPDATE OF id, is_deleted ON child
WHEN old.id <> new.id OR (old.is_deleted = 0) <> (new.is_deleted = 0)
BEGIN
    INSERT INTO payment_live_count (method, live)
    SELECT method, -COUNT(*) FROM payment WHERE child_id = old.id AND is_deleted = 0 AND old.is_deleted = 0
    GROUP BY method ON CONFLICT (method) DO UPDATE SET live = live + excluded.live; INSERT
    INTO payment_live_count (method, live)
    SELECT method, COUNT(*) FROM payment WHERE child_id = new.id AND is_deleted = 0 AND new.is_deleted = 0
    GROUP BY method ON CONFLICT (method) DO UPDATE SET live = live + excluded.live; END;
-- (The filling leads with the one row "not filled yet", so that once filled
-- the statement reads no payment at all.)
INSERT INTO payment_live_count (method, live)
SELECT p.method, COUNT(*)
FROM (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM sys_config WHERE key = 'payment_count_built')) AS unfilled
CROSS JOIN payment p JOIN child c ON c.id = p.child_id
WHERE p.is_deleted = 0 AND c.is_deleted = 0 GROUP BY p.method;
INSERT OR IGNORE INTO sys_config (key, value, group_name, updated_at)
VALUES ('payment_count_built', '1', 'system', datetime('now','localtime'));

-- When an outbreak alert is raised: children of one class with one symptom on one
-- day, or within a number of days.
INSERT OR IGNORE INTO sys_config (key, value, group_name, updated_at) VALUES
    ('health_alert_day_children', '3', 'health', datetime('now','localtime')),
    ('health_alert_window_children', '5', 'health', datetime('now','localtime')),
    ('health_alert_window_days', '3', 'health', datetime('now','localtime'));

-- The schema version, for upgrades decided at start-up.
INSERT OR IGNORE INTO sys_config (key, value, group_name, updated_at)
VALUES ('schema_version', '1', 'system', datetime('now','localtime'));

-- Built-in fee items; ids are fixed so that a renamed or deleted item is not restored.
INSERT OR IGNORE INTO fee_item (id, name, default_amount, sort, created_at, updated_at, is_deleted) VALUES
    (1, '保育费', 180000, 1, datetime('now','localtime'), datetime('now','localtime'), 0),
    (2, '伙食费', 60000, 2, datetime('now','localtime'), datetime('now','localtime'), 0),
    (3, '校车费', 30000, 3, datetime('now','localtime'), datetime('now','localtime'), 0),
    (4, '兴趣班', 20000, 4, datetime('now','localtime'), datetime('now','localtime'), 0),
    (5, '代收代付', 0, 5, datetime('now','localtime'), datetime('now','localtime'), 0);

-- Fee plans. A fee item without a row here is owed by every child on the
-- books ('全员') and gives nothing back for leave, so a file made before
-- plans existed reads exactly as it did. '选报' items are owed only by the
-- children with an enrolment covering the month; daily_refund (fen) times a
-- month's leave days, at most the item's amount, is given back.
CREATE TABLE IF NOT EXISTS fee_plan (
    item_id INTEGER PRIMARY KEY,
    scope TEXT NOT NULL DEFAULT '全员',
    daily_refund INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL DEFAULT ''
);
-- One enrolment per child and item: from a month on, until a month
-- (inclusive) or open-ended (until_month '').
CREATE TABLE IF NOT EXISTS fee_enrolment (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    item_id INTEGER NOT NULL,
    child_id INTEGER NOT NULL,
    from_month TEXT NOT NULL,
    until_month TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX IF NOT EXISTS uk_fee_enrolment ON fee_enrolment(child_id, item_id);
CREATE INDEX IF NOT EXISTS idx_fee_enrolment_item ON fee_enrolment(item_id);
-- A month's leave days, child by child, read from the index alone.
CREATE INDEX IF NOT EXISTS idx_att_leave ON attendance(att_date, child_id, leave_type)
WHERE is_deleted = 0 AND leave_type <> '';
