/*
 * Turns the bytes of a zipped workbook into the rows of its first sheet. readFirstSheet gives
 * minizip callbacks over the memory, then sends one part after another through parsePart, which
 * feeds expat and passes elements and text to that part's XmlHandler. The order follows the
 * references: the root relationships name the workbook, the workbook gives the first sheet's id
 * and the date system, and its relationships turn the id into a part name. Shared strings are
 * loaded before the sheet, whose cells refer to them by index.
 */
#include "export/sheet_reader.h"

#include <expat.h>
#include <minizip/unzip.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace sd::workbook {
namespace {

// No part of a 5 000-row sheet comes near this; a zip bomb stops here.
constexpr std::uint64_t kMaxPartBytes = 64ull * 1024 * 1024;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxColumn = 16384;  // XFD, the widest sheet

// --- the zip container, read from memory through minizip's file functions ---

struct MemoryFile {
    // A view, not a copy: the caller's buffer has to outlive the zip handle reading from it.
    std::string_view bytes;
    std::uint64_t pos = 0;
};

// The opaque pointer is already the MemoryFile, so it serves as the stream that minizip hands to
// the other callbacks.
voidpf memOpen(voidpf opaque, const void*, int) { return opaque; }

uLong memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<MemoryFile*>(stream);
    // The comparison keeps the unsigned subtraction from wrapping. At the end the read comes up
    // short or returns 0, as a file's would.
    const std::uint64_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
    const uLong n = static_cast<uLong>(std::min<std::uint64_t>(size, left));
    if (n) std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return n;
}

uLong memWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T memTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }

long memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<MemoryFile*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = f->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = f->bytes.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    // offset is checked alone first so that the sum cannot wrap: afterwards both terms are at most
    // the buffer's size. Seeking exactly to the end is allowed.
    if (offset > f->bytes.size() || base + offset > f->bytes.size()) return -1;
    f->pos = base + offset;
    return 0;
}

int memClose(voidpf, voidpf) { return 0; }
int memError(voidpf, voidpf) { return 0; }

struct ZipCloser {
    void operator()(unzFile z) const { unzClose(z); }
};
using Zip = std::unique_ptr<std::remove_pointer_t<unzFile>, ZipCloser>;

Zip openZip(MemoryFile& file) {
    zlib_filefunc64_def fns{};
    fns.zopen64_file = memOpen;
    fns.zread_file = memRead;
    fns.zwrite_file = memWrite;
    fns.ztell64_file = memTell;
    fns.zseek64_file = memSeek;
    fns.zclose_file = memClose;
    fns.zerror_file = memError;
    // The zip keeps this address, so file must outlive the returned Zip; readFirstSheet declares
    // it first for that reason.
    fns.opaque = &file;
    Zip zip(unzOpen2_64("workbook.xlsx", &fns));
    if (!zip) throw ReadError("not a zip file");
    return zip;
}

// Part names in the package ignore case; a leading "/" names the root.
bool locate(unzFile zip, std::string name) {
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    // 2 asks minizip to ignore case, where 0 would follow the platform's habit. A match also
    // becomes the current file, which parsePart then opens.
    return unzLocateFile(zip, name.c_str(), 2) == UNZ_OK;
}

// --- XML through expat, one part at a time ---

// The name without its namespace ("uri|local" with the parser's separator).
std::string_view localName(const XML_Char* name) {
    // The last bar is the separator, since a namespace URI may hold one but a local name cannot.
    const char* bar = std::strrchr(name, '|');
    return bar ? std::string_view(bar + 1) : std::string_view(name);
}

// expat's array alternates names and values and ends with a null. The view points into expat's
// memory and is good only during the callback, so handlers copy what they keep. A missing
// attribute and an empty one look the same.
std::string_view attribute(const XML_Char** attrs, std::string_view local) {
    for (std::size_t i = 0; attrs[i]; i += 2)
        if (localName(attrs[i]) == local) return attrs[i + 1];
    return {};
}

