#pragma once
// Request bodies: a JSON object read into a request record. Each record lists
// its keys once, in a fields() member:
//
//   struct loginRequest {
//       std::string username, password;
//       template <class F> void fields(F& f) { f("username", username); f("password", password); }
//   };
//
// A known key holding the wrong JSON type fails the decoding; an absent key
// or JSON null keeps the zero value; unknown keys are ignored.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace sd::api {

class PayloadReader {
public:
    explicit PayloadReader(const nlohmann::json& object) : obj_(object) {}
    bool ok() const { return ok_; }

    void operator()(const char* key, std::string& out) {
        if (auto* v = find(key)) v->is_string() ? void(out = v->get<std::string>()) : void(ok_ = false);
    }
    void operator()(const char* key, std::int64_t& out) {
        const nlohmann::json* v = find(key);
        if (!v) return;
        if (v->is_number_integer()) {
            out = v->get<std::int64_t>();
        } else if (v->is_number_unsigned() &&
                   v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(v->get<std::uint64_t>());
        } else {
            ok_ = false;  // a fraction, out of range, or not a number
        }
    }
    void operator()(const char* key, double& out) {
        if (auto* v = find(key)) v->is_number() ? void(out = v->get<double>()) : void(ok_ = false);
    }
    void operator()(const char* key, bool& out) {
        if (auto* v = find(key)) v->is_boolean() ? void(out = v->get<bool>()) : void(ok_ = false);
    }
    // An array of integers (ids).
    void operator()(const char* key, std::vector<std::int64_t>& out) {
        const nlohmann::json* v = find(key);
        if (!v) return;
        if (!v->is_array()) return void(ok_ = false);
        for (const nlohmann::json& item : *v) {
            if (!item.is_number_integer()) return void(ok_ = false);
            out.push_back(item.get<std::int64_t>());
        }
    }
    // An array of records, each an object read by its own fields().
    template <class Record>
    requires requires(Record r, PayloadReader& p) { r.fields(p); }
    void operator()(const char* key, std::vector<Record>& out) {
        const nlohmann::json* v = find(key);
        if (!v) return;
        if (!v->is_array()) return void(ok_ = false);
        for (const nlohmann::json& item : *v) {
            if (!item.is_object()) return void(ok_ = false);
            PayloadReader reader(item);
            Record r;
            r.fields(reader);
            if (!reader.ok()) return void(ok_ = false);
            out.push_back(std::move(r));
        }
    }

private:
    const nlohmann::json* find(const char* key) const {
        auto it = obj_.find(key);
        if (it == obj_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    const nlohmann::json& obj_;
    bool ok_ = true;
};

// Parses body as a JSON object into record; false when it is empty, not JSON,
// not an object, or a field has the wrong type.
template <class Record>
bool decodePayload(std::string_view body, Record& record) {
    nlohmann::json j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    PayloadReader reader(j);
    record.fields(reader);
    return reader.ok();
}

}  // namespace sd::api
