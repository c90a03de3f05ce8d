/*
 * Answers each export by joining a list's own filter reader and query function to a constant table
 * of columns. A handler reads its filter first and answers a refusal itself when there is no class
 * scope or the month is malformed, so a refused request runs no query and leaves no log entry.
 * Otherwise it hands sendExport the layout and a lambda that binds the filter to the query. The
 * layouts are built once and shared by all requests, so a handler that needs a variation works on
 * a copy.
 */
#include "api/exports.h"

#include <cstdio>

#include "api/attendance.h"
#include "api/children.h"
#include "api/classes.h"
#include "api/export_step.h"
#include "api/fee_refunds.h"
#include "api/health_followup.h"
#include "api/logs.h"
#include "api/morning.h"
#include "api/notices.h"
#include "api/payments.h"
#include "api/response.h"
#include "api/users.h"
#include "util/text.h"

namespace sd::api {
namespace {

using workbook::Cell;

// The scope refusal of the daily lists; a principal is never refused.
constexpr const char* kScopeRefused = "当前账号未绑定班级，请联系园长";

// A stored temperature with one decimal: 37 gives "37.0".
Cell temperatureText(const json& r) {
    // A row without the key prints "0.0". snprintf is given the buffer's size, so an absurdly
    // large number is cut short rather than written past the end.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", r.value("temperature", 0.0));
    return std::string(buf);
}

// The day's state of an attendance row, first rule that applies.
Cell attendanceState(const json& r) {
    // The order of the tests matters. Leave comes first, so a leave row reads "请假（病假）" even when
    // it also has times. Sign-out is tested before sign-in, because a row with both times would
    // otherwise still read "在园".
    const std::string leave = r.value("leave_type", "");
    if (!leave.empty()) return "请假（" + leave + "）";
    if (!r.value("check_out_at", "").empty()) return "已签退";
    if (!r.value("check_in_at", "").empty()) return "在园";
    return "未签到";
}

// Each key must match a name in the rows that queryChildren gives: textColumn turns a missing key
// into an empty cell, so a renamed field shows up as a blank column and not as an error. With no
// fileBase set, the sheet's name also starts the file name, as in "幼儿档案_20260131_0805.xlsx".
const ExportLayout kChildren{.sheet = "幼儿档案",
                             .module = "幼儿档案",
                             .target = "幼儿档案",
                             .columns = {
                                 textColumn("学号", "child_no"),
                                 textColumn("姓名", "name"),
                                 textColumn("性别", "gender"),
                                 textColumn("出生日期", "birthday"),
                                 textColumn("班级", "class_name"),
                                 textColumn("入园日期", "entry_date"),
                                 textColumn("家长姓名", "guardian"),
                                 textColumn("关系", "relation"),
                                 textColumn("联系电话", "phone"),
                                 textColumn("过敏史", "allergy"),
                                 textColumn("既往病史", "medical_history"),
                                 textColumn("接送人", "pickup_person"),
                                 textColumn("状态", "status"),
                                 textColumn("备注", "remark"),
                             }};

// The two head counts go out as number cells, so they can be summed in the sheet. For the state,
// any value but 0 reads "启用"; a row without the key falls back to 0 and reads "停用".
const ExportLayout kClasses{
    .sheet = "班级列表",
    .module = "班级管理",
    .target = "班级列表",
    .columns = {
        textColumn("班级名称", "name"),
        textColumn("班型", "type"),
        textColumn("带班老师", "teacher_name"),
        numberColumn("额定人数", "capacity"),
        numberColumn("在园人数", "child_count"),
        {"状态", [](const json& r) -> Cell { return r.value("status", 0) != 0 ? "启用" : "停用"; }},
        textColumn("创建时间", "created_at"),
    }};

// Only abnormal equal to 1 reads "异常"; another number or a missing key reads "正常". This table
// serves both the full list and the abnormal-only one, and exportMorningChecks changes nothing but
// the file name between them.
const ExportLayout kMorningChecks{
    .sheet = "晨检记录",
    .module = "晨检管理",
    .target = "晨检记录",
    .columns = {
        textColumn("日期", "check_date"),
        textColumn("学号", "child_no"),
        textColumn("姓名", "child_name"),
        textColumn("班级", "class_name"),
        {"体温(℃)", temperatureText},
        textColumn("精神状态", "mental"),
        textColumn("皮肤", "skin"),
        textColumn("口腔咽部", "mouth"),
        {"结果", [](const json& r) -> Cell { return r.value("abnormal", 0) == 1 ? "异常" : "正常"; }},
        textColumn("异常备注", "abnormal_note"),
        textColumn("处理方式", "handle"),
        textColumn("处理备注", "handle_remark"),
        textColumn("晨检人", "checker_name"),
        textColumn("登记时间", "created_at"),
    }};

// The leave type has no column of its own: it reaches the sheet only inside the state text that
// attendanceState puts together from leave_type, check_out_at and check_in_at.
const ExportLayout kAttendanceRecords{.sheet = "接送记录",
                                      .module = "接送考勤",
                                      .target = "接送记录",
                                      .columns = {
                                          textColumn("日期", "att_date"),
                                          textColumn("学号", "child_no"),
                                          textColumn("姓名", "child_name"),
                                          textColumn("班级", "class_name"),
                                          textColumn("签到时间", "check_in_at"),
                                          textColumn("签退时间", "check_out_at"),
                                          textColumn("接送人", "pickup_person"),
                                          textColumn("代接人", "proxy_name"),
                                          textColumn("关系", "proxy_relation"),
                                          textColumn("委托人", "proxy_entrust"),
                                          {"状态", attendanceState},
                                          textColumn("操作人", "operator_name"),
                                      }};

// Neither the columns nor the file name's base tell which month was asked for;
// exportAttendanceSummary puts it in the log detail. The day counts are number cells so that they
// can be added up.
const ExportLayout kAttendanceSummary{.sheet = "考勤汇总",
                                      .module = "接送考勤",
                                      .target = "考勤汇总",
                                      .columns = {
                                          textColumn("学号", "child_no"),
                                          textColumn("姓名", "child_name"),
                                          textColumn("班级", "class_name"),
                                          numberColumn("出勤天数", "attend_days"),
                                          numberColumn("签退天数", "check_out_days"),
                                          numberColumn("请假天数", "leave_days"),
                                          numberColumn("病假", "sick_days"),
                                          numberColumn("事假", "personal_days"),
                                      }};

// The module is the same as for the two attendance exports, so in the log only the target tells
// these three apart.
const ExportLayout kHealthFollowups{
    .sheet = "因病缺勤追踪",
    .module = "接送考勤",
    .target = "因病缺勤追踪",
    .columns = {
        textColumn("日期", "att_date"),
        textColumn("学号", "child_no"),
        textColumn("姓名", "child_name"),
        textColumn("班级", "class_name"),
        textColumn("症状", "symptom"),
        textColumn("诊断", "diagnosis"),
        textColumn("回访结果", "result"),
        textColumn("返园日期", "return_date"),
        {"复课证明", [](const json& r) -> Cell { return r.value("return_note", 0) == 1 ? "有" : "无"; }},
        textColumn("回访人", "followup_by"),
        textColumn("回访时间", "followup_at"),
    }};

// The fallback is written std::int64_t{0} because value() returns the type of its default: a plain
// 0 would read the amount as an int. yuanText then turns the stored amount into the yuan that the
// column title promises.
const ExportLayout kFeeRefunds{
    .sheet = "退费明细",
    .module = "收费管理",
    .target = "退费明细",
    .columns = {
        textColumn("月份", "period"),
        textColumn("学号", "child_no"),
        textColumn("姓名", "child_name"),
        textColumn("班级", "class_name"),
        numberColumn("病假天数", "sick_days"),
        numberColumn("事假天数", "personal_days"),
        textColumn("收费项目", "item_name"),
        {"每日退费(元)", [](const json& r) -> Cell { return yuanText(r.value("daily_refund", std::int64_t{0})); }},
        {"退费金额(元)", [](const json& r) -> Cell { return yuanText(r.value("refund", std::int64_t{0})); }},
    }};

// A voided payment keeps its amount in the amount column, and only the state and reason columns
// mark it. Whoever totals the sheet has to filter on the state, so these columns must stay next to
// the amounts they qualify.
const ExportLayout kPayments{
    .sheet = "收费台账",
    .module = "收费登记",
    .target = "收费台账",
    .columns = {
        textColumn("月份", "period"),
        textColumn("学号", "child_no"),
        textColumn("姓名", "child_name"),
        textColumn("班级", "class_name"),
        textColumn("收费项目", "item_name"),
        {"金额(元)", [](const json& r) -> Cell { return yuanText(r.value("amount", std::int64_t{0})); }},
        textColumn("缴费方式", "method"),
        textColumn("缴费日期", "paid_at"),
        {"状态", [](const json& r) -> Cell { return r.value("void", 0) == 1 ? "已作废" : "有效"; }},
        textColumn("作废原因", "void_reason"),
        textColumn("操作人", "operator"),
        textColumn("备注", "remark"),
        textColumn("登记时间", "created_at"),
    }};

// Here the log target differs from the sheet: the file and the sheet are named "通知公告", while the
// log entry names "通知列表".
const ExportLayout kNotices{
    .sheet = "通知公告",
    .module = "通知公告",
    .target = "通知列表",
    .columns = {
        textColumn("标题", "title"),
        {"范围",
         [](const json& r) -> Cell {
             // The default is an empty json value and not "", so that a null class_name is read as
             // null and becomes an empty cell through cellText. Reading it straight as a string
             // would throw on null.
             return r.value("scope", "") == "all" ? "全园" : cellText(r.value("class_name", json()));
         }},
        {"状态", [](const json& r) -> Cell { return r.value("void", 0) == 1 ? "已作废" : "正常"; }},
        {"置顶", [](const json& r) -> Cell { return r.value("pinned", 0) == 1 ? "置顶" : ""; }},
        textColumn("发布人", "publisher"),
        textColumn("发布时间", "published_at"),
        textColumn("内容", "content"),
    }};

// Only the fields named here reach the sheet. Whatever else queryUsers puts in a row stays out
// until a column is added for it, so think about what an account row holds before adding one.
const ExportLayout kUsers{.sheet = "账号列表",
                          .module = "用户管理",
                          .target = "账号列表",
                          .columns = {
                              textColumn("登录账号", "username"),
                              textColumn("姓名", "real_name"),
                              textColumn("角色", "role_name"),
                              textColumn("绑定班级", "class_name"),
                              textColumn("创建时间", "created_at"),
                          }};

// The detail is read as a json value first, so a missing or null one gives an empty cell, and then
// trimmed of the white space around it.
const ExportLayout kLogs{
    .sheet = "操作日志",
    .module = "操作日志",
    .target = "操作日志",
    .columns = {
        textColumn("时间", "created_at"),
        textColumn("账号", "username"),
        textColumn("模块", "module"),
        textColumn("操作", "action"),
        textColumn("对象", "target"),
        {"详情", [](const json& r) -> Cell { return util::trim(cellText(r.value("detail", json()))); }},
    }};

}  // namespace

void exportChildren(Context& c) {
    // Not const like the other filters, because the class in it is replaced by the one that
    // classScope allows this user.
    ChildFilter filter = childFilters(c);
    // The principal's scope is the class asked for (or all).
    filter.classID = classScope(getUser(c), filter.classID).classID;
    // The lambda holds filter by reference, which works because sendExport runs the query before
    // it returns, while this function's locals still exist. Rows leave through the sink as they
    // are read, so the whole list need not be held as json. The other handlers follow the same
    // pattern.
    sendExport(c, kChildren, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryChildren(db, filter, page, size, &sink);
    });
}

