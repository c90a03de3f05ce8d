// The workbook writer read back by a real spreadsheet reader, and the file
// name and download headers of an export.
#include <gtest/gtest.h>

#include "api/export_step.h"
#include "export/workbook.h"
#include "support/workbook_reader.h"

namespace sd::test {
namespace {

using nlohmann::json;
using workbook::Cell;

// Runs the writer's whole sequence: headers at construction, then the rows in order, then finish,
// which gives the file's bytes. An exception from the writer passes through to the test.
std::string build(const std::string& sheet, const std::vector<std::string>& headers,
                  const std::vector<std::vector<Cell>>& rows) {
    workbook::Writer w(sheet, headers);
    for (const auto& r : rows) w.addRow(r);
    return w.finish();
}

// Takes one entry of the reader's header_styles. Colours are compared as six hex digits, without
// an alpha part.
void expectHeaderStyle(const json& s) {
    EXPECT_TRUE(s["bold"].get<bool>());
    EXPECT_EQ(s["size"], 11.0);
    EXPECT_EQ(s["color"], "1F2D3D");
    EXPECT_EQ(s["fill"], "solid");
    EXPECT_EQ(s["fill_color"], "EEF3FF");
    EXPECT_EQ(s["horizontal"], "center");
    EXPECT_EQ(s["vertical"], "center");
    for (const char* side : {"left", "right", "top", "bottom"}) {
        EXPECT_EQ(s["borders"][side]["style"], "thin") << side;
        EXPECT_EQ(s["borders"][side]["color"], "D9E2F1") << side;
    }
}

// The reader gives the file's stored width, which carries the writer's
// padding of a fraction of a character on top of the width asked for.
void expectWidth(const json& widths, const std::string& column, double width) {
    // The lookup below is on a const json, where a missing key is undefined behaviour, so absence
    // must stop this helper. It returns from the helper alone; the calling test goes on.
    ASSERT_TRUE(widths.contains(column)) << column;
    const double w = widths[column];
    // The accepted range is half open: for 18, a stored 18.7 passes and 19 fails.
    EXPECT_GE(w, width) << column;
    EXPECT_LT(w, width + 1) << column;
}

TEST(Workbook, OneActiveSheetWithStyledFrozenHeaderAndTypedCells) {
    // The headers are picked for their widths: 备注, 作废原因 and 内容 get 40, the others 18. 备注说明 begins
    // with 备注 and still gets 18, so the width goes by the whole header and not by a part of it.
    const std::vector<std::string> headers{"学号", "备注", "备注说明", "作废原因", "额定人数", "内容"};
    // The second data row has seven values for six headers, which takes the sheet out to column G.
    const std::string bytes =
        build("班级列表", headers,
              {
                  {std::string("SD000001"), std::string("过敏"), std::string("x"), std::string(""), std::int64_t{30},
                   std::string("36.5")},
                  {std::string("SD000002"), std::string("0012"), std::string("y"), std::string("录错"), std::int64_t{0},
                   std::string("600.00"), std::string("第七列")},
              });
    const json book = readWorkbook(bytes);
    EXPECT_EQ(book["sheets"], json::array({"班级列表"}));
    EXPECT_EQ(book["active"], "班级列表");
    // A2 as the freeze cell fixes row 1 and no column.
    EXPECT_EQ(book["freeze"], "A2");
    EXPECT_EQ(book["top_left"], "A2");
    EXPECT_EQ(book["active_pane"], "bottomLeft");

    const json& widths = book["widths"];
    const std::pair<const char*, double> expectedWidths[] = {{"A", 18}, {"B", 40}, {"C", 18},
                                                             {"D", 40}, {"E", 18}, {"F", 40}};
    for (const auto& [col, w] : expectedWidths) expectWidth(widths, col, w);
    EXPECT_FALSE(widths.contains("G"));  // beyond the headers: default width

    const json& styles = book["header_styles"];
    ASSERT_EQ(styles.size(), headers.size() + 1);  // G1 is empty: row 2 reaches column G
    for (std::size_t k = 0; k < headers.size(); ++k) expectHeaderStyle(styles[k]);
    // G1 lies past the last header, so the header style must not spill into it.
    EXPECT_FALSE(styles[headers.size()]["bold"].get<bool>());
    EXPECT_EQ(styles[headers.size()]["fill"], "");

    const json& rows = book["rows"];
    ASSERT_EQ(rows.size(), 3u);
    // Extra parentheses keep the commas inside the braces from splitting the macro's arguments.
    for (std::size_t k = 0; k < headers.size(); ++k) EXPECT_EQ(rows[0][k], (json{{"t", "s"}, {"v", headers[k]}}));
    EXPECT_EQ(rows[1][0], (json{{"t", "s"}, {"v", "SD000001"}}));
    // An empty string reads back as no value at all, not as a text cell of length zero.
    EXPECT_EQ(rows[1][3], nullptr);  // empty text
    EXPECT_EQ(rows[1][4], (json{{"t", "n"}, {"v", 30}}));
    // Looks like a number but was given as text, so its type must stay "s".
    EXPECT_EQ(rows[1][5], (json{{"t", "s"}, {"v", "36.5"}}));
    EXPECT_EQ(rows[2][1], (json{{"t", "s"}, {"v", "0012"}}));  // digits kept as text
    // Zero is a real value and must not turn into an empty cell.
    EXPECT_EQ(rows[2][4], (json{{"t", "n"}, {"v", 0}}));
    EXPECT_EQ(rows[2][6], (json{{"t", "s"}, {"v", "第七列"}}));  // more values than headers
}

TEST(Workbook, NoDataRowsLeavesTheStyledFrozenHeaderOnly) {
    const json book = readWorkbook(build("操作日志", {"时间", "详情"}, {}));
    EXPECT_EQ(book["sheets"], json::array({"操作日志"}));
    EXPECT_EQ(book["freeze"], "A2");
    // The header row alone: an empty list of rows adds no blank row.
    ASSERT_EQ(book["rows"].size(), 1u);
    ASSERT_EQ(book["header_styles"].size(), 2u);
    for (const json& s : book["header_styles"]) expectHeaderStyle(s);
    expectWidth(book["widths"], "B", 40);
}

TEST(Workbook, ParallelWorkbooksAreEachWhole) {
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> out(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < out.size(); ++i)
        threads.emplace_back([&out, i] {
            std::vector<std::vector<Cell>> rows;
            // The numbers are shifted by the workbook's index, so the last row differs between
            // workbooks and rows that landed in the wrong one can be noticed.
            for (int r = 0; r < 2000; ++r) rows.push_back({std::string("行"), std::int64_t{r + static_cast<int>(i)}});
            out[i] = build("表" + std::to_string(i), {"名称", "序号"}, rows);
        });
    // The results may be read only after the joins.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const json size = readWorkbookSize(out[i]);
        // 2000 data rows and the header.
        EXPECT_EQ(size["rows"], 2001);
        // The last value is 1999 plus the index: 1999 for the first workbook, 2004 for the sixth.
        EXPECT_EQ(size["last"], (json::array({"行", 1999 + static_cast<int>(i)})));
    }
}

// What a spreadsheet program shows for a stored text: each _xHHHH_ read as
// its character (the reader used here leaves them as they are).
std::string decodeEscapes(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // An escape is seven characters: "_x", four hex digits and "_". The length test comes
        // first, so the later indexes stay inside the string.
        if (i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_' &&
            std::all_of(s.begin() + i + 2, s.begin() + i + 6, [](char c) { return std::isxdigit(c); })) {
            const unsigned code = std::stoul(s.substr(i + 2, 4), nullptr, 16);
            // The code is written out as UTF-8 in one, two or three bytes. 000D gives the single
            // byte 0D, 00E9 gives C3 A9 and FFFF gives EF BF BF; four digits never need a fourth
            // byte.
            if (code < 0x80) out += static_cast<char>(code);
            else if (code < 0x800)
                out += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
            else
                out += {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (code & 0x3F))};
            // Skips the whole escape, and what was decoded is not scanned again. In _x005F_x0041_
            // the first escape gives "_", the rest is copied, and the result is the literal
            // _x0041_.
            i += 7;
        } else {
            // Other bytes are copied one by one, which leaves multi-byte characters unchanged.
            out += s[i++];
        }
    }
    return out;
}

