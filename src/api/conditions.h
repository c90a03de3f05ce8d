#pragma once
// The WHERE clause of a list: fixed condition fragments joined with " AND ",
// their values collected as bound parameters, never pasted into the SQL.
#include <initializer_list>
#include <string>

#include "store/database.h"

namespace sd::api {

class Conditions {
public:
    explicit Conditions(std::string first) : sql_(std::move(first)) {}

    Conditions& add(const std::string& fragment, std::initializer_list<store::Value> values = {}) {
        sql_ += " AND " + fragment;
        for (const auto& v : values) params_.push_back(v);
        return *this;
    }
    // Adds the fragment only when value is not empty.
    Conditions& addIf(bool when, const std::string& fragment, std::initializer_list<store::Value> values = {}) {
        return when ? add(fragment, values) : *this;
    }

    const std::string& sql() const { return sql_; }
    const store::Params& params() const { return params_; }
    // The parameters followed by more (LIMIT and OFFSET, say).
    store::Params paramsWith(std::initializer_list<store::Value> more) const {
        store::Params all = params_;
        all.insert(all.end(), more);
        return all;
    }

private:
    std::string sql_;
    store::Params params_;
};

}  // namespace sd::api