// What a part's reader does with its elements and text.
struct XmlHandler {
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const XML_Char** attrs) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view) {}
    bool stop = false;  // enough has been read
};

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Streams the named part through handler; false when the part is missing.
bool parsePart(unzFile zip, const std::string& name, XmlHandler& handler) {
    if (!locate(zip, name)) return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK) throw ReadError("cannot open " + name);
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, '|'));
    if (!parser) throw std::bad_alloc();
    XML_Parser p = parser.get();
    // The callbacks are plain function pointers and capture nothing; what they need reaches them
    // through this user data, which lives as long as the parsing loop.
    struct Ctx {
        XmlHandler* h;
        XML_Parser p;
        bool doctype = false;
    } ctx{&handler, p};
    XML_SetUserData(p, &ctx);
    XML_SetElementHandler(
        p,
        [](void* u, const XML_Char* n, const XML_Char** a) {
            auto* c = static_cast<Ctx*>(u);
            c->h->start(localName(n), a);
            // XML_FALSE makes the stop final: XML_Parse then reports an error, which the loop
            // below tells from a real one by the handler's stop flag.
            if (c->h->stop) XML_StopParser(c->p, XML_FALSE);
        },
        [](void* u, const XML_Char* n) {
            auto* c = static_cast<Ctx*>(u);
            c->h->end(localName(n));
            if (c->h->stop) XML_StopParser(c->p, XML_FALSE);
        });
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
        static_cast<Ctx*>(u)->h->text(std::string_view(s, static_cast<std::size_t>(len)));
    });
    // A package part has no business declaring entities.
    XML_SetStartDoctypeDeclHandler(p, [](void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* c = static_cast<Ctx*>(u);
        c->doctype = true;
        XML_StopParser(c->p, XML_FALSE);
    });

    std::vector<char> buf(kChunk);
    std::uint64_t total = 0;
    bool failed = false;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) {
            failed = true;
            break;
        }
        // Counts the bytes really inflated, whatever size the zip's directory claims, and stops
        // before the chunk that crosses the limit is parsed.
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxPartBytes) {
            failed = true;
            break;
        }
        // The empty read at the end is passed on as the final chunk. It lets expat report a
        // document that was cut short, or a part with nothing in it.
        if (XML_Parse(p, buf.data(), n, n == 0) != XML_STATUS_OK) {
            if (!handler.stop || ctx.doctype) failed = true;
            break;
        }
        if (n == 0) break;
    }
    // The check of the part's CRC: only meaningful once it was read to its end.
    const int closed = unzCloseCurrentFile(zip);
    if (failed || ctx.doctype || (!handler.stop && closed != UNZ_OK)) throw ReadError("cannot read " + name);
    return true;
}

// --- the parts ---

// Relationships: id → target, and the target of the first of one type.
struct RelsHandler : XmlHandler {
    std::vector<std::pair<std::string, std::string>> byID;
    std::vector<std::pair<std::string, std::string>> byType;
    void start(std::string_view name, const XML_Char** a) override {
        if (name != "Relationship") return;
        // Kept in file order, so both lookups return the first match; the strings are copies
        // because the attributes vanish after the callback.
        byID.emplace_back(attribute(a, "Id"), attribute(a, "Target"));
        byType.emplace_back(attribute(a, "Type"), attribute(a, "Target"));
    }
    void end(std::string_view) override {}
    std::string target(std::string_view id) const {
        for (const auto& [k, v] : byID)
            if (k == id) return v;
        return {};
    }
    // Types differ between transitional and strict files only in their prefix.
    std::string targetOfType(std::string_view suffix) const {
        // The callers' suffix starts with a slash, so "/sharedStrings" matches a whole last
        // segment and not the tail of a longer word.
        for (const auto& [k, v] : byType)
            if (k.size() >= suffix.size() && k.compare(k.size() - suffix.size(), suffix.size(), suffix) == 0) return v;
        return {};
    }
};