TEST(Workbook, EveryTextIsWellFormedAndReadsBackAsWritten) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string text, shown;
    };
    // The literals are split before "cd" and "b" because a hex escape takes in all hex digits that
    // follow it. Text that already looks like an escape, such as _x0041_, must be shown as typed
    // and not as "A". Malformed UTF-8 becomes one U+FFFD per bad byte, so the three-byte surrogate
    // gives three.
    const std::vector<Case> cases = {
        {"ab\xEF\xBF\xBF"
         "cd",
         "ab\xEF\xBF\xBF"
         "cd"},  // U+FFFF
        {"ab\xEF\xBF\xBE"
         "cd",
         "ab\xEF\xBF\xBE"
         "cd"},  // U+FFFE
        {"a\x01\x08\x0b\x0c\x1f"
         "b",
         "a\x01\x08\x0b\x0c\x1f"
         "b"},
        {"a\rb", "a\rb"},
        {"tab\tand\nnewline", "tab\tand\nnewline"},
        {"_x0041_", "_x0041_"},
        {"__x00e9_ _X0041_ _x12_ _x0041", "__x00e9_ _X0041_ _x12_ _x0041"},
        {"x\xED\xA0\x80y", "x" + replacement + replacement + replacement + "y"},  // a lone surrogate
        {"x\xFFy\xC3", "x" + replacement + "y" + replacement},                    // stray and cut bytes
        {"\xC0\xAF", replacement + replacement},                                  // over-long
        {"&<>\"' 幼儿 😀", "&<>\"' 幼儿 😀"},
    };
    // Each text sits between a number and another text, so one that damages the markup or shifts
    // the cells also shows in its neighbours.
    std::vector<std::vector<Cell>> rows;
    for (std::size_t k = 0; k < cases.size(); ++k)
        rows.push_back({std::int64_t(k), cases[k].text, std::string("后" + std::to_string(k))});
    // The second header holds a control character too, as headers need the same treatment as
    // cells.
    const json book = readWorkbook(build("备注", {"序号", "备\x01注", "其后"}, rows));
    const json& read = book["rows"];
    ASSERT_EQ(read.size(), cases.size() + 1);
    EXPECT_EQ(decodeEscapes(read[0][1]["v"]), "备\x01注");
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const json& row = read[k + 1];
        EXPECT_EQ(row[0], (json{{"t", "n"}, {"v", k}}));
        EXPECT_EQ(decodeEscapes(row[1]["v"]), cases[k].shown) << k;
        EXPECT_EQ(row[2], (json{{"t", "s"}, {"v", "后" + std::to_string(k)}}));
    }
}