void exportClasses(Context& c) {
    const ClassFilter filter = classFilters(c);
    sendExport(c, kClasses, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryClasses(db, filter, page, size, &sink);
    });
}

void exportMorningChecks(Context& c) {
    const auto filter = morningFilters(c);
    // An empty filter means the account has no class scope. It has to be tested before the lambda,
    // which dereferences the filter without a further check.
    if (!filter) return forbidden(c, kScopeRefused);
    // The abnormal tab's ledger is a file of its own, not another "晨检记录".
    ExportLayout layout = kMorningChecks;
    // Only the file name changes; the sheet, module and target stay those of "晨检记录", so the log
    // entry does not show which of the two was taken.
    if (filter->abnormalOnly) layout.fileBase = "晨检异常台账";
    sendExport(c, layout, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryMorningList(db, *filter, page, size, &sink);
    });
}

void exportAttendanceRecords(Context& c) {
    const auto filter = attendanceFilters(c);
    if (!filter) return forbidden(c, kScopeRefused);
    sendExport(c, kAttendanceRecords, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryAttendanceList(db, *filter, page, size, &sink);
    });
}

// The detail replaces the usual "导出 N 条" with one that names the month: for "2026-01" and 120 rows
// it reads "2026-01 共 120 条".
void exportAttendanceSummary(Context& c) {
    const auto filter = attendanceSummaryFilters(c);
    if (!filter) return forbidden(c, kScopeRefused);
    sendExport(
        c, kAttendanceSummary,
        [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
            return queryAttendanceSummary(db, *filter, page, size, &sink);
        },
        [&](std::size_t rows) { return filter->month + " 共 " + std::to_string(rows) + " 条"; });
}

