#include "api/export_step.h"

#include <algorithm>

#include "api/logs.h"
#include "api/response.h"

namespace sd::api {

std::string exportFilename(const std::string& base, util::TimePoint at) {
    return base + "_" + util::formatLocal(at, "%Y%m%d_%H%M") + ".xlsx";
}

std::string encodePathSegment(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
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
                const std::vector<std::string>& headers, const std::function<void(workbook::Writer&)>& fill) {
    std::string bytes;
    try {
        workbook::Writer w(sheetName, headers);
        fill(w);
        bytes = w.finish();
    } catch (const workbook::WorkbookError& e) {
        serverError(c, e.what());
        return;
    }
    answerWorkbook(c.res, fileName, std::move(bytes));
    c.answered = true;
}

std::string cellText(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

ExportColumn textColumn(std::string title, std::string key) {
    return {std::move(title), [key = std::move(key)](const json& row) -> workbook::Cell {
                const auto it = row.find(key);
                return it == row.end() ? std::string() : cellText(*it);
            }};
}

ExportColumn numberColumn(std::string title, std::string key) {
    return {std::move(title), [key = std::move(key)](const json& row) -> workbook::Cell {
                const auto it = row.find(key);
                return it != row.end() && it->is_number_integer() ? it->get<std::int64_t>() : std::int64_t{0};
            }};
}

void sendExport(Context& c, const ExportSpec& spec, const ExportQuery& query, const ExportDetail& detail) {
    ListPage page = query(1, kExportPageSize);
    json& list = page.list;
    const std::size_t rows = std::min<std::size_t>(list.size(), kExportPageSize);
    writeLog(c, spec.module, "导出", spec.target, detail ? detail(rows) : "导出 " + std::to_string(rows) + " 条");

    std::vector<std::string> headers;
    for (const ExportColumn& col : spec.columns) headers.push_back(col.title);
    writeExcel(c, exportFilename(spec.sheet), spec.sheet, headers, [&](workbook::Writer& w) {
        std::vector<workbook::Cell> cells;
        for (std::size_t i = 0; i < rows; ++i) {
            cells.clear();
            for (const ExportColumn& col : spec.columns) cells.push_back(col.value(list[i]));
            w.addRow(cells);
            list[i] = nullptr;  // written: its memory can serve the writer
        }
    });
}

}  // namespace sd::api
