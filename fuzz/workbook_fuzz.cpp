// The workbook reader on any bytes: a sheet within its row limit or a
// ReadError, never a crash, a hang or a leak.
#include <cstdint>
#include <string_view>

#include "export/sheet_reader.h"
#include "fuzz_context.h"

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const workbook::Sheet sheet = workbook::readFirstSheet(bytes, 20);
        FUZZ_CHECK(sheet.rows.size() <= 20);
        for (const workbook::SheetRow& row : sheet.rows) FUZZ_CHECK(!row.cells.empty());
    } catch (const workbook::ReadError&) {}
    return 0;
}