// Takes the same filters as exportAttendanceRecords, so one query string selects for both; only
// the query function and the columns differ.
void exportHealthFollowups(Context& c) {
    const auto filter = attendanceFilters(c);
    if (!filter) return forbidden(c, kScopeRefused);
    sendExport(c, kHealthFollowups, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryFollowups(db, *filter, page, size, &sink);
    });
}

void exportPayments(Context& c) {
    const PaymentFilter filter = paymentFilters(c);
    sendExport(c, kPayments, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryPayments(db, filter, page, size, &sink);
    });
}

void exportFeeRefunds(Context& c) {
    const ArrearsFilter filter = arrearsFilters(c);
    // The month is checked before sendExport, so a malformed one is answered as a bad request and
    // neither reaches the query nor shows up in a log detail.
    if (!validMonth(filter.period)) return badRequest(c, "月份格式不正确");
    sendExport(
        c, kFeeRefunds,
        [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
            // queryRefunds returns more than the list; only its page part fits what ExportQuery
            // must return, and the rest is dropped here.
            return queryRefunds(db, filter, page, size, &sink).page;
        },
        [&](std::size_t rows) { return filter.period + " 共 " + std::to_string(rows) + " 条"; });
}

void exportNotices(Context& c) {
    const NoticeFilter filter = noticeFilters(c);
    sendExport(c, kNotices, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryNotices(db, filter, page, size, &sink);
    });
}

