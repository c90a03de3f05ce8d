#pragma once
// Classes and their one class teacher: the list and its export, a class's children, the lookups
// that children, accounts and the daily records check classes with, and the
// binding that keeps a class's teacher_id and its teacher's class_id equal.
#include <cstdint>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

struct ClassFilter {
    std::string keyword;  // part of the name or the type
    int status = -1;      // 0 or 1 filters on it; any other value lists all
};

// Only a status of exactly "0" or "1" filters.
ClassFilter classFilters(const Context& c);

// Oldest class first, each with its count of children "在园".
ListPage queryClasses(store::Executor& db, const ClassFilter& filter, std::int64_t page, std::int64_t pageSize,
                      RowSink* sink = nullptr);

// Database failures throw store::DatabaseError (a 500 reply), never read as "no".
// Which classes count: any live one, or only a live and enabled one.
enum class ClassState { Live, Enabled };
// A class with this id in that state.
bool classExists(store::Executor& db, std::int64_t classID, ClassState state = ClassState::Live);
// The id of another live class with exactly this name, or 0.
std::int64_t classByName(store::Executor& db, const std::string& name, std::int64_t leaveOutID);
// A live account with role teacher.
bool teacherExists(store::Executor& db, std::int64_t accountID);
// Makes teacherID the one teacher of the class (0 or less: no teacher),
// updating both sides; runs on the caller's transaction so that a failure
// leaves neither side changed.
void bindClassTeacher(store::Executor& tx, std::int64_t classID, std::int64_t teacherID);

std::vector<Route> classRoutes();

}  // namespace sd::api
