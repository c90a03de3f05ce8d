/*
 * Turns a JSON layout into the bytes of an .xlsx file. Each sheet is first rendered to worksheet
 * XML, and on the way the texts of the first sheet may be gathered in a Book; the parts that list
 * the sheets and the shared strings are completed afterwards, because they depend on what was
 * gathered. The parts are built as strings in memory, zipped with minizip into a file in a
 * temporary directory, and read back as the result. Failures leave as exceptions.
 */
#include "support/workbook_maker.h"

#include <minizip/zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/test_server.h"

namespace sd::test {
namespace {

using nlohmann::json;

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used in two ways: as the namespace bound to the r: prefix, and as the stem of relationship
// types, where the callers append "/worksheet", "/styles" and the like.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kContent = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// Column letters have no zero digit, hence the index + 1 at the start and the n - 1 in each step.
// Index 27 starts as n = 28: 27 % 26 gives B, then n becomes 27 / 26 = 1, which gives A, so the
// name is AB. Index 25 is Z and 26 is AA.
std::string columnName(std::size_t index) {
    std::string name;
    for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// As openpyxl writes a text: markup escaped, every character past ASCII as a
// character reference, spaces at either end kept.
std::string textElement(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else if (c == '&') out += "&amp;";
            else out += char(c);
            ++i;
            continue;
        }
        // The lead byte tells the length of the UTF-8 sequence, and the shifted mask keeps its
        // payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For 张 (E5 BC A0) the length is 3,
        // the payload starts as 5, and two more rounds of six bits give 0x5F20, written as
        // &#24352;.
        const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        unsigned code = c & (0x3F >> (len - 1));
        for (int k = 1; k < len && i + k < s.size(); ++k) code = (code << 6) | (s[i + k] & 0x3F);
        out += "&#" + std::to_string(code) + ";";
        i += len;
    }
    // Looks at the original text and not at the escaped one, in which a full-width space has
    // already become a character reference.
    const auto spaceAt = [&](bool end) {
        if (s.empty()) return false;
        const char c = end ? s.back() : s.front();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
        const std::string ideographic = "\u3000";  // a full-width space
        return s.size() >= 3 && (end ? s.compare(s.size() - 3, 3, ideographic) : s.compare(0, 3, ideographic)) == 0;
    };
    return spaceAt(false) || spaceAt(true) ? "<t xml:space=\"preserve\">" + out + "</t>" : "<t>" + out + "</t>";
}

// Whole numbers are written without a point, so 3.0 becomes "3"; others get 17 significant digits,
// enough for a double to be read back unchanged.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, v == static_cast<double>(static_cast<long long>(v)) ? "%.0f" : "%.17g", v);
    return buf;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long civilDays(int y, unsigned m, unsigned d) {
    // The year is taken to begin in March, which puts the leap day at its end; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of that shifted year, with March as month 0. For 2021-09-01 the month is 6, and (153 * 6
    // + 2) / 5 + 1 - 1 = 184.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, always 146097 days. 2021-09-01 has era 5 and doe 7854, so 730485 + 7854
    // - 719468 = 18871.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Moves the day count from 1970 to the workbook's own epoch: 2021-09-01 is 18871 + 25569 = 44440,
// or 18871 + 24107 = 42978 when the workbook counts from 1904. Text that does not scan as three
// numbers throws.
long long serialOf(const std::string& date, bool date1904) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3) throw std::invalid_argument("a date: " + date);
    return civilDays(y, m, d) + (date1904 ? 24107 : 25569);
}

// Needs at least one run. The first is bold, so the runs differ in format, and the closing
// phonetic run has a text that shows up in the result if a reader fails to skip it.
std::string richBody(const json& runs) {
    std::string body = "<r><rPr><b/></rPr><t>" + runs[0].get<std::string>() + "</t></r>";
    for (std::size_t i = 1; i < runs.size(); ++i) body += "<r><t>" + runs[i].get<std::string>() + "</t></r>";
    return body + "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh>";
}

// Carried through the rendering of a sheet: the flags steer how dates and texts are written, and
// strings grows as cells are added.
struct Book {
    bool date1904 = false;
    bool shared = false;
    std::vector<std::string> strings;  // the shared-strings part's items
};

