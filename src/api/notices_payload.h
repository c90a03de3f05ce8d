#pragma once
// The bodies of a notice and of its pin, as decoded by readPayload (and the
// fuzz targets).
#include <cstddef>
#include <string>

#include "util/text.h"

namespace sd::api {

struct noticePayload {
    std::string title, content, scope;
    bool pinned = false;

    template <class F>
    void fields(F& f) {
        f("title", title);
        f("content", content);
        f("scope", scope);
        f("pinned", pinned);
    }

    void normalize() {
        title = util::trim(title);
        content = util::trim(content);
    }

    // The rules of the body itself; the scope needs the class table.
    std::string validate() const {
        const std::size_t titleLen = util::utf8Length(title);
        if (titleLen < 2 || titleLen > 50) return "通知标题需为 2—50 个字符";
        const std::size_t contentLen = util::utf8Length(content);
        if (contentLen < 1 || contentLen > 2000) return "通知内容需为 1—2000 个字符";
        return "";
    }
};

struct pinRequest {
    bool pinned = false;
    template <class F>
    void fields(F& f) {
        f("pinned", pinned);
    }
};

}  // namespace sd::api
