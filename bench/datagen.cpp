// sproutdesk-datagen: writes a data directory holding years of a
// kindergarten's records, the way the program itself would have written them,
// so that lists and start-up can be measured at the size of real use.
//
//   build/bench/sproutdesk-datagen OUT_DIR [--years N] [--cohort N] [--seed N] [--schema FILE]
//                                  [--instalments PCT] [--no-plans]
//
// Ten years (the default) give about 2,000 children, 1.1 M attendance rows,
// 1.1 M morning checks, 135 k payments (240 k with --instalments 78, the
// share of fees paid in two halves) and 2.3 M log rows. 校车费 and 兴趣班 are
// "选报" items with an enrolment for each child who pays them, and 伙食费 gives
// 25 元 back a day of leave (--no-plans: no fee plan at all). The last day of
// the records is yesterday; OUT_DIR/data/sproutdesk.db is created through the
// schema script (the embedded one, or FILE) and must not exist yet.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "store/log_index.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/crypto.h"

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace sd;

namespace {

// Three groups of five. The five is also written out in makeStaff (c / 5, c % 5) and makeChildren
// (group * 5 + i % 5), so changing this number means changing those too.
constexpr int kClasses = 15;
constexpr int kGroups = 3;  // classes 0-4, 5-9, 10-14: one cohort each, three years long

struct Options {
    std::string outDir;
    int years = 10;
    int cohort = 165;     // children entering each year
    int instalments = 0;  // percent of fees paid in two halves
    bool plans = true;    // the fee plans the payments follow
    // The same seed repeats the random choices only with the same options on the same date,
    // because the range of days is counted back from today.
    unsigned seed = 20170901;
    // Empty selects the embedded script. A script given here also turns off the special handling
    // of the log marks in main.
    std::string schemaFile;
};

[[noreturn]] void usage() {
    std::cerr << "usage: sproutdesk-datagen OUT_DIR [--years N] [--cohort N] [--seed N] [--schema FILE] [--instalments "
                 "PCT] [--no-plans]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--years") o.years = std::atoi(next().c_str());
        else if (a == "--cohort") o.cohort = std::atoi(next().c_str());
        else if (a == "--seed") o.seed = static_cast<unsigned>(std::atoll(next().c_str()));
        else if (a == "--schema") o.schemaFile = next();
        else if (a == "--instalments") o.instalments = std::atoi(next().c_str());
        else if (a == "--no-plans") o.plans = false;
        else if (!a.empty() && a[0] == '-') usage();
        else if (o.outDir.empty()) o.outDir = a;
        else usage();
    }
    if (o.outDir.empty() || o.years < 1 || o.years > 30 || o.cohort < 1 || o.cohort > 2000 || o.instalments < 0 ||
        o.instalments > 100)
        usage();
    return o;
}

using Day = chr::sys_days;

// Zero-padded year-month-day, so comparing the texts gives the same order as comparing the dates.
std::string dateText(Day d) {
    const chr::year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::string timeText(Day d, int secondsOfDay) {
    char buf[32];
    // Starts with the space that separates date and time. 27000 seconds give " 07:30:00". The
    // argument must lie within one day, 0 to 86399.
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60);
    return dateText(d) + buf;
}

Day parseDay(const std::string& t) {
    // Reads fixed positions of YYYY-MM-DD; anything after the tenth character is ignored.
    return Day{chr::year_month_day{chr::year{std::stoi(t.substr(0, 4))},
                                   chr::month{static_cast<unsigned>(std::stoi(t.substr(5, 2)))},
                                   chr::day{static_cast<unsigned>(std::stoi(t.substr(8, 2)))}}};
}

// Weekdays, less the national holidays, the Spring Festival week and a short
// summer break.
bool isSchoolDay(Day d) {
    const chr::weekday wd{d};
    if (wd == chr::Saturday || wd == chr::Sunday) return false;
    const chr::year_month_day ymd{d};
    const unsigned m = static_cast<unsigned>(ymd.month()), day = static_cast<unsigned>(ymd.day());
    if (m == 1 && day == 1) return false;
    // The festival moves from year to year; a fixed first week of February stands in for it.
    if (m == 2 && day >= 1 && day <= 7) return false;
    if (m == 5 && day <= 3) return false;
    if (m == 10 && day <= 7) return false;
    // Makes 26 August the first possible day after the break, the same date on which makeChildren
    // lets a cohort enter. Change both together.
    if (m == 8 && day <= 25) return false;
    return true;
}

