#pragma once
// The one way an export answers: its rows read through the list's own query
// (page 1 of kExportPageSize), its log entry, then the workbook built from
// its column table and sent as a download with a UTF-8 file name.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/context.h"
#include "api/list_page.h"
#include "export/workbook.h"
#include "util/clock.h"

namespace sd::api {

constexpr const char* kWorkbookContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// base + "_" + 20260131_0805 + ".xlsx", in local time.
std::string exportFilename(const std::string& base, util::TimePoint at = util::now());

// Percent-encodes every byte but ASCII letters, digits and - _ . ~ $ & + : = @.
std::string encodePathSegment(std::string_view text);

// Sets the download headers and the body.
void answerWorkbook(httplib::Response& res, const std::string& fileName, std::string bytes);

// Closes the workbook and answers with it, or with a server error when the
// file cannot be made.
void writeExcel(Context& c, const std::string& fileName, workbook::Writer& book);

// One column of an export: its title and its cell for a row of the list,
// made by value or, without one, the row's text under key.
struct ExportColumn {
    std::string title;
    std::function<workbook::Cell(const json& row)> value;
    std::string key = {};
};
// The row's value under key as text ("" when missing or null).
ExportColumn textColumn(std::string title, std::string key);
// The row's integer under key as a number cell.
ExportColumn numberColumn(std::string title, std::string key);
// Text of a row's value: strings as they are, numbers written out, null "".
std::string cellText(const json& value);

struct ExportLayout {
    std::string sheet;   // the sheet's name, also the file name's base
    std::string module;  // the log entry's module and target
    std::string target;
    std::vector<ExportColumn> columns;
    std::string fileBase = {};  // the file name's base when it is not the sheet's name
};

// Calls the list's query function with the sink that takes its rows as they
// are read; a list that takes no sink answers its rows instead.
using ExportQuery =
    std::function<ListPage(store::Executor& db, RowSink& sink, std::int64_t page, std::int64_t pageSize)>;
// The log detail for the number of rows exported.
using ExportDetail = std::function<std::string(std::size_t rows)>;

// Reads at most kExportPageSize rows through query into the workbook as
// they come, writes the log entry ("导出" with "导出 N 条" unless detail says
// otherwise) once they are read, and answers with the workbook. A failed
// query throws before anything is logged; a failed workbook leaves the entry.
void sendExport(Context& c, const ExportLayout& layout, const ExportQuery& query, const ExportDetail& detail = {});

}  // namespace sd::api
