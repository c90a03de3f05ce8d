/*
 * Reads an .xlsx from memory using only zlib. The bytes are unzipped into a map of members, each
 * needed part runs through a small event scanner, and handlers with a few state flags build
 * styles, shared strings and sheets into a Book. The two public functions then lay the active
 * sheet out as JSON, one in full with its styles, the other as a row count and two rows. Damaged
 * input throws std::runtime_error, and results are shaped to equal those of openpyxl.
 */
#include "support/xlsx_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace sd::test {
namespace {

using nlohmann::json;

// --- the zip container ---------------------------------------------------------

std::uint32_t le(const std::string& b, std::size_t at, int n) {
    // Reads past the end throw here, so callers can pass offsets taken from the file. The loop
    // starts at the highest byte: 50 4B 03 04 becomes 0x04034b50.
    if (at + static_cast<std::size_t>(n) > b.size()) throw std::runtime_error("zip: cut short");
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Expands one member in a single call, with the size from the directory as the exact length of the
// output. Data that ends early or yields another length is refused.
std::string inflateRaw(const std::string& in, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits mean raw deflate: zip members carry no zlib header or checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("zip: inflate");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || z.total_out != size) throw std::runtime_error("zip: bad deflate data");
    return out;
}

// The members by name, read through the central directory.
std::map<std::string, std::string> unzip(const std::string& b) {
    if (b.size() < 22) throw std::runtime_error("zip: too short");
    // The end record is 22 bytes plus a comment of up to 65535, so the search starts at the last
    // place it can be and moves towards the front. Without a comment the first probe hits.
    std::size_t end = b.size() - 22;
    while (le(b, end, 4) != 0x06054b50) {
        if (end == 0 || b.size() - end > 22 + 65535) throw std::runtime_error("zip: no end record");
        --end;
    }
    const std::uint32_t count = le(b, end + 10, 2);
    std::size_t at = le(b, end + 16, 4);
    std::map<std::string, std::string> members;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (le(b, at, 4) != 0x02014b50) throw std::runtime_error("zip: bad directory entry");
        // Sizes come from the directory and not from the local header, where a writer that streams
        // may leave them zero.
        const std::uint32_t method = le(b, at + 10, 2), packed = le(b, at + 20, 4), size = le(b, at + 24, 4);
        const std::uint32_t nameLen = le(b, at + 28, 2), extraLen = le(b, at + 30, 2), commentLen = le(b, at + 32, 2);
        const std::uint32_t local = le(b, at + 42, 4);
        const std::string name = b.substr(at + 46, nameLen);
        if (le(b, local, 4) != 0x04034b50) throw std::runtime_error("zip: bad local header");
        // The local header has its own name and extra lengths, and its extra field may differ from
        // the directory's, so the start of the data must be worked out from these.
        const std::size_t data = local + 30 + le(b, local + 26, 2) + le(b, local + 28, 2);
        if (data + packed > b.size()) throw std::runtime_error("zip: member cut short");
        const std::string raw = b.substr(data, packed);
        if (method == 0) members[name] = raw;
        else if (method == 8) members[name] = inflateRaw(raw, size);
        else throw std::runtime_error("zip: unknown method");
        // A directory entry is 46 fixed bytes followed by three fields of variable length; leaving
        // one out would make the next signature check fail.
        at += 46 + nameLen + extraLen + commentLen;
    }
    return members;
}

// --- XML, as a stream of elements and text ----------------------------------------

using Attrs = std::map<std::string, std::string>;

// Resolves the five named entities and numeric references, and re-encodes the latter as UTF-8.
// Anything else after an ampersand throws.
std::string decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t semi = s.find(';', i);
        if (semi == std::string::npos) throw std::runtime_error("xml: bad entity");
        const std::string e = s.substr(i + 1, semi - i - 1);
        if (e == "amp") out += '&';
        else if (e == "lt") out += '<';
        else if (e == "gt") out += '>';
        else if (e == "quot") out += '"';
        else if (e == "apos") out += '\'';
        else if (!e.empty() && e[0] == '#') {
            // Hexadecimal after "#x", else decimal: &#x5F20; and &#24352; both give 0x5F20.
            const unsigned long c = e.size() > 1 && e[1] == 'x' ? std::strtoul(e.c_str() + 2, nullptr, 16)
                                                                : std::strtoul(e.c_str() + 1, nullptr, 10);
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // Three bytes carry 4 + 6 + 6 bits: 0x5F20 splits into 5, 0x3C and 0x20 and
                // becomes E5 BC A0, which is 张.
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        } else {
            throw std::runtime_error("xml: unknown entity " + e);
        }
        // Leaves i on the semicolon, which the loop's increment then passes.
        i = semi;
    }
    return out;
}