// The single source of chance. Each call advances the same sequence, so adding, removing or
// reordering a draw anywhere changes the data generated after it for a given seed.
struct Rng {
    std::mt19937_64 g;
    explicit Rng(unsigned seed) : g(seed) {}
    // Both ends are included.
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
    // The draw lies in [0, 1), so a p of 0 never succeeds.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g) < p; }
    // The array length is deduced at the call. Entries are equally likely, so repeating one in a
    // table raises its share.
    template <class T, std::size_t N>
    const T& pick(const T (&a)[N]) {
        return a[between(0, static_cast<int>(N) - 1)];
    }
};

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "高", "罗"};
const char* const kGiven[] = {"子涵", "欣怡", "梓萱", "浩宇", "宇轩", "一诺", "思远", "雨桐", "俊杰", "可馨",
                              "天佑", "若曦", "明轩", "语嫣", "嘉懿", "沐晨", "诗涵", "博文", "安琪", "睿泽",
                              "佳怡", "子墨", "梦琪", "昊然", "晨曦", "雅静", "泽宇", "静怡", "皓轩", "心怡"};
const char* const kAdultGiven[] = {"建国", "丽华", "志强", "秀英", "海涛", "晓燕", "伟", "芳", "磊", "敏",
                                   "军",   "静",   "勇",   "艳",   "杰",   "娟",   "涛", "霞", "斌", "玲"};
const char* const kAllergies[] = {"", "", "", "", "", "", "", "", "花生", "牛奶", "海鲜", "鸡蛋", "青霉素"};
const char* const kMethods[] = {"微信",   "微信", "微信",     "微信",     "支付宝",
                                "支付宝", "现金", "银行转账", "银行转账", "其他"};
const char* const kHandles[] = {"家长接回", "留观", "就医"};
const char* const kSymptoms[] = {"发热", "发热", "发热", "发热", "咳嗽", "咳嗽", "咳嗽",
                                 "腹泻", "呕吐", "皮疹", "疱疹", "红眼", "其他"};
const char* const kDiagnoses[] = {"流感", "普通感冒", "手足口病", "水痘", "急性肠胃炎", "支气管炎"};
const char* const kProxyRelations[] = {"邻居", "亲戚", "阿姨", "叔叔"};
const char* const kNoticeTopics[] = {"春季传染病预防", "家长开放日", "端午节放假安排", "国庆节放假安排",
                                     "秋季运动会",     "园服征订",   "体检安排",       "安全教育周",
                                     "亲子阅读活动",   "元旦联欢会", "疫苗接种提醒",   "午睡被褥更换",
                                     "夏季防溺水",     "家长会",     "寒假安全提示"};

// Also used for the principal, so addLog can take either as the acting user.
struct Teacher {
    std::int64_t id;
    std::string username, realName;
};

// One child's plan for its whole stay, drawn in makeChildren before any row exists. The id and
// childNo are filled in when insertChild writes the record.
struct Child {
    std::int64_t id = 0;
    std::string name, childNo, guardian;
    // The guardian comes first and one other adult second; schoolDay chooses between these two.
    std::vector<std::string> collectors;
    // An index from 0 to 14 into classIds_ and teachers_, not the database id of the class.
    int cls = 0;
    Day entry{}, leave{};  // present on days in [entry, leave)
    // Decides the final status: 毕业 when true, 离园 for a child that moves away early.
    bool graduates = true;
    bool busFee = false, interestFee = false;
    int payBehind = 0;  // months a family stays behind, now and then
};

// Held back until the day is complete, since the steps of a day do not produce their entries in
// time order.
struct LogEntry {
    int at;  // seconds of the day, for ordering
    std::int64_t userId;
    std::string username, module, action, target, detail;
};

struct Counts {
    std::int64_t children = 0, morning = 0, attendance = 0, payments = 0, notices = 0, logs = 0;
};

class Generator {
public:
    Generator(store::Database& db, const Options& o)
        : db_(db),
          o_(o),
          rng_(o.seed),
          illness_(o.seed + 1),
          symptoms_(db.queryInt("SELECT COUNT(*) FROM pragma_table_info('attendance') WHERE name = 'symptom'") > 0) {}

