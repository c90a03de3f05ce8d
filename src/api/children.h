#pragma once
// The children's records: the list and its export, one record, and the class
// scope of one child that the daily records, fees and exports check.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "api/route.h"

namespace sd::api {

// A live child as stored, with its class's name; the detail reply and the
// decisions of change and delete read it.
struct ChildRecord {
    std::int64_t id = 0;
    std::string childNo, name, gender, birthday;
    std::int64_t classID = 0;
    std::string className, entryDate, guardian, phone, relation, allergy, medicalHistory, pickupPerson, status, remark;
};

// childRow: the record as the client sees it.
json toChildRow(const ChildRecord& child);

struct ChildFilter {
    std::int64_t classID = 0;  // 0: all classes (after the class scope)
    std::string status;        // exact; empty: any
    std::string keyword;       // part of the name, phone, guardian or number
};

// class_id, status and keyword as the request gives them; the class scope is
// the caller's to apply.
ChildFilter childFilters(const Context& c);

// Newest record first; no class scope applied here.
ListPage queryChildren(store::Executor& db, const ChildFilter& filter, std::int64_t page, std::int64_t pageSize,
                       RowSink* sink = nullptr);

std::optional<ChildRecord> childByID(store::Executor& db, std::int64_t childID);

struct childPayload;
struct NewChild {
    std::int64_t id = 0;
    std::string number;
};
// Writes a validated child and then its number, which comes from the row id;
// the caller runs it inside its transaction so the two land together.
NewChild insertChild(store::Executor& tx, const childPayload& p, const std::string& now);

// The principal reaches every class; a teacher only its own (none without one).
bool reachesClass(const currentUser& user, std::int64_t classID);

struct ScopedChild {
    std::int64_t id = 0;
    std::string name;
    std::int64_t classID = 0;
    bool ok = false;
};
// Whether the caller may act on this live child (the principal: any; a
// teacher: its class's), with the child's name and class.
ScopedChild scopedChild(store::Executor& db, const currentUser& user, std::int64_t childID);

std::vector<Route> childRoutes();

}  // namespace sd::api
