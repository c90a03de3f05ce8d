#pragma once
// A request body's fields as the columns of the row it writes: the names and
// values in the order the body's fields() lists them, so the statements and
// their bound values come from that one list. A handler leaves out the fields
// that are no column, sets the values it works out itself and adds its own
// columns (times, the operator). Column names only ever come from code.
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/database.h"

namespace sd::api {

class Columns {
public:
    template <class Payload>
    static Columns of(const Payload& p) {
        Columns out;
        // fields() also serves the decoding, so it is not const; this reads only.
        const_cast<Payload&>(p).fields(out);
        return out;
    }

    // Collects one field; called by the body's fields().
    template <class T>
    void operator()(const char* key, const T& value) {
        static_assert(std::is_constructible_v<store::Value, const T&>, "a column holds one value");
        names_.emplace_back(key);
        values_.emplace_back(value);
    }

    Columns& without(std::string_view name) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) {
                names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
                values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        return *this;
    }
    // Replaces the value of a column there, else adds the column last.
    Columns& set(std::string_view name, store::Value value) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) {
                values_[i] = std::move(value);
                return *this;
            }
        names_.emplace_back(name);
        values_.push_back(std::move(value));
        return *this;
    }

    // "INSERT INTO table (a, b) VALUES (?, ?)"; bind values().
    std::string insertInto(std::string_view table) const {
        std::string names, marks;
        for (const std::string& n : names_) {
            names += (names.empty() ? "" : ", ") + n;
            marks += marks.empty() ? "?" : ", ?";
        }
        return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + marks + ")";
    }
    // "UPDATE table SET a = ?, b = ? WHERE where"; bind values(where's values).
    std::string update(std::string_view table, std::string_view where) const {
        std::string sets;
        for (const std::string& n : names_) sets += (sets.empty() ? "" : ", ") + n + " = ?";
        return "UPDATE " + std::string(table) + " SET " + sets + " WHERE " + std::string(where);
    }

    // The insert that, on a row already there under key, sets its other
    // columns instead (all but created_at, which stays); bind values().
    std::string insertOrUpdate(std::string_view table, std::string_view key) const {
        std::string sets;
        for (const std::string& n : names_)
            if (n != key && n != "created_at") sets += (sets.empty() ? "" : ", ") + n + " = excluded." + n;
        return insertInto(table) + " ON CONFLICT (" + std::string(key) + ") DO UPDATE SET " + sets;
    }

    const std::vector<std::string>& names() const { return names_; }
    // The columns' values, then more (the WHERE's).
    store::Params values(store::Params more = {}) const {
        store::Params out = values_;
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        return out;
    }

private:
    std::vector<std::string> names_;
    store::Params values_;
};

}  // namespace sd::api
