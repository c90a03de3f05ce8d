#pragma once
// How a workbook goes back to the client: its file name (base, local time to
// the minute) and the download reply with a UTF-8 file name.
#include <string>
#include <string_view>
#include <vector>

#include "api/context.h"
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

// Builds the workbook and answers with it, or with a server error when the
// sheet or the file cannot be made.
void writeExcel(Context& c, const std::string& fileName, const std::string& sheetName,
                const std::vector<std::string>& headers, const std::vector<std::vector<workbook::Cell>>& rows);

}  // namespace sd::api