    Counts run() {
        last_ = parseDay(util::today()) - chr::days{1};
        first_ = last_ - chr::days{365 * o_.years - 1};
        makeStaff();
        makeChildren();
        // A month a transaction: fewer commits write the same pages again less often.
        for (Day from = first_; from <= last_; from += chr::days{31})
            db_.transaction([&](store::Executor& tx) {
                for (Day d = from; d <= std::min(last_, from + chr::days{30}); d += chr::days{1}) day(tx, d);
            });
        if (o_.plans) feePlans();
        return counts_;
    }

private:
    std::string personName() { return std::string(rng_.pick(kSurnames)) + rng_.pick(kGiven); }
    std::string adultName(const std::string& surname) { return surname + rng_.pick(kAdultGiven); }

    void makeStaff() {
        // One hash for every generated teacher: bcrypt is slow on purpose.
        const std::string hash = util::bcryptHash(store::initialAdminPassword());
        const std::string at = timeText(first_, 8 * 3600);
        const auto admin =
            db_.queryOne("SELECT id, username, real_name FROM sys_user WHERE role = 'principal' ORDER BY id LIMIT 1");
        admin_ = {admin->integer(0), admin->text(1), admin->text(2)};
        static const char* const types[kGroups] = {"小班", "中班", "大班"};
        static const char* const digits[] = {"一", "二", "三", "四", "五"};
        for (int c = 0; c < kClasses; ++c) {
            const std::string name = std::string(types[c / 5]).substr(0, 3) + digits[c % 5] + "班";
            classIds_.push_back(db_.exec("INSERT INTO class (name, type, capacity, status, created_at, updated_at, "
                                         "is_deleted) VALUES (?, ?, 35, 1, ?, ?, 0)",
                                         {name, types[c / 5], at, at})
                                    .lastInsertId);
            classNames_.push_back(name);
            char user[32];
            std::snprintf(user, sizeof user, "teacher%02d", c + 1);
            const std::string real = personName() + "老师";
            const auto id = db_.exec(
                                   "INSERT INTO sys_user (username, password_hash, real_name, role, class_id, status, "
                                   "created_at, updated_at, is_deleted) VALUES (?, ?, ?, 'teacher', ?, 1, ?, ?, 0)",
                                   {user, hash, real, classIds_.back(), at, at})
                                .lastInsertId;
            db_.exec("UPDATE class SET teacher_id = ? WHERE id = ?", {id, classIds_.back()});
            teachers_.push_back({id, user, real});
        }
    }

    // Cohorts enter on the first school day after the summer break and leave
    // three years later at its start; the first three are already there.
    void makeChildren() {
        const int firstYear = static_cast<int>(chr::year_month_day{first_}.year());
        const int lastYear = static_cast<int>(chr::year_month_day{last_}.year());
        // Starts three years early because the cohort of firstYear - 3 stays until July of
        // firstYear and may still be there on the first day.
        for (int y = firstYear - 3; y <= lastYear; ++y) {
            const Day entry = Day{chr::year{y} / 8 / 26};
            // Years are visited in rising order, so each later cohort would enter after the last
            // day too.
            if (entry > last_) break;
            const Day graduation = Day{chr::year{y + 3} / 7 / 15};
            // Cohorts three years apart get the same five classes: 2024 and 2027 both give group
            // 2. The older one leaves in July, before the younger enters in August. The extra +
            // kGroups keeps the result from being negative.
            const int group = ((y % kGroups) + kGroups) % kGroups;
            for (int i = 0; i < o_.cohort; ++i) {
                Child ch;
                ch.name = personName();
                const std::string surname = ch.name.substr(0, 3);
                ch.guardian = adultName(surname);
                ch.collectors = {ch.guardian, adultName(std::string(rng_.pick(kSurnames)))};
                // Deals the cohort out evenly over its five classes: in group 2 child 7 gets 10 +
                // 2 = 12.
                ch.cls = group * 5 + i % 5;
                ch.entry = entry;
                ch.leave = graduation;
                if (rng_.chance(0.05)) {  // moves away during the three years
                    ch.graduates = false;
                    // The longest early stay, 1000 days, is still shorter than the roughly 1053
                    // days from entry to graduation, so a child that moves away always does so
                    // before its cohort graduates.
                    ch.leave = entry + chr::days{rng_.between(60, 1000)};
                }
                if (ch.leave <= first_) continue;  // gone before the records begin
                ch.busFee = rng_.chance(0.3);
                ch.interestFee = rng_.chance(0.15);
                pending_.push_back(std::move(ch));
            }
        }
    }

