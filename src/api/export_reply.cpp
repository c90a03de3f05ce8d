/*
 * Turns rows of cells into a workbook held in memory and answers the request with it as a
 * download. writeExcel finishes the whole workbook before answerWorkbook touches the reply, so a
 * workbook that fails halfway can still be answered as a server error, without download headers.
 */
#include "api/export_reply.h"

#include "api/response.h"

namespace sd::api {

std::string exportFilename(const std::string& base, util::TimePoint at) {
    return base + "_" + util::formatLocal(at, "%Y%m%d_%H%M") + ".xlsx";
}

std::string encodePathSegment(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Room for the worst case, where each byte turns into three characters, so the string never
    // grows in the loop.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Unsigned first: where char is signed, a UTF-8 byte such as 0xE5 is negative, and its
        // shift would index before hex. As 229 it gives 14 and 5, so "%E5".
        const auto b = static_cast<unsigned char>(ch);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          std::string_view("-_.~$&+:=@").find(ch) != std::string_view::npos;
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

void answerWorkbook(httplib::Response& res, const std::string& fileName, std::string bytes) {
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + encodePathSegment(fileName));
    res.set_header("Content-Type", kWorkbookContentType);
    res.body = std::move(bytes);  // no copy of a workbook of many megabytes
}

void writeExcel(Context& c, const std::string& fileName, const std::string& sheetName,
                const std::vector<std::string>& headers, const std::vector<std::vector<workbook::Cell>>& rows) {
    std::string bytes;
    try {
        workbook::Writer w(sheetName, headers);
        for (const auto& row : rows) w.addRow(row);
        bytes = w.finish();
    } catch (const workbook::WorkbookError& e) {
        serverError(c, e.what());
        return;
    }
    answerWorkbook(c.res, fileName, std::move(bytes));
    c.answered = true;
}

}  // namespace sd::api