// Lets parts that write <x:row> and parts that write <row> be handled alike.
std::string localName(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Callbacks for scan; one that is left unset is skipped.
struct XmlHandler {
    std::function<void(const std::string&, const Attrs&)> start;
    std::function<void(const std::string&)> end;
    std::function<void(const std::string&)> text;
};

// Element names without their prefix; attribute names as written.
void scan(const std::string& x, const XmlHandler& h) {
    // One pass with no check that tags match. A run of text can arrive in several calls, split by
    // a comment or a CDATA section, so handlers must append and not assign. White space between
    // elements is passed on as text too.
    std::size_t i = 0;
    const auto expect = [&](std::size_t at) {
        if (at == std::string::npos) throw std::runtime_error("xml: cut short");
        return at;
    };
    while (i < x.size()) {
        if (x[i] != '<') {
            const std::size_t next = x.find('<', i);
            const std::string raw = x.substr(i, next == std::string::npos ? std::string::npos : next - i);
            if (h.text) h.text(decode(raw));
            i = next == std::string::npos ? x.size() : next;
            continue;
        }
        // Comments and CDATA also begin with "<!", so they are tested before the general case,
        // which would stop at the first > inside them.
        if (x.compare(i, 4, "<!--") == 0) {
            i = expect(x.find("-->", i)) + 3;
        } else if (x.compare(i, 9, "<![CDATA[") == 0) {
            const std::size_t e = expect(x.find("]]>", i));
            // CDATA is passed on as it stands; an ampersand in it is no entity.
            if (h.text) h.text(x.substr(i + 9, e - i - 9));
            i = e + 3;
        } else if (x.compare(i, 2, "<?") == 0 || x.compare(i, 2, "<!") == 0) {
            i = expect(x.find('>', i)) + 1;
        } else if (x.compare(i, 2, "</") == 0) {
            const std::size_t e = expect(x.find('>', i));
            std::string name = x.substr(i + 2, e - i - 2);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
            if (h.end) h.end(localName(name));
            i = e + 1;
        } else {
            std::size_t p = i + 1;
            while (p < x.size() && !std::isspace(static_cast<unsigned char>(x[p])) && x[p] != '>' && x[p] != '/') ++p;
            const std::string name = localName(x.substr(i + 1, p - i - 1));
            Attrs attrs;
            for (;;) {
                while (p < x.size() && std::isspace(static_cast<unsigned char>(x[p]))) ++p;
                expect(p < x.size() ? p : std::string::npos);
                if (x[p] == '>' || x[p] == '/') break;
                // One attribute per turn. The value ends at the same quote character that opened
                // it, so it may contain >, / or the other quote.
                const std::size_t eq = expect(x.find('=', p));
                std::string key = x.substr(p, eq - p);
                while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
                std::size_t q = eq + 1;
                while (q < x.size() && std::isspace(static_cast<unsigned char>(x[q]))) ++q;
                expect(q < x.size() ? q : std::string::npos);
                const char quote = x[q];
                const std::size_t close = expect(x.find(quote, q + 1));
                attrs[key] = decode(x.substr(q + 1, close - q - 1));
                p = close + 1;
            }
            const bool empty = x[p] == '/';
            i = expect(x.find('>', p)) + 1;
            if (h.start) h.start(name, attrs);
            // <b/> reports a start and an end just like <b></b>, which keeps the handlers' stacks
            // and counters balanced.
            if (empty && h.end) h.end(name);
        }
    }
}

std::string attr(const Attrs& a, const char* key, const std::string& otherwise = "") {
    const auto it = a.find(key);
    return it == a.end() ? otherwise : it->second;
}

// A value that is present but not a number gives 0 and not the default.
int intAttr(const Attrs& a, const char* key, int otherwise = 0) {
    const auto it = a.find(key);
    return it == a.end() ? otherwise : std::atoi(it->second.c_str());
}

// As read_workbook.py gives a colour: the last six of its rgb value; none
// for a theme or indexed one.
std::string colour(const Attrs& a) {
    // Eight digits lose their first two: "ff1f4e78" becomes "1F4E78". Upper case makes equal
    // colours compare equal.
    std::string rgb = attr(a, "rgb");
    if (rgb.size() > 6) rgb = rgb.substr(rgb.size() - 6);
    for (char& c : rgb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return rgb;
}

// An element without val, such as <b/>, switches the property on; val="0" switches it off.
bool truthy(const Attrs& a) {
    const std::string v = attr(a, "val", "1");
    return v == "1" || v == "true";
}

// --- the parts of a workbook ---------------------------------------------------------

struct Styles {
    // Positions matter: a cell format refers to its font, fill and border by index in these lists.
    std::vector<json> fonts, fills, borders;
    std::vector<json> xfs;  // the cell formats, each its style as read_workbook.py gives it
};

// Fills the lists in document order. An entry begins only directly under its own section, so an
// <xf> in cellStyleXfs or a <font> in a differential format does not shift the indexes that cells
// use.
Styles readStyles(const std::string& xml) {
    Styles s;
    std::vector<std::string> stack;
    // Points at the list entry being filled. Growing a list can move its entries, so the pointer
    // is set again after each push_back and cleared when the element ends.
    json* current = nullptr;
    std::string side;
    XmlHandler h;
    h.start = [&](const std::string& name, const Attrs& a) {
        const std::string parent = stack.empty() ? "" : stack.back();
        // The stack holds the ancestors, with the element itself pushed last. Inside
        // <styleSheet><fonts><font>, a <b> sees section "fonts" and parent "font".
        const std::string section = stack.size() >= 2 ? stack[1] : "";
        if (name == "font" && parent == "fonts") {
            s.fonts.push_back({{"bold", false}, {"size", 0.0}, {"color", ""}});
            current = &s.fonts.back();
        } else if (name == "fill" && parent == "fills") {
            s.fills.push_back({{"fill", ""}, {"fill_color", "000000"}});
            current = &s.fills.back();
        } else if (name == "border" && parent == "borders") {
            json sides;
            for (const char* k : {"left", "right", "top", "bottom"}) sides[k] = {{"style", ""}, {"color", ""}};
            s.borders.push_back(sides);
            current = &s.borders.back();
        } else if (name == "xf" && parent == "cellXfs") {
            s.xfs.push_back({{"font", intAttr(a, "fontId")},
                             {"fill", intAttr(a, "fillId")},
                             {"border", intAttr(a, "borderId")},
                             {"horizontal", ""},
                             {"vertical", ""}});
            current = &s.xfs.back();
        } else if (current && section == "fonts") {
            if (name == "b") (*current)["bold"] = truthy(a);
            else if (name == "sz") (*current)["size"] = std::strtod(attr(a, "val", "0").c_str(), nullptr);
            else if (name == "color") (*current)["color"] = colour(a);
        } else if (current && section == "fills") {
            if (name == "patternFill")
                (*current)["fill"] = attr(a, "patternType") == "none" ? "" : attr(a, "patternType");
            else if (name == "fgColor") (*current)["fill_color"] = colour(a);
        } else if (current && section == "borders") {
            if (name == "left" || name == "right" || name == "top" || name == "bottom") {
                side = name;
                (*current)[side]["style"] = attr(a, "style");
            } else if (name == "color" && !side.empty()) {
                (*current)[side]["color"] = colour(a);
            }
        } else if (current && section == "cellXfs" && name == "alignment") {
            (*current)["horizontal"] = attr(a, "horizontal");
            (*current)["vertical"] = attr(a, "vertical");
        }
        stack.push_back(name);
    };
    h.end = [&](const std::string& name) {
        if (name == "font" || name == "fill" || name == "border" || name == "xf") current = nullptr;
        // Clearing the side keeps the colour of a diagonal line from being stored under the last
        // edge.
        if (name == "left" || name == "right" || name == "top" || name == "bottom") side.clear();
        if (!stack.empty()) stack.pop_back();
    };
    scan(xml, h);
    return s;
}

// Resolves a cell's format index into one flat object: xfs gives the ids, the other lists the
// properties. An index outside its list throws, so a broken reference can't pass for a default
// style.
json styleOf(const Styles& s, std::size_t xf) {
    if (xf >= s.xfs.size()) throw std::runtime_error("styles: no cell format " + std::to_string(xf));
    const json& f = s.xfs[xf];
    const auto pick = [](const std::vector<json>& list, const json& id) {
        const auto k = id.get<std::size_t>();
        if (k >= list.size()) throw std::runtime_error("styles: a format names what is not there");
        return list[k];
    };
    const json font = pick(s.fonts, f["font"]), fill = pick(s.fills, f["fill"]);
    return {{"bold", font["bold"]},
            {"size", font["size"]},
            {"color", font["color"]},
            {"fill", fill["fill"]},
            {"fill_color", fill["fill_color"]},
            {"horizontal", f["horizontal"]},
            {"vertical", f["vertical"]},
            {"borders", pick(s.borders, f["border"])}};
}

// The text of a string item (<si> or <is>): its runs, without phonetic hints.
struct TextCollector {
    // Text of successive <t> elements is joined, so the runs 张 and 小明 give 张小明. While phonetic is
    // above 0 the text belongs to a reading aid and is dropped. Assign {} before each new item.
    std::string text;
    int phonetic = 0;
    bool inT = false;
    void start(const std::string& name) {
        if (name == "rPh") ++phonetic;
        if (name == "t") inT = true;
    }
    void end(const std::string& name) {
        if (name == "rPh") --phonetic;
        if (name == "t") inT = false;
    }
    void add(const std::string& t) {
        if (inT && phonetic == 0) text += t;
    }
};

// The order of the result is the index that cells refer to; an empty item still adds an empty
// string, or all later references would shift.
std::vector<std::string> readSharedStrings(const std::string& xml) {
    std::vector<std::string> out;
    TextCollector item;
    bool inItem = false;
    XmlHandler h;
    h.start = [&](const std::string& name, const Attrs&) {
        if (name == "si") {
            inItem = true;
            item = {};
        } else if (inItem) {
            item.start(name);
        }
    };
    h.end = [&](const std::string& name) {
        if (name == "si") {
            out.push_back(item.text);
            inItem = false;
        } else if (inItem) {
            item.end(name);
        }
    };
    // Text between items reaches the collector too, but it is ignored outside a <t>.
    h.text = [&](const std::string& t) { item.add(t); };
    scan(xml, h);
    return out;
}

// "AB12" -> column 28, row 12.
std::pair<int, int> cellRef(const std::string& ref) {
    // Base 26 with A as 1: A gives 1, then B gives 1 * 26 + 2 = 28. A reference without digits has
    // row 0.
    int col = 0;
    std::size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
        col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    return {col, std::atoi(ref.c_str() + i)};
}

// The inverse of the letters in cellRef: 28 gives B from 27 % 26 = 1, then A from the remaining 1.
// Zero gives an empty string.
std::string columnLetter(int col) {
    std::string s;
    for (; col > 0; col = (col - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (col - 1) % 26));
    return s;
}

// As openpyxl reads a number: an int unless it has a point or an exponent.
json number(const std::string& v) {
    // "3" becomes an integer, "3.0" and "3e2" become doubles.
    if (v.find_first_of(".eE") == std::string::npos) return std::strtoll(v.c_str(), nullptr, 10);
    return std::strtod(v.c_str(), nullptr);
}

// Positions count from 1; style is an index into Styles::xfs and is 0 when the cell names none.
struct Cell {
    int row = 0, col = 0;
    int style = 0;
    json value;  // null, string, number or bool
};

struct Sheet {
    // hasPane and hasTopLeft are kept apart because a pane may omit its top-left cell, which
    // readXlsx reports as null and not as an empty string.
    std::string topLeft;
    bool hasPane = false, hasTopLeft = false;
    std::string activePane;
    json widths = json::object();
    std::optional<std::pair<int, int>> dimension;  // last column and row
    std::vector<Cell> cells;
    json validations = json::array();  // {range, list}
};

// Walks the sheet once, with flags that say where the current text belongs. A cell is gathered
// from its start tag onwards and stored at </c>, when type, value and formula are all known.
// Shared strings must have been read already, as they are resolved on the spot.
Sheet readSheet(const std::string& xml, const std::vector<std::string>& shared) {
    Sheet s;
    Cell cell;
    std::string type, v, formula;
    bool inCell = false, inV = false, inF = false, inInline = false, firstView = true, inView = false;
    bool inFormula1 = false;
    std::string validationRange, formula1;
    TextCollector inlineText;
    int row = 0, col = 0;
    XmlHandler h;
    h.start = [&](const std::string& name, const Attrs& a) {
        if (name == "dataValidation") {
            validationRange = attr(a, "sqref");
            formula1.clear();
        } else if (name == "formula1") {
            inFormula1 = true;
        } else if (name == "sheetView") {
            // Only the pane of the first view counts; later views leave inView false.
            inView = firstView;
            firstView = false;
        } else if (name == "pane" && inView) {
            s.hasPane = true;
            s.hasTopLeft = a.count("topLeftCell") > 0;
            s.topLeft = attr(a, "topLeftCell");
            s.activePane = attr(a, "activePane", "topLeft");
        } else if (name == "dimension") {
            const std::string ref = attr(a, "ref");
            // Keeps the part after the colon: "A1:C5" gives column 3, row 5. A single reference
            // such as "A1" is used whole.
            const auto last = cellRef(ref.substr(ref.find(':') == std::string::npos ? 0 : ref.find(':') + 1));
            s.dimension = last;
        } else if (name == "col") {
            const double width = a.count("width") ? std::strtod(attr(a, "width").c_str(), nullptr) : 13.0;
            // A <col> may span several columns; the width is recorded under the first one's
            // letter. Zero widths are left out.
            if (width != 0) s.widths[columnLetter(intAttr(a, "min"))] = width;
        } else if (name == "row") {
            // The row number is optional in the format; without it the row follows the previous
            // one.
            row = a.count("r") ? intAttr(a, "r") : row + 1;
            col = 0;
        } else if (name == "c") {
            inCell = true;
            cell = {};
            // Cells may omit their reference as well and then follow the previous cell, which is
            // why col is updated even when a reference is given.
            if (a.count("r")) std::tie(col, std::ignore) = cellRef(attr(a, "r"));
            else ++col;
            cell.row = row;
            cell.col = col;
            cell.style = intAttr(a, "s");
            type = attr(a, "t", "n");
            // Values left from the previous cell would otherwise end up in one that has none.
            v.clear();
            formula.clear();
            inF = false;
            inlineText = {};
        } else if (inCell && name == "v") {
            inV = true;
        } else if (inCell && name == "f") {
            inF = true;
        } else if (inCell && name == "is") {
            inInline = true;
        } else if (inInline) {
            // Receives the <t> and phonetic elements inside <is>, so that inline texts follow the
            // same rules as shared ones.
            inlineText.start(name);
        }
    };
    h.text = [&](const std::string& t) {
        if (inFormula1) formula1 += t;
        else if (inV) v += t;
        else if (inF) formula += t;
        else if (inInline) inlineText.add(t);
    };
    h.end = [&](const std::string& name) {
        if (name == "dataValidation") s.validations.push_back({{"range", validationRange}, {"list", formula1}});
        else if (name == "formula1") inFormula1 = false;
        else if (name == "sheetView") inView = false;
        else if (name == "v") inV = false;
        else if (name == "f") inF = false;
        else if (name == "is") inInline = false;
        else if (inInline) inlineText.end(name);
        else if (name == "c" && inCell) {
            inCell = false;
            // The order decides: a formula wins over its cached result, and an inline text is
            // taken before the test for an empty v, since it never passes through <v>. So an empty
            // inline string gives "", while a cell with neither gives null.
            if (!formula.empty()) cell.value = "=" + formula;
            else if (type == "inlineStr") cell.value = inlineText.text;
            else if (v.empty()) cell.value = nullptr;
            else if (type == "s") {
                const auto k = std::strtoul(v.c_str(), nullptr, 10);
                if (k >= shared.size()) throw std::runtime_error("sheet: no shared string " + v);
                cell.value = shared[k];
            } else if (type == "str" || type == "e") cell.value = v;
            else if (type == "b") cell.value = v == "1" || v == "true";
            else cell.value = number(v);
            s.cells.push_back(cell);
        }
    };
    scan(xml, h);
    return s;
}

// For parts a workbook can't be read without; the error names the one that is absent.
std::string requirePart(const std::map<std::string, std::string>& parts, const std::string& name) {
    const auto it = parts.find(name);
    if (it == parts.end()) throw std::runtime_error("workbook: no " + name);
    return it->second;
}

struct Book {
    // sheets and all run in parallel: the name at position k belongs to the sheet at position k.
    std::vector<std::string> sheets;
    std::string active;
    std::vector<std::string> shared;
    Styles styles;
    std::vector<Sheet> all;  // in the workbook's order
    std::size_t active_ = 0;
    // The active sheet; valid once readBook has filled all and set active_.
    const Sheet& sheet() const { return all[active_]; }
};

// Follows the links of the package: the workbook part gives names and relationship ids, the rels
// part turns ids into part names, and those parts are parsed as sheets. Shared strings come before
// the sheets, because readSheet looks them up.
Book readBook(const std::string& bytes) {
    const auto parts = unzip(bytes);
    Book b;
    std::vector<std::string> ids;
    int activeTab = 0;
    XmlHandler wb;
    wb.start = [&](const std::string& name, const Attrs& a) {
        if (name == "sheet") {
            b.sheets.push_back(attr(a, "name"));
            // The scanner keeps attribute names as written, so the prefix is part of the key here.
            ids.push_back(attr(a, "r:id"));
        } else if (name == "workbookView") {
            activeTab = intAttr(a, "activeTab");
        }
    };
    scan(requirePart(parts, "xl/workbook.xml"), wb);
    if (b.sheets.empty()) throw std::runtime_error("workbook: no sheets");
    // An active tab outside the list falls back to the first sheet.
    if (activeTab < 0 || static_cast<std::size_t>(activeTab) >= b.sheets.size()) activeTab = 0;
    b.active = b.sheets[static_cast<std::size_t>(activeTab)];

    std::map<std::string, std::string> targets;
    XmlHandler rels;
    rels.start = [&](const std::string& name, const Attrs& a) {
        if (name == "Relationship") targets[attr(a, "Id")] = attr(a, "Target");
    };
    scan(requirePart(parts, "xl/_rels/workbook.xml.rels"), rels);

    // The part is optional: a workbook may have inline strings only.
    if (parts.count("xl/sharedStrings.xml")) b.shared = readSharedStrings(parts.at("xl/sharedStrings.xml"));
    b.styles = readStyles(requirePart(parts, "xl/styles.xml"));
    for (const auto& id : ids) {
        std::string target = targets[id];
        if (target.empty()) throw std::runtime_error("workbook: a sheet has no part");
        // Zip member names have no leading slash: "/xl/worksheets/sheet1.xml" loses it, while
        // "worksheets/sheet1.xml" is relative to the workbook and gets "xl/" in front.
        target = target[0] == '/' ? target.substr(1) : "xl/" + target;
        b.all.push_back(readSheet(requirePart(parts, target), b.shared));
    }
    b.active_ = static_cast<std::size_t>(activeTab);
    return b;
}

json cellJson(const json& value) {
    if (value.is_null()) return nullptr;
    // Only strings are "s"; a boolean is marked "n" like a number.
    return {{"t", value.is_string() ? "s" : "n"}, {"v", value}};
}

}  // namespace

// A sheet's cells from A1 to its last row and column, as openpyxl walks them.
struct Grid {
    // An empty sheet has no rows but still one column, so it yields one header style.
    int rows = 0, cols = 1;
    // Points into the sheet's cells, so the Sheet must outlive the Grid and stay unchanged. If a
    // position occurs twice, the later cell wins.
    std::map<std::pair<int, int>, const Cell*> at;
    explicit Grid(const Sheet& s) {
        for (const auto& c : s.cells) {
            rows = std::max(rows, c.row);
            cols = std::max(cols, c.col);
            at[{c.row, c.col}] = &c;
        }
    }
    const Cell* cell(int r, int c) const {
        const auto it = at.find({r, c});
        return it == at.end() ? nullptr : it->second;
    }
    // Builds rows of equal width; f is called for gaps too and gets nullptr there.
    template <class F>
    json each(F f) const {
        json out = json::array();
        for (int r = 1; r <= rows; ++r) {
            json row = json::array();
            for (int c = 1; c <= cols; ++c) row.push_back(f(cell(r, c)));
            out.push_back(row);
        }
        return out;
    }
};

// Reports layout, header styles and validations for the active sheet, and plain values for every
// sheet.
json readXlsx(const std::string& bytes) {
    const Book b = readBook(bytes);
    const Sheet& s = b.sheet();
    const Grid grid(s);
    json headerStyles = json::array();
    for (int c = 1; c <= grid.cols; ++c) {
        const Cell* cell = grid.cell(1, c);
        // A gap in the header row is reported with format 0, the default one.
        headerStyles.push_back(styleOf(b.styles, cell ? static_cast<std::size_t>(cell->style) : 0));
    }
    json sheetRows = json::object();
    for (std::size_t k = 0; k < b.all.size(); ++k)
        sheetRows[b.sheets[k]] = Grid(b.all[k]).each([](const Cell* c) { return c ? c->value : json(nullptr); });
    return {{"sheets", b.sheets},
            {"active", b.active},
            {"freeze", s.hasTopLeft ? s.topLeft : ""},
            {"active_pane", s.hasPane ? s.activePane : ""},
            {"top_left", !s.hasPane     ? json("")
                         : s.hasTopLeft ? json(s.topLeft)
                                        : json(nullptr)},
            {"widths", s.widths},
            {"header_styles", headerStyles},
            {"rows", grid.each([](const Cell* c) { return c ? cellJson(c->value) : json(nullptr); })},
            {"validations", s.validations},
            {"sheet_rows", sheetRows}};
}

// Builds only two rows of the active sheet as JSON, so a large sheet does not turn into a large
// result.
json readXlsxSize(const std::string& bytes) {
    const Book b = readBook(bytes);
    // As a streaming reader gives them: every row up to the last, each as
    // wide as the sheet's stated extent.
    std::map<int, std::vector<const Cell*>> byRow;
    for (const auto& c : b.sheet().cells) byRow[c.row].push_back(&c);
    const std::optional<int> width =
        b.sheet().dimension ? std::optional<int>(b.sheet().dimension->first) : std::nullopt;
    const auto rowValues = [&](int r) {
        const auto it = byRow.find(r);
        int w = width.value_or(0);
        // Without a stated extent a row is as wide as its last cell, so rows can differ in length,
        // and one without cells gives an empty array.
        if (!width && it != byRow.end()) w = it->second.back()->col;
        json values = json::array();
        // Starts from nulls and then puts the cells in place; those beyond the stated width are
        // dropped.
        for (int c = 0; c < w; ++c) values.push_back(nullptr);
        if (it != byRow.end())
            for (const Cell* c : it->second)
                if (c->col >= 1 && c->col <= w) values[static_cast<std::size_t>(c->col - 1)] = c->value;
        return values;
    };
    // The stated extent has priority over the cells found; with neither the count is 0 and both
    // rows below are null. With a count of 2, first and last are the same row.
    const int last = b.sheet().dimension ? b.sheet().dimension->second : byRow.empty() ? 0 : byRow.rbegin()->first;
    return {{"rows", last},
            {"first", last >= 2 ? rowValues(2) : json(nullptr)},
            {"last", last >= 1 ? rowValues(last) : json(nullptr)}};
}

}  // namespace sd::test
