// The workbook reader on files this program writes and on damaged ones; the
// files of other programs are read in children_import_test.
#include <gtest/gtest.h>

#include "export/sheet_reader.h"
#include "export/workbook.h"

namespace sd::workbook {
namespace {

// Returns a marker for a missing cell, so that it can't be confused with a cell holding empty text
// and no null pointer is followed.
std::string text(const SheetRow& row, std::size_t col) {
    const SheetCell* c = row.at(col);
    return c ? c->text : "<none>";
}

// Rows land in the sheet as header 1, 王小明 2, the empty one 3, the escaped text 4 and the blanks 5.
// Four come back, still carrying the sheet's own numbers.
TEST(SheetReader, ReadsBackWhatTheWriterWrote) {
    Writer book("幼儿档案", {"姓名", "编号"});
    book.addRow({std::string("王小明"), std::int64_t{42}});
    book.addRow({std::string(""), std::string("")});  // no value: no row
    // The literal is split because a hex escape takes every hex digit that follows: "\x01c" would
    // be one character. The text _x0041_ must come back as typed, not as "A".
    book.addRow({std::string("a_x0041_b\x01"
                             "c"),
                 std::int64_t{13800138000}});
    book.addRow({std::string("  两头空格  "), std::string("换\n行")});
    // Rows added from here on belong to the second sheet, which the reader must leave out.
    book.addSheet("第二页", {"不读"});
    book.addRow({std::string("第二页的行")});
    const Sheet sheet = readFirstSheet(book.finish(), 100);

    ASSERT_EQ(sheet.rows.size(), 4u);
    EXPECT_FALSE(sheet.truncated);
    EXPECT_FALSE(sheet.date1904);
    EXPECT_EQ(sheet.rows[0].number, 1);
    EXPECT_EQ(text(sheet.rows[0], 0), "姓名");
    EXPECT_EQ(text(sheet.rows[1], 0), "王小明");
    const SheetCell* n = sheet.rows[1].at(1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, SheetCell::Kind::Number);
    EXPECT_EQ(n->number, 42);
    EXPECT_EQ(sheet.rows[2].number, 4);  // the empty row 3 is skipped, the numbers stay the sheet's
    EXPECT_EQ(text(sheet.rows[2], 0),
              "a_x0041_b\x01"
              "c");
    // Too large for 32 bits, but a double holds it exactly.
    EXPECT_EQ(sheet.rows[2].at(1)->number, 13800138000.0);
    EXPECT_EQ(text(sheet.rows[3], 0), "  两头空格  ");
    EXPECT_EQ(text(sheet.rows[3], 1), "换\n行");
    EXPECT_EQ(sheet.rows[3].at(2), nullptr);
}

// The header counts towards the limit: 1 + 50 rows fit a limit of 51 exactly, and that is not yet
// truncated.
TEST(SheetReader, StopsAfterMaxRows) {
    Writer book("表", {"a"});
    for (int i = 0; i < 50; ++i) book.addRow({std::int64_t{i}});
    const std::string bytes = book.finish();
    const Sheet all = readFirstSheet(bytes, 51);
    EXPECT_EQ(all.rows.size(), 51u);
    EXPECT_FALSE(all.truncated);
    const Sheet some = readFirstSheet(bytes, 10);
    EXPECT_EQ(some.rows.size(), 10u);
    EXPECT_TRUE(some.truncated);
}

TEST(SheetReader, DamagedFilesAreReadErrors) {
    Writer book("表", {"姓名"});
    for (int i = 0; i < 200; ++i) book.addRow({std::string("王小明") + std::to_string(i)});
    const std::string good = book.finish();
    std::string flipped = good;
    // Inverts every seventh byte in the second quarter of the file. The length stays the same, so
    // only the content can give the damage away.
    for (std::size_t i = flipped.size() / 4; i < flipped.size() / 2; i += 7)
        flipped[i] = static_cast<char>(~flipped[i]);
    const std::pair<const char*, std::string> cases[] = {
        {"nothing", ""},
        {"text", "姓名,性别\n王小明,男\n"},
        {"an old binary workbook's signature",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(500, '\0')},
        {"the first half", good.substr(0, good.size() / 2)},
        {"the end cut off", good.substr(0, good.size() - 30)},
        {"bytes changed inside", flipped},
        {"a zip of another kind", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
    };
    // Another exception type would fail here too; callers can rely on ReadError for each of these
    // inputs.
    for (const auto& [name, bytes] : cases) EXPECT_THROW(readFirstSheet(bytes, 100), ReadError) << name;
}

// The two date systems lie 1462 days apart: 44440 and 42978 name the same day. A fraction is the
// time of day and is dropped. Day 0 is valid only in the 1904 system, and a date past the year
// 9999 gives an empty string.
TEST(SheetReader, DayNumbers) {
    const struct {
        double serial;
        bool date1904;
        const char* date;
    } cases[] = {
        {44440, false, "2021-09-01"},
        {44440.75, false, "2021-09-01"},
        {61, false, "1900-03-01"},
        {60, false, ""},  // the 29 February 1900 that never was
        {0, false, ""},
        {-5, false, ""},
        {2958465, false, "9999-12-31"},
        {2958466, false, ""},
        {42978, true, "2021-09-01"},
        {0, true, "1904-01-01"},
        {45658, false, "2025-01-01"},
    };
    for (const auto& c : cases) EXPECT_EQ(serialDate(c.serial, c.date1904), c.date) << c.serial << " " << c.date1904;
}

TEST(SheetReader, EscapesTurnBackIntoCharacters) {
    EXPECT_EQ(unescapeSheetText("a_x000A_b"), "a\nb");
    // One pass only: _x005F_ becomes an underscore, and the x0041_ after it is not read again
    // together with that underscore.
    EXPECT_EQ(unescapeSheetText("_x005F_x0041_"), "_x0041_");
    EXPECT_EQ(unescapeSheetText("_x4E2D_"), "中");
    // Half of a surrogate pair is no character, so the replacement character U+FFFD stands in its
    // place.
    EXPECT_EQ(unescapeSheetText("_xD800_"), "\xEF\xBF\xBD");
    EXPECT_EQ(unescapeSheetText("_xZZZZ_ _x12_ x0041_"), "_xZZZZ_ _x12_ x0041_");
}

}  // namespace
}  // namespace sd::workbook