    // Only collects the entry; day() sorts and writes the list.
    void addLog(std::vector<LogEntry>& logs, int at, const Teacher& who, const std::string& module,
                const std::string& action, const std::string& target, const std::string& detail) {
        logs.push_back({at, who.id, who.username, module, action, target, detail});
    }

    void insertChild(store::Executor& tx, Child& ch, Day created, std::vector<LogEntry>& logs) {
        const std::string at = timeText(created, 9 * 3600);
        const chr::year_month_day born{ch.entry - chr::days{365 * 3 + rng_.between(-200, 200)}};
        char phone[16];
        std::snprintf(phone, sizeof phone, "1%d%09d", rng_.between(3, 9), rng_.between(0, 999999999));
        std::string collectors;
        for (const auto& c : ch.collectors) collectors += (collectors.empty() ? "" : ",") + c;
        ch.id =
            tx.exec(
                  "INSERT INTO child (name, gender, birthday, class_id, entry_date, guardian, phone, relation, "
                  "allergy, medical_history, pickup_person, status, remark, created_at, updated_at, is_deleted) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, '在园', '', ?, ?, 0)",
                  {ch.name, rng_.chance(0.5) ? "男" : "女", dateText(Day{born}), classIds_[ch.cls], dateText(ch.entry),
                   ch.guardian, phone, rng_.chance(0.5) ? "父亲" : "母亲", rng_.pick(kAllergies), collectors, at, at})
                .lastInsertId;
        char no[32];
        std::snprintf(no, sizeof no, "SD%06lld", static_cast<long long>(ch.id));
        ch.childNo = no;
        tx.exec("UPDATE child SET child_no = ? WHERE id = ?", {ch.childNo, ch.id});
        addLog(logs, 9 * 3600, admin_, "幼儿档案", "新增", ch.name, "新增幼儿档案 " + ch.childNo);
        ++counts_.children;
        if (ch.busFee || ch.interestFee) takers_.push_back(ch);
    }