TEST(Workbook, ASheetNameTheWriterRefusesIsAnError) {
    // An empty name, one with brackets, and one of 32 characters, one more than the 31 a sheet
    // name may have. The constructor itself throws, before any row is added.
    for (const std::string name : {"", "a[b]", "三十二个字的工作表名称三十二个字的工作表名称三十二个字的工作表名"})
        EXPECT_THROW(workbook::Writer(name, {"标题"}), workbook::WorkbookError) << name;
}

TEST(ExportFileName, LocalTimeToTheMinute) {
    // The fields are local time: years count from 1900, month 0 is January, and -1 leaves daylight
    // saving for mktime to settle. The expected name is therefore the same in any time zone.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 31;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 1;
    tm.tm_isdst = -1;
    const util::TimePoint early{std::chrono::seconds{std::mktime(&tm)}};
    EXPECT_EQ(api::exportFilename("收费台账", early), "收费台账_20260131_0905.xlsx");
    // 09:05:01 plus 58 seconds is 09:05:59, still minute 05: seconds are cut, not rounded. One
    // second more reaches 09:06:00.
    EXPECT_EQ(api::exportFilename("收费台账", early + std::chrono::seconds(58)), "收费台账_20260131_0905.xlsx");
    EXPECT_EQ(api::exportFilename("收费台账", early + std::chrono::seconds(59)), "收费台账_20260131_0906.xlsx");
}

TEST(ExportFileName, PathSegmentEncoding) {
    // Non-ASCII text is encoded byte by byte, so 幼 becomes %E5%B9%BC. The third case stays as it
    // is. In the last, the apostrophe must be encoded because it is the delimiter in the
    // filename*=UTF-8'' form checked below.
    const std::pair<std::string, std::string> cases[] = {
        {"幼儿档案_20260131_0805.xlsx", "%E5%B9%BC%E5%84%BF%E6%A1%A3%E6%A1%88_20260131_0805.xlsx"},
        {"班级列表_20260131_0805.xlsx", "%E7%8F%AD%E7%BA%A7%E5%88%97%E8%A1%A8_20260131_0805.xlsx"},
        {"AZaz09-_.~$&+:=@", "AZaz09-_.~$&+:=@"},
        {"a b/c;d,e?f%g#h\"i'j", "a%20b%2Fc%3Bd%2Ce%3Ff%25g%23h%22i%27j"},
    };
    for (const auto& [name, encoded] : cases) EXPECT_EQ(api::encodePathSegment(name), encoded) << name;

    // A bare response object is filled and inspected directly, so no server has to run.
    httplib::Response res;
    api::answerWorkbook(res, "班级列表_20260131_0805.xlsx", "PK");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.get_header_value("Content-Type"), api::kWorkbookContentType);
    // The encoded name keeps the header in plain ASCII, while a browser decodes it back to the
    // Chinese file name.
    EXPECT_EQ(res.get_header_value("Content-Disposition"),
              "attachment; filename*=UTF-8''%E7%8F%AD%E7%BA%A7%E5%88%97%E8%A1%A8_20260131_0805.xlsx");
    EXPECT_EQ(res.body, "PK");
}

}  // namespace
}  // namespace sd::test