// Renders one sheet from top to bottom. The keys of rich are cell references such as "A2" and are
// looked up only for texts that are not empty, so a rich cell also needs a text in rows. In shared
// mode the call appends to book.strings, which has to be complete before the shared-strings part
// is built.
std::string sheetXml(const json& rows, const json& rich, Book& book) {
    std::string x = std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string rowNo = std::to_string(r + 1);
        x += "<row r=\"" + rowNo + "\">";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const json& cell = rows[r][c];
            const std::string ref = columnName(c) + rowNo;
            const std::string at = "<c r=\"" + ref + "\"";
            // The column still counts: in [1, null, 2] the last value is written to C1.
            if (cell.is_null()) continue;
            if (cell.is_number()) {
                x += at + " t=\"n\"><v>" + number(cell.get<double>()) + "</v></c>";
            } else if (cell.is_object()) {
                // s="1" picks the second entry of cellXfs in the styles part, the date format;
                // without it the serial would be a plain number.
                x += at + " s=\"1\" t=\"n\"><v>" +
                     std::to_string(serialOf(cell.at("date").get<std::string>(), book.date1904)) + "</v></c>";
            } else if (cell.get<std::string>().empty()) {
                // An empty text is still a cell, unlike null, but one with no string inside it.
                x += at + " t=\"inlineStr\"></c>";
            } else {
                const std::string body =
                    rich.contains(ref) ? richBody(rich[ref]) : textElement(cell.get<std::string>());
                if (book.shared) {
                    // Equal texts are not merged, so each text cell has an item of its own and its
                    // index is simply the last position.
                    book.strings.push_back(body);
                    x += at + " t=\"s\"><v>" + std::to_string(book.strings.size() - 1) + "</v></c>";
                } else {
                    x += at + " t=\"inlineStr\"><is>" + body + "</is></c>";
                }
            }
        }
        x += "</row>";
    }
    return x + "</sheetData></worksheet>";
}

// Opens, writes and closes one member; the first step that fails skips the rest and throws.
void addPart(zipFile zip, const std::string& name, const std::string& data) {
    zip_fileinfo info{};
    // A fixed stamp, 1 January 2024 (the month stays 0, which is January), keeps the member's date
    // independent of the clock. The day must be set, as it counts from 1.
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mday = 1;
    if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK ||
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK)
        throw std::runtime_error("cannot write " + name);
}

}  // namespace

// The keys other than "rows" may be left out and have defaults; without "rows" the call throws.
std::string makeWorkbook(const json& layout) {
    Book book;
    book.date1904 = layout.value("date1904", false);
    book.shared = layout.value("shared", false);
    std::vector<std::pair<std::string, std::string>> sheets;  // name, XML
    sheets.emplace_back("幼儿档案", sheetXml(layout.at("rows"), layout.value("rich", json::object()), book));
    Book others;  // the sheets after the first keep their texts inline
    for (const json& name : layout.value("sheets_after", json::array()))
        sheets.emplace_back(name.get<std::string>(), sheetXml({{"姓名"}, {"不该读到"}}, json::object(), others));

    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
        "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
        std::string(kContent) + "sheet.main+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" + kContent +
        "styles+xml\"/>";
    std::string workbook = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><workbookPr" +
                           (book.date1904 ? " date1904=\"1\"" : "") + "/><sheets>";
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The same number ties a sheet's part name, its sheetId and its relationship id together;
        // the workbook part and the rels part must agree on it.
        const std::string n = std::to_string(i + 1);
        types +=
            "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"" + kContent + "worksheet+xml\"/>";
        workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        // An absolute target, as openpyxl writes it.
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"/xl/worksheets/sheet" + n +
                ".xml\"/>";
    }
    workbook += "</sheets></workbook>";
    rels += "<Relationship Id=\"rIdStyles\" Type=\"" + std::string(kRel) + "/styles\" Target=\"styles.xml\"/>";
    std::string strings;
    if (book.shared) {
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + std::string(kContent) +
                 "sharedStrings+xml\"/>";
        rels += "<Relationship Id=\"rIdShared\" Type=\"" + std::string(kRel) +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        // Both counts are equal because each item is used by exactly one cell.
        const std::string count = std::to_string(book.strings.size());
        strings = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + kMain + "\" count=\"" +
                  count + "\" uniqueCount=\"" + count + "\">";
        for (const std::string& s : book.strings) strings += "<si>" + s + "</si>";
        strings += "</sst>";
    }
    types += "</Types>";
    rels += "</Relationships>";
    // Style 1 is the date format openpyxl gives a date and time.
    const std::string styles =
        std::string("<styleSheet xmlns=\"") + kMain +
        "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd h:mm:ss\"/></numFmts>"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"1\"><fill><patternFill/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs></styleSheet>";

    TempDir dir;
    const std::string path = dir.file("made.xlsx");
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) throw std::runtime_error("cannot make " + path);
    try {
        addPart(zip, "[Content_Types].xml", types);
        addPart(zip, "_rels/.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" +
                    std::string(kRel) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        addPart(zip, "xl/workbook.xml", workbook);
        addPart(zip, "xl/_rels/workbook.xml.rels", rels);
        addPart(zip, "xl/styles.xml", styles);
        for (std::size_t i = 0; i < sheets.size(); ++i)
            addPart(zip, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].second);
        if (book.shared) addPart(zip, "xl/sharedStrings.xml", strings);
    } catch (...) {
        // Frees minizip's handle and closes the file, so that the temporary directory can be
        // removed while the exception travels on.
        zipClose(zip, nullptr);
        throw;
    }
    // Closing writes the zip's central directory, so the file is readable only after this has
    // succeeded.
    if (zipClose(zip, nullptr) != ZIP_OK) throw std::runtime_error("cannot finish " + path);
    // Declared after dir, the stream is destroyed first; the file is closed before its directory
    // is removed.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace sd::test