    void day(store::Executor& tx, Day d) {
        std::vector<LogEntry> logs;
        {
            // Records are entered on the first day they exist.
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->entry <= d) {
                    insertChild(tx, *it, d, logs);
                    present_.push_back(std::move(*it));
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto it = present_.begin(); it != present_.end();) {
                if (it->leave <= d) {
                    const char* status = it->graduates ? "毕业" : "离园";
                    tx.exec("UPDATE child SET status = ?, updated_at = ? WHERE id = ?",
                            {status, timeText(d, 10 * 3600), it->id});
                    addLog(logs, 10 * 3600, admin_, "幼儿档案", "修改", it->name, "修改幼儿档案 " + it->childNo);
                    it = present_.erase(it);
                } else {
                    ++it;
                }
            }
            if (isSchoolDay(d)) schoolDay(tx, d, logs);
            const chr::year_month_day ymd{d};
            if (static_cast<unsigned>(ymd.day()) == 5) payments(tx, d, logs);
            if (chr::weekday{d} == chr::Monday || chr::weekday{d} == chr::Thursday) notice(tx, d, logs);
            if (static_cast<unsigned>(ymd.day()) == 28) exports(d, logs);

            std::stable_sort(logs.begin(), logs.end(),
                             [](const LogEntry& a, const LogEntry& b) { return a.at < b.at; });
            for (const auto& l : logs) {
                const std::string at = timeText(d, l.at);
                tx.exec(
                    "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, "
                    "updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
                    {l.userId, l.username, l.module, l.action, l.target, l.detail, at, at});
            }
            counts_.logs += static_cast<std::int64_t>(logs.size());
        }
    }

    void schoolDay(store::Executor& tx, Day d, std::vector<LogEntry>& logs) {
        const std::string date = dateText(d);
        std::vector<int> checked(kClasses, 0);
        std::vector<bool> open(kClasses, false);
        for (const auto& ch : present_) open[ch.cls] = true;
        addLog(logs, 7 * 3600 + 50 * 60, admin_, "登录", "登录", admin_.username, "登录成功");
        for (int c = 0; c < kClasses; ++c)
            if (open[c])
                addLog(logs, 7 * 3600 + 20 * 60 + c * 30, teachers_[c], "登录", "登录", teachers_[c].username,
                       "登录成功");

        for (const auto& ch : present_) {
            const Teacher& t = teachers_[ch.cls];
            if (rng_.chance(0.02)) continue;  // absent without a word: no row that day
            if (rng_.chance(0.045)) {
                const char* type = rng_.chance(0.6) ? "病假" : "事假";
                const int at = 7 * 3600 + rng_.between(0, 5400);
                const std::string now = timeText(d, at);
                tx.exec(
                    "INSERT INTO attendance (child_id, att_date, leave_type, operator_id, operator_name, created_at, "
                    "updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
                    {ch.id, date, type, t.id, t.realName, now, now});
                if (symptoms_ && std::string_view(type) == "病假" && illness_.chance(0.85))
                    tx.exec(
                        "UPDATE attendance SET symptom = ?, diagnosis = ? WHERE child_id = ? AND att_date = ?",
                        {illness_.pick(kSymptoms), illness_.chance(0.3) ? illness_.pick(kDiagnoses) : "", ch.id, date});
                addLog(logs, at, t, "接送考勤", "请假", ch.name, std::string("登记") + type + " " + date);
                ++counts_.attendance;
                continue;
            }
            const int in = 7 * 3600 + 30 * 60 + rng_.between(0, 4200);
            const int out = 16 * 3600 + 30 * 60 + rng_.between(0, 4800);
            const std::string inAt = timeText(d, in), outAt = timeText(d, out);

            // The morning check, entered in one batch per class after arrival.
            double temp = 36.2 + rng_.between(0, 9) / 10.0;
            std::string mental = "正常", skin = "正常", mouth = "正常", note, handle;
            if (rng_.chance(0.015)) {
                if (rng_.chance(0.6)) temp = 37.3 + rng_.between(0, 12) / 10.0;
                else if (rng_.chance(0.5)) skin = "异常", note = "皮疹";
                else mouth = "异常", note = "咽部红肿";
                handle = rng_.pick(kHandles);
            }
            const bool abnormal = !handle.empty();
            const std::string checkAt = timeText(d, 8 * 3600 + 45 * 60 + ch.cls * 20);
            tx.exec(
                "INSERT INTO morning_check (child_id, check_date, temperature, mental, skin, mouth, abnormal, "
                "abnormal_note, handle, handle_remark, checker_id, checker_name, created_at, updated_at, is_deleted) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, 0)",
                {ch.id, date, temp, mental, skin, mouth, abnormal ? 1 : 0, note, handle, t.id, t.realName, checkAt,
                 checkAt});
            ++checked[ch.cls];
            ++counts_.morning;

            std::string pickup, proxyName, proxyRelation, proxyEntrust;
            if (rng_.chance(0.03)) {
                pickup = proxyName = adultName(std::string(rng_.pick(kSurnames)));
                proxyRelation = rng_.pick(kProxyRelations);
                proxyEntrust = ch.guardian;
            } else {
                pickup = ch.collectors[rng_.chance(0.7) ? 0 : 1];
            }
            tx.exec(
                "INSERT INTO attendance (child_id, att_date, check_in_at, check_out_at, pickup_person, proxy_name, "
                "proxy_relation, proxy_entrust, operator_id, operator_name, created_at, updated_at, is_deleted) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                {ch.id, date, inAt, outAt, pickup, proxyName, proxyRelation, proxyEntrust, t.id, t.realName, inAt,
                 outAt});
            ++counts_.attendance;
            addLog(logs, in, t, "接送考勤", "签到", ch.name, "入园签到 " + date);
            if (proxyName.empty()) addLog(logs, out, t, "接送考勤", "签退", ch.name, "离园签退，接送人 " + pickup);
            else
                addLog(logs, out, t, "接送考勤", "代接登记", ch.name,
                       "代接人 " + proxyName + "（" + proxyRelation + "），委托人 " + proxyEntrust);
        }
        for (int c = 0; c < kClasses; ++c) {
            if (checked[c] == 0) continue;
            addLog(logs, 8 * 3600 + 45 * 60 + c * 20, teachers_[c], "晨检管理", "新增", date,
                   "晨检录入 新增 " + std::to_string(checked[c]) + " 条，修改 0 条");
            if (rng_.chance(0.3))
                addLog(logs, 17 * 3600 + 55 * 60 + c * 10, teachers_[c], "登录", "退出", teachers_[c].username,
                       "退出登录");
        }
    }

    void payments(store::Executor& tx, Day d, std::vector<LogEntry>& logs) {
        static const char* const items[] = {"保育费", "伙食费", "校车费", "兴趣班"};
        static const std::int64_t amounts[] = {180000, 60000, 30000, 20000};
        const std::string period = dateText(d).substr(0, 7), paidAt = dateText(d);
        int at = 9 * 3600;
        for (auto& ch : present_) {
            if (ch.payBehind > 0) {  // this month stays in arrears
                --ch.payBehind;
                continue;
            }
            if (rng_.chance(0.03)) ch.payBehind = rng_.between(0, 2);
            const std::string method = rng_.pick(kMethods);
            for (int item = 0; item < 4; ++item) {
                if ((item == 2 && !ch.busFee) || (item == 3 && !ch.interestFee)) continue;
                const int parts = o_.instalments > 0 && rng_.chance(o_.instalments / 100.0) ? 2 : 1;
                for (int part = 0; part < parts; ++part) {
                    const std::int64_t amount = amounts[item] / parts;
                    const bool voided = rng_.chance(0.005);
                    const std::string now = timeText(d, at);
                    tx.exec(
                        "INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, operator, void, "
                        "void_reason, remark, created_at, updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, '', ?, ?, 0)",
                        {ch.id, item + 1, period, amount, method, paidAt, admin_.realName, voided ? 1 : 0,
                         voided ? "金额录入错误" : "", now, now});
                    ++counts_.payments;
                    char yuan[32];
                    std::snprintf(yuan, sizeof yuan, "%.2f 元", static_cast<double>(amount) / 100);
                    const std::string what = std::string(items[item]) + " " + period + " " + yuan;
                    addLog(logs, at, admin_, "收费登记", "新增", ch.name, "缴费登记 " + what);
                    if (voided)
                        addLog(logs, at + 60, admin_, "收费登记", "作废", ch.name,
                               "作废缴费 " + what + "，原因：金额录入错误");
                }
                at = std::min(at + 7, 17 * 3600);
            }
        }
    }

    // The plans the payments followed: the bus and the interest classes for
    // the children who paid them, from their first month to their last.
    // (An older --schema has no plan tables: nothing to write then.)
    void feePlans() {
        if (!db_.queryOne("SELECT 1 FROM sqlite_master WHERE name = 'fee_enrolment'")) return;
        db_.transaction([&](store::Executor& tx) {
            const std::string at = timeText(last_, 12 * 3600);
            tx.exec(
                "INSERT INTO fee_plan (item_id, scope, daily_refund, updated_at) VALUES "
                "(2, '全员', 2500, ?), (3, '选报', 0, ?), (4, '选报', 0, ?)",
                {at, at, at});
            for (const Child& ch : takers_) {
                const std::string from = dateText(ch.entry).substr(0, 7);
                const std::string until = ch.leave <= last_ ? dateText(ch.leave - chr::days{1}).substr(0, 7) : "";
                for (const auto& [item, takes] : {std::pair{3, ch.busFee}, std::pair{4, ch.interestFee}})
                    if (takes)
                        tx.exec(
                            "INSERT INTO fee_enrolment (item_id, child_id, from_month, until_month, created_at, "
                            "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                            {item, ch.id, from, until, at, at});
            }
        });
    }

    void notice(store::Executor& tx, Day d, std::vector<LogEntry>& logs) {
        const std::string title = std::string("关于") + rng_.pick(kNoticeTopics) + "的通知";
        const bool forOneClass = rng_.chance(0.3);
        const int cls = rng_.between(0, kClasses - 1);
        const std::string scope = forOneClass ? std::to_string(classIds_[cls]) : "all";
        const std::string content = "各位家长：" + title.substr(6) + "相关事项如下，请家长们留意并配合园所安排。谢谢！";
        const std::string at = timeText(d, 11 * 3600);
        const bool pinned = rng_.chance(0.05), voided = rng_.chance(0.02);
        tx.exec(
            "INSERT INTO notice (title, content, scope, publisher, published_at, pinned, void, created_at, "
            "updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
            {title, content, scope, admin_.realName, at, pinned ? 1 : 0, voided ? 1 : 0, at, at});
        ++counts_.notices;
        addLog(logs, 11 * 3600, admin_, "通知公告", "新增", title, "发布园内通知");
        if (pinned) addLog(logs, 11 * 3600 + 60, admin_, "通知公告", "置顶", title, "置顶通知");
        if (voided) addLog(logs, 11 * 3600 + 120, admin_, "通知公告", "作废", title, "作废通知");
    }

    void exports(Day d, std::vector<LogEntry>& logs) {
        addLog(logs, 15 * 3600, admin_, "收费登记", "导出", "收费台账",
               "导出 " + std::to_string(counts_.payments) + " 条");
        addLog(logs, 15 * 3600 + 30, admin_, "接送考勤", "导出", "考勤汇总",
               dateText(d).substr(0, 7) + " 共 " + std::to_string(present_.size()) + " 条");
    }

    store::Database& db_;
    Options o_;
    Rng rng_;
    // The symptoms of sick leave draw from their own sequence, so that every
    // other row is the same with or without them (and an older schema
    // without the columns gets none).
    Rng illness_;
    bool symptoms_;
    Day first_{}, last_{};
    Teacher admin_{};
    std::vector<Teacher> teachers_;
    std::vector<std::int64_t> classIds_;
    std::vector<std::string> classNames_;
    std::vector<Child> pending_, present_;
    std::vector<Child> takers_;  // children with a "选报" item
    Counts counts_;
};

