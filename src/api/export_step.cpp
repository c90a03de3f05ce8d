#include "api/export_step.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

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

namespace {

// The cells of one export, held compactly until the workbook is written:
// texts back to back in large blocks (each ending in NUL, as the writer
// takes them), numbers in order beside them. No container is ever copied
// to grow, so the peak stays near the size of the texts themselves.
class CollectedRows : public RowSink {
public:
    CollectedRows(store::Executor& db, const std::vector<ExportColumn>& columns) : RowSink(db), columns_(columns) {}

    void take(const json& row) override {
        if (rows_ >= static_cast<std::size_t>(kExportPageSize)) return;
        for (const ExportColumn& col : columns_) {
            const workbook::Cell cell = col.value(row);
            if (const auto* n = std::get_if<std::int64_t>(&cell)) {
                cells_.push_back(nullptr);
                numbers_.push_back(*n);
            } else {
                cells_.push_back(store(std::get<std::string>(cell)));
            }
        }
        ++rows_;
    }

    std::size_t rows() const { return rows_; }

    void writeTo(workbook::Writer& w) const {
        auto number = numbers_.begin();
        auto cell = cells_.begin();
        for (std::size_t r = 0; r < rows_; ++r) {
            for (std::size_t k = 0; k < columns_.size(); ++k, ++cell) {
                if (*cell) w.text(k, *cell);
                else w.number(k, *number++);
            }
            w.endRow();
        }
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;

    const char* store(const std::string& text) {
        if (text.empty()) return "";
        const std::size_t need = text.size() + 1;
        if (blocks_.empty() || kBlock - used_ < need) {
            blocks_.push_back(std::make_unique<char[]>(std::max(kBlock, need)));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::memcpy(at, text.c_str(), need);
        used_ += need;
        return at;
    }

    const std::vector<ExportColumn>& columns_;
    std::deque<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::deque<const char*> cells_;  // nullptr: the next of numbers_
    std::deque<std::int64_t> numbers_;
    std::size_t rows_ = 0;
};

}  // namespace

void sendExport(Context& c, const ExportLayout& layout, const ExportQuery& query, const ExportDetail& detail) {
    CollectedRows rows(c.db(), layout.columns);
    {
        // Lists built on queryPage stream into rows; any other answers its list.
        const ListPage page = query(rows, 1, kExportPageSize);
        for (const json& row : page.list) rows.take(row);
    }
    const std::size_t n = rows.rows();
    writeLog(c, layout.module, "导出", layout.target, detail ? detail(n) : "导出 " + std::to_string(n) + " 条");

    std::vector<std::string> headers;
    for (const ExportColumn& col : layout.columns) headers.push_back(col.title);
    writeExcel(c, exportFilename(layout.sheet), layout.sheet, headers, [&](workbook::Writer& w) { rows.writeTo(w); });
}

}  // namespace sd::api