void exportUsers(Context& c) {
    const UserFilter filter = userFilters(c);
    sendExport(c, kUsers, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryUsers(db, filter, page, size, &sink);
    });
}

void exportLogs(Context& c) {
    // Read before this export's own entry is written, so it is not listed.
    const LogFilter filter = logFilters(c);
    sendExport(c, kLogs, [&](store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t size) {
        return queryLogs(db, filter, page, size, &sink);
    });
}

// The Access value on each route is what limits the exports to the principal: handlers such as
// exportUsers or exportPayments test no role themselves. A new export needs its layout, its
// handler and a line here with the same access.
std::vector<Route> exportRoutes() {
    return {
        {"GET", "/api/exports/children", Access::Principal, exportChildren},
        {"GET", "/api/exports/classes", Access::Principal, exportClasses},
        {"GET", "/api/exports/morning-checks", Access::Principal, exportMorningChecks},
        {"GET", "/api/exports/attendance-records", Access::Principal, exportAttendanceRecords},
        {"GET", "/api/exports/attendance-summary", Access::Principal, exportAttendanceSummary},
        {"GET", "/api/exports/health-followups", Access::Principal, exportHealthFollowups},
        {"GET", "/api/exports/notices", Access::Principal, exportNotices},
        {"GET", "/api/exports/payments", Access::Principal, exportPayments},
        {"GET", "/api/exports/fee-refunds", Access::Principal, exportFeeRefunds},
        {"GET", "/api/exports/users", Access::Principal, exportUsers},
        {"GET", "/api/exports/logs", Access::Principal, exportLogs},
    };
}

}  // namespace sd::api