struct WorkbookHandler : XmlHandler {
    std::string firstSheetID;
    bool date1904 = false;
    void start(std::string_view name, const XML_Char** a) override {
        if (name == "workbookPr") {
            const std::string_view v = attribute(a, "date1904");
            date1904 = v == "1" || v == "true";
        } else if (name == "sheet" && firstSheetID.empty()) {
            // Matches the namespaced id attribute, because attribute drops the prefix; sheetId is
            // a different local name. The first sheet in document order that has an id wins.
            firstSheetID = attribute(a, "id");
        }
    }
    void end(std::string_view) override {}
};

// The text of <t> elements, leaving out the phonetic runs (<rPh>).
struct TextCollector {
    int inT = 0, inPhonetic = 0;
    std::string value;
    void start(std::string_view name) {
        if (name == "t") ++inT;
        else if (name == "rPh") ++inPhonetic;
    }
    void end(std::string_view name) {
        if (name == "t" && inT) --inT;
        else if (name == "rPh" && inPhonetic) --inPhonetic;
    }
    void text(std::string_view s) {
        // expat may deliver one text in several pieces, so they are appended. Rich text, split
        // over several runs, is joined the same way.
        if (inT && !inPhonetic) value.append(s);
    }
};

struct SharedStringsHandler : XmlHandler {
    std::vector<std::string> strings;
    bool inItem = false;
    TextCollector t;
    void start(std::string_view name, const XML_Char**) override {
        if (name == "si") {
            inItem = true;
            t = {};
        } else if (inItem) {
            t.start(name);
        }
    }
    void end(std::string_view name) override {
        if (name == "si") {
            // An item without text is stored too: cells refer to strings by position, and skipping
            // one would shift all that follow.
            strings.push_back(unescapeSheetText(t.value));
            inItem = false;
        } else if (inItem) {
            t.end(name);
        }
    }
    void text(std::string_view s) override { t.text(s); }
};

// "B12" → column 1; npos when the reference holds no column.
std::size_t columnOf(std::string_view ref) {
    std::size_t col = 0, i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        col = col * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
        // Tested inside the loop so that a long run of letters cannot overflow col. XFD gives
        // 24*676 + 6*26 + 4 = 16384 and passes; XFE is refused.
        if (col > kMaxColumn) return std::string_view::npos;
    }
    // The letters count from 1 and columns from 0: "AA10" gives 1*26 + 1 = 27, so column 26.
    return i == 0 ? std::string_view::npos : col - 1;
}

std::int64_t integerOf(std::string_view s, std::int64_t otherwise) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be a number: an empty one, "12a" or a value too large for 64 bits
    // gives otherwise.
    return ec == std::errc() && end == s.data() + s.size() ? v : otherwise;
}

struct SheetHandler : XmlHandler {
    // A reference, so the string table must be complete before the sheet is parsed and must
    // outlive this handler.
    const std::vector<std::string>& shared;
    std::size_t maxRows;
    Sheet sheet;

    explicit SheetHandler(const std::vector<std::string>& s, std::size_t max) : shared(s), maxRows(max) {}

    int inData = 0;
    SheetRow row;
    std::int64_t lastRow = 0;
    bool inCell = false;
    std::size_t column = 0, nextColumn = 0;
    std::string type, value;
    bool inValue = false, inInline = false;
    TextCollector inlineText;

    void start(std::string_view name, const XML_Char** a) override {
        if (name == "sheetData") {
            ++inData;
        } else if (!inData) {
            return;
        } else if (name == "row") {
            row = {};
            // The row number is optional in the file; a row without a usable one follows the row
            // before it.
            row.number = integerOf(attribute(a, "r"), lastRow + 1);
            nextColumn = 0;
        } else if (name == "c") {
            inCell = true;
            const std::string_view ref = attribute(a, "r");
            // A cell without a reference sits right of the previous one: after B2 it gets column
            // 2. A reference that holds no column gives npos, and end() drops the cell.
            column = ref.empty() ? nextColumn : columnOf(ref);
            type = attribute(a, "t");
            value.clear();
            inlineText = {};
        } else if (inCell && name == "v") {
            inValue = true;
        } else if (inCell && name == "is") {
            inInline = true;
        } else if (inInline) {
            inlineText.start(name);
        }
    }