// Reads in binary so that the script reaches the store byte for byte; a missing file stops the run
// instead of giving an empty schema.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const auto started = chr::steady_clock::now();
    try {
        const fs::path dir = o.outDir;
        for (const char* sub : {"data", "backups", "exports"}) fs::create_directories(dir / sub);
        const fs::path dbPath = dir / "data" / "sproutdesk.db";
        if (fs::exists(dbPath)) throw std::runtime_error(dbPath.string() + " exists already");
        const std::string script = o.schemaFile.empty() ? std::string(store::schemaScript()) : readFile(o.schemaFile);
        auto db = store::Open(dbPath.string(), script);
        // Loading only: a crash means generating again, so nothing waits for the disk.
        db->exec("PRAGMA synchronous = OFF");
        db->exec("PRAGMA cache_size = -200000");
        // The log's side structures are filled once at the end, in large
        // chunks, rather than entry by entry by their triggers.
        const bool ownSchema = o.schemaFile.empty();
        const char* marks =
            "UPDATE sys_config SET value = ? WHERE key IN ('log_text_below', 'log_tally_below', 'log_use_below')";
        if (ownSchema) db->exec(marks, {std::numeric_limits<std::int64_t>::max()});
        const Counts c = Generator(*db, o).run();
        // The printed registers carry the kindergarten's name and refuse without one.
        store::SetConfig(*db, "kindergarten_name", "芽园幼儿园");
        if (ownSchema) {
            db->exec(marks, {db->queryInt("SELECT COALESCE(MAX(id), 0) FROM sys_log")});
            store::buildLogIndexes(*db, nullptr, 200000);
        }
        db->close();
        const double secs = chr::duration<double>(chr::steady_clock::now() - started).count();
        std::printf(
            "%s: %lld children, %lld morning checks, %lld attendance rows, %lld payments, %lld notices, "
            "%lld log rows; %.1f MB in %.1f s\n",
            dbPath.c_str(), static_cast<long long>(c.children), static_cast<long long>(c.morning),
            static_cast<long long>(c.attendance), static_cast<long long>(c.payments), static_cast<long long>(c.notices),
            static_cast<long long>(c.logs), static_cast<double>(fs::file_size(dbPath)) / 1e6, secs);
    } catch (const std::exception& e) {
        std::cerr << "sproutdesk-datagen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
