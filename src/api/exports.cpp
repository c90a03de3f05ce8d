#include "api/exports.h"

#include "api/children.h"
#include "api/classes.h"
#include "api/export_step.h"
#include "api/logs.h"
#include "api/notices.h"
#include "api/response.h"
#include "api/users.h"
#include "util/text.h"

namespace sd::api {
namespace {

using workbook::Cell;

const ExportLayout kChildren{"幼儿档案",
                           "幼儿档案",
                           "幼儿档案",
                           {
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

const ExportLayout kClasses{"班级列表",
                          "班级管理",
                          "班级列表",
                          {
                              textColumn("班级名称", "name"),
                              textColumn("班型", "type"),
                              textColumn("带班老师", "teacher_name"),
                              numberColumn("额定人数", "capacity"),
                              numberColumn("在园人数", "child_count"),
                              {"状态", [](const json& r) -> Cell { return r.value("status", 0) != 0 ? "启用" : "停用"; }},
                              textColumn("创建时间", "created_at"),
                          }};

const ExportLayout kNotices{"通知公告",
                          "通知公告",
                          "通知列表",
                          {
                              textColumn("标题", "title"),
                              {"范围", [](const json& r) -> Cell {
                                   return r.value("scope", "") == "all" ? "全园" : cellText(r.value("class_name", json()));
                               }},
                              {"状态", [](const json& r) -> Cell { return r.value("void", 0) == 1 ? "已作废" : "正常"; }},
                              {"置顶", [](const json& r) -> Cell { return r.value("pinned", 0) == 1 ? "置顶" : ""; }},
                              textColumn("发布人", "publisher"),
                              textColumn("发布时间", "published_at"),
                              textColumn("内容", "content"),
                          }};

const ExportLayout kUsers{"账号列表",
                        "用户管理",
                        "账号列表",
                        {
                            textColumn("登录账号", "username"),
                            textColumn("姓名", "real_name"),
                            textColumn("角色", "role_name"),
                            textColumn("绑定班级", "class_name"),
                            textColumn("创建时间", "created_at"),
                        }};

const ExportLayout kLogs{"操作日志",
                       "操作日志",
                       "操作日志",
                       {
                           textColumn("时间", "created_at"),
                           textColumn("账号", "username"),
                           textColumn("模块", "module"),
                           textColumn("操作", "action"),
                           textColumn("对象", "target"),
                           {"详情", [](const json& r) -> Cell { return util::trim(cellText(r.value("detail", json()))); }},
                       }};

}  // namespace

void exportChildren(Context& c) {
    ChildFilter filter = childFilters(c);
    // The principal's scope is the class asked for (or all).
    filter.classID = classScope(getUser(c), filter.classID).classID;
    sendExport(c, kChildren, [&](store::Executor& db, std::int64_t page, std::int64_t size) {
        return queryChildren(db, filter, page, size);
    });
}

void exportClasses(Context& c) {
    const ClassFilter filter = classFilters(c);
    sendExport(c, kClasses, [&](store::Executor& db, std::int64_t page, std::int64_t size) {
        return queryClasses(db, filter, page, size);
    });
}

void exportNotices(Context& c) {
    const NoticeFilter filter = noticeFilters(c);
    sendExport(c, kNotices, [&](store::Executor& db, std::int64_t page, std::int64_t size) {
        return queryNotices(db, filter, page, size);
    });
}

void exportUsers(Context& c) {
    const UserFilter filter = userFilters(c);
    sendExport(c, kUsers, [&](store::Executor& db, std::int64_t page, std::int64_t size) { return queryUsers(db, filter, page, size); });
}

void exportLogs(Context& c) {
    // Read before this export's own entry is written, so it is not listed.
    const LogFilter filter = logFilters(c);
    sendExport(c, kLogs, [&](store::Executor& db, std::int64_t page, std::int64_t size) { return queryLogs(db, filter, page, size); });
}

std::vector<Route> exportRoutes() {
    return {
        {"GET", "/api/exports/children", Access::Principal, exportChildren},
        {"GET", "/api/exports/classes", Access::Principal, exportClasses},
        {"GET", "/api/exports/notices", Access::Principal, exportNotices},
        {"GET", "/api/exports/users", Access::Principal, exportUsers},
        {"GET", "/api/exports/logs", Access::Principal, exportLogs},
    };
}

}  // namespace sd::api