    void end(std::string_view name) override {
        if (!inData) return;
        if (name == "sheetData") {
            --inData;
        } else if (name == "v") {
            inValue = false;
        } else if (name == "is") {
            inInline = false;
        } else if (inInline) {
            inlineText.end(name);
        } else if (name == "c") {
            inCell = false;
            if (column != std::string_view::npos) {
                // Advanced before addCell, which may discard an empty cell, so that cells without
                // references still keep their place.
                nextColumn = column + 1;
                addCell();
            }
        } else if (name == "row") {
            // Set for rows without values as well, so an empty row still counts towards the
            // numbering of the next.
            lastRow = row.number;
            if (!row.cells.empty()) {
                // Only a further row with a value proves there was more: with maxRows 2, the third
                // such row sets truncated and ends the parse, while a sheet of exactly two is
                // complete.
                if (sheet.rows.size() >= maxRows) {
                    sheet.truncated = true;
                    stop = true;
                    return;
                }
                sheet.rows.push_back(std::move(row));
            }
        }
    }

    void text(std::string_view s) override {
        if (inValue) value.append(s);
        else if (inInline) inlineText.text(s);
    }

    void addCell() {
        SheetCell cell;
        if (type == "inlineStr") {
            cell.text = unescapeSheetText(inlineText.value);
        } else if (type == "s") {
            // Text that is no integer becomes -1, so the check below covers it together with an
            // index past the table.
            const std::int64_t k = integerOf(value, -1);
            if (k < 0 || static_cast<std::uint64_t>(k) >= shared.size()) throw ReadError("no shared string " + value);
            cell.text = shared[static_cast<std::size_t>(k)];
        } else if (type == "str" || type == "d") {  // a formula's text, an ISO date
            cell.text = unescapeSheetText(value);
        } else if (type == "e") {
            cell.kind = SheetCell::Kind::Error;
            cell.text = value;
        } else {
            // Numbers, booleans and cells without a type or with an unknown one come here.
            if (value.empty()) return;  // a styled cell without a value
            double v = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // from_chars ignores the locale, so "1.5" parses everywhere and "1,5" is refused. It
            // also accepts "inf" and "nan", which isfinite turns away.
            if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(v))
                throw ReadError("not a number: " + value);
            cell.kind = type == "b" ? SheetCell::Kind::Boolean : SheetCell::Kind::Number;
            cell.number = v;
            cell.text = value;
        }
        // Empty texts count as no value, so a row holding nothing else is left out; an error cell
        // is kept even when its text is empty.
        if (cell.kind == SheetCell::Kind::Text && cell.text.empty()) return;
        row.cells.emplace_back(column, std::move(cell));
    }
};

std::string folderOf(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    // The slash stays on, so "xl/workbook.xml" gives "xl/", and cutting off that many characters
    // leaves the file name.
    return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// A relationship's target against the folder of the part that names it.
std::string resolve(const std::string& folder, const std::string& target) {
    if (!target.empty() && target.front() == '/') return target.substr(1);
    std::vector<std::string> parts;
    const std::string path = folder + target;
    // Splits at slashes and drops empty and "." segments. "xl/" with "../xl/worksheets/sheet1.xml"
    // gives "xl/worksheets/sheet1.xml"; a ".." at the root has nothing to remove and is ignored.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string seg = path.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& seg : parts) out += (out.empty() ? "" : "/") + seg;
    return out;
}

// days since 1970-01-01 → year, month, day (proleptic Gregorian).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves the origin to 1 March of year 0. With years starting in March the leap day comes last,
    // and month lengths follow one formula.
    z += 719468;
    // An era is 400 years, always 146097 days. The adjustment makes the division round down for
    // negative days too.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five of them in a row from there take 153 days. Day 184
    // gives mp 6 and d 1, which is 1 September.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year but belong to the next calendar year.
    if (m <= 2) ++y;
}

}  // namespace

const SheetCell* SheetRow::at(std::size_t column) const {
    // Cells need not be sorted, so this searches in order; if a column occurs twice, the first
    // cell wins.
    for (const auto& [col, cell] : cells)
        if (col == column) return &cell;
    return nullptr;
}

std::string unescapeSheetText(std::string_view s) {
    if (s.find("_x") == std::string_view::npos) return std::string(s);
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (i + 7 <= s.size() && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') && s[i + 6] == '_') {
            int code = 0;
            bool ok = true;
            for (std::size_t k = 2; k < 6 && ok; ++k) {
                const int h = hex(s[i + k]);
                // A bad digit spoils code, but ok then ends the loop and the text is copied
                // unchanged.
                ok = h >= 0;
                code = code * 16 + h;
            }
            if (ok) {
                // The code as UTF-8; a lone surrogate has no UTF-8 form.
                if (code >= 0xD800 && code <= 0xDFFF) out += "\xEF\xBF\xBD";
                else if (code < 0x80) out += static_cast<char>(code);
                else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    // Four hex digits reach at most FFFF, so three bytes are enough: 4E2D becomes
                    // E4 B8 AD.
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                // Skips the whole escape, so its result is not read again: "_x005F_x000D_" becomes
                // "_x000D_" as plain text, not a carriage return.
                i += 7;
                continue;
            }
        }
        // Advances by one byte, since an escape may start at the next one: "__x0041_" becomes
        // "_A".
        out += s[i++];
    }
    return out;
}

std::string serialDate(double serial, bool date1904) {
    if (!std::isfinite(serial)) return "";
    const double day = std::floor(serial);
    // 1900 workbooks count a 29 February 1900 that never was: day 60. Days
    // before it name no date a child's record needs; they are refused.
    if (date1904 ? (day < 0 || day > 2957003) : (day < 61 || day > 2958465)) return "";
    // The range check above keeps the cast in bounds and the year at four digits. For 1900
    // workbooks 44440 - 25569 = 18871, which is 2021-09-01; the two date systems lie 1462 days
    // apart.
    const std::int64_t fromEpoch =
        static_cast<std::int64_t>(day) + (date1904 ? -24107 : -25569);  // 1904-01-01 / 1899-12-30 → 1970-01-01
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(fromEpoch, y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

Sheet readFirstSheet(std::string_view bytes, std::size_t maxRows) {
    MemoryFile file{bytes};
    Zip zip = openZip(file);

    RelsHandler root;
    // Used when the root relationships are missing or name no workbook.
    std::string workbookPart = "xl/workbook.xml";
    if (parsePart(zip.get(), "_rels/.rels", root)) {
        const std::string t = root.targetOfType("/officeDocument");
        if (!t.empty()) workbookPart = resolve("", t);
    }
    WorkbookHandler book;
    if (!parsePart(zip.get(), workbookPart, book)) throw ReadError("no workbook part");
    if (book.firstSheetID.empty()) throw ReadError("the workbook has no sheet");

    const std::string folder = folderOf(workbookPart);
    RelsHandler rels;
    const std::string base = workbookPart.substr(folder.size());
    // A part's relationships lie in a _rels folder beside it: "xl/workbook.xml" has
    // "xl/_rels/workbook.xml.rels".
    if (!parsePart(zip.get(), folder + "_rels/" + base + ".rels", rels)) throw ReadError("no workbook relationships");
    const std::string sheetTarget = rels.target(book.firstSheetID);
    if (sheetTarget.empty()) throw ReadError("the first sheet has no part");

    SharedStringsHandler strings;
    const std::string stringsTarget = rels.targetOfType("/sharedStrings");
    // A workbook may have no shared strings, so a missing part is accepted here; a cell that then
    // refers to one fails in addCell.
    if (!stringsTarget.empty()) parsePart(zip.get(), resolve(folder, stringsTarget), strings);

    SheetHandler sheet(strings.strings, maxRows);
    if (!parsePart(zip.get(), resolve(folder, sheetTarget), sheet)) throw ReadError("the first sheet is missing");
    sheet.sheet.date1904 = book.date1904;
    // The move is spelled out because a member of a local object would otherwise be copied, with
    // all its rows.
    return std::move(sheet.sheet);
}

}  // namespace sd::workbook
