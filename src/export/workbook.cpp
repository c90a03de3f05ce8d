#include "export/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/os.h"
#include "util/text.h"

namespace sd::workbook {
namespace {

constexpr std::array<std::string_view, 12> kWideTitles = {"内容",     "备注",     "详情",     "代接人",
                                                          "委托人",   "接送人",   "过敏史",   "作废原因",
                                                          "异常备注", "处理备注", "既往病史", "回访结果"};

// workbook_close stamps the file with gmtime(), which is not reentrant: two
// exports closing at once would race on its static buffer.
std::mutex closeMutex;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_x" four hex digits "_": what a spreadsheet reader takes for an escape.
bool looksEscaped(std::string_view s, std::size_t i) {
    return i + 7 <= s.size() && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') && isHex(s[i + 2]) &&
           isHex(s[i + 3]) && isHex(s[i + 4]) && isHex(s[i + 5]) && s[i + 6] == '_';
}

void appendEscape(std::string& out, unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "_x%04X_", code);
    out += buf;
}

// The length of the well-formed UTF-8 sequence at s[i] and its code point,
// or 0 (a stray byte, a cut sequence, an over-long form, a surrogate).
std::size_t decodeUtf8(std::string_view s, std::size_t i, unsigned& code) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned c = b(0);
    std::size_t n = 0;
    unsigned min = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2, code = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, code = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, code = c & 0x07, min = 0x10000;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b(k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

// Where sheetText would first change s, or npos: the usual text goes to the
// writer as it is.
std::size_t firstToMend(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n') || looksEscaped(s, i)) return i;
            ++i;
            continue;
        }
        unsigned code = 0;
        const std::size_t n = decodeUtf8(s, i, code);
        if (n == 0 || code == 0xFFFE || code == 0xFFFF) return i;
        i += n;
    }
    return std::string_view::npos;
}

}  // namespace

std::string sheetText(std::string_view s) {
    std::size_t i = firstToMend(s);
    if (i == std::string_view::npos) return std::string(s);
    std::string out(s.substr(0, i));
    out.reserve(s.size() + 16);
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n') appendEscape(out, c);
            else if (looksEscaped(s, i)) appendEscape(out, '_');  // the reader keeps the text as it is
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        unsigned code = 0;
        const std::size_t n = decodeUtf8(s, i, code);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for what is no character at all
            ++i;
        } else if (code == 0xFFFE || code == 0xFFFF) {
            appendEscape(out, code);
            i += n;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

double columnWidth(std::string_view title) {
    for (std::string_view w : kWideTitles)
        if (title == w) return 40;
    return 18;
}

struct Writer::State {
    std::unique_ptr<os::ScratchFile> file;
    lxw_workbook* wb = nullptr;
    lxw_worksheet* ws = nullptr;
    lxw_format* header = nullptr;
    lxw_row_t row = 0;

    void startSheet(const std::string& name, const std::vector<std::string>& headers);

    ~State() {
        if (wb) lxw_workbook_free(wb);
    }
};

Writer::Writer(const std::string& sheetName, const std::vector<std::string>& headers) : s_(std::make_unique<State>()) {
    // libxlsxwriter writes only to a named file.
    try {
        s_->file = std::make_unique<os::ScratchFile>();
    } catch (const std::runtime_error& e) {
        throw WorkbookError(e.what());
    }
    const std::string& path = s_->file->path();

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    s_->wb = workbook_new_opt(path.c_str(), &options);
    if (!s_->wb) throw WorkbookError("workbook_new_opt failed");
    lxw_format* header = workbook_add_format(s_->wb);
    if (header) {
        format_set_bold(header);
        format_set_font_size(header, 11);
        format_set_font_color(header, 0x1F2D3D);
        format_set_pattern(header, LXW_PATTERN_SOLID);
        format_set_bg_color(header, 0xEEF3FF);
        format_set_align(header, LXW_ALIGN_CENTER);
        format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
        format_set_border(header, LXW_BORDER_THIN);
        format_set_border_color(header, 0xD9E2F1);
    }
    s_->header = header;
    s_->startSheet(sheetName, headers);
    worksheet_activate(s_->ws);
}

void Writer::State::startSheet(const std::string& name, const std::vector<std::string>& headers) {
    // An empty name would silently become the writer's default one.
    ws = name.empty() ? nullptr : workbook_add_worksheet(wb, name.c_str());
    if (!ws) throw WorkbookError("cannot add the sheet " + name);
    for (std::size_t k = 0; k < headers.size() && k < LXW_COL_MAX; ++k) {
        const auto col = static_cast<lxw_col_t>(k);
        worksheet_set_column(ws, col, col, columnWidth(headers[k]), nullptr);
        worksheet_write_string(ws, 0, col, sheetText(headers[k]).c_str(), header);
    }
    worksheet_freeze_panes(ws, 1, 0);
    row = 1;
}

void Writer::addSheet(const std::string& sheetName, const std::vector<std::string>& headers) {
    s_->startSheet(sheetName, headers);
}

void Writer::listValidation(std::size_t column, std::uint32_t lastRow, const std::vector<std::string>& choices,
                            const std::string& rangeFormula) {
    if (choices.empty() || column >= LXW_COL_MAX) return;
    std::size_t chars = 0;
    for (const std::string& c : choices) chars += util::utf8Length(c) + 1;
    const bool literal = chars - 1 <= 255 || rangeFormula.empty();
    std::vector<std::string> texts;
    if (literal)
        for (const std::string& c : choices) texts.push_back(sheetText(c));
    else texts.push_back("-");
    std::vector<char*> list;
    for (std::string& t : texts) list.push_back(t.data());
    list.push_back(nullptr);
    lxw_data_validation v{};
    v.validate = LXW_VALIDATION_TYPE_LIST;
    v.value_list = list.data();
    const auto col = static_cast<lxw_col_t>(column);
    const lxw_error rc =
        worksheet_data_validation_range(s_->ws, 1, col, std::min<lxw_row_t>(lastRow, LXW_ROW_MAX - 1), col, &v);
    if (rc != LXW_NO_ERROR) throw WorkbookError(std::string("data validation: ") + lxw_strerror(rc));
    if (literal) return;
    // 1.1.4 copies a list formula twice and loses the first copy (a leak
    // each time); a literal list is copied once. So the formula takes the
    // place of the stored one-item list: both are written out as they stand.
    lxw_data_val_obj* stored = nullptr;
    for (lxw_data_val_obj* d = s_->ws->data_validations->stqh_first; d; d = d->list_pointers.stqe_next) stored = d;
    if (!stored) throw WorkbookError("data validation not stored");
    const std::string formula = rangeFormula.front() == '=' ? rangeFormula.substr(1) : rangeFormula;
    char* copy = static_cast<char*>(std::malloc(formula.size() + 1));  // the library free()s it
    if (!copy) throw WorkbookError("out of memory");
    std::memcpy(copy, formula.c_str(), formula.size() + 1);
    std::free(stored->value_formula);
    stored->value_formula = copy;
    stored->validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
}

Writer::~Writer() = default;

void Writer::text(std::size_t column, const char* value) {
    // An empty text stays a blank cell, as a spreadsheet would keep it.
    if (s_->row >= LXW_ROW_MAX || column >= LXW_COL_MAX || !*value) return;
    const auto col = static_cast<lxw_col_t>(column);
    if (firstToMend(value) == std::string_view::npos) worksheet_write_string(s_->ws, s_->row, col, value, nullptr);
    else worksheet_write_string(s_->ws, s_->row, col, sheetText(value).c_str(), nullptr);
}

// Cells hold doubles, so integers are exact only up to 2^53: 9007199254740993 is stored as
// 9007199254740992.
void Writer::number(std::size_t column, std::int64_t value) {
    if (s_->row < LXW_ROW_MAX && column < LXW_COL_MAX)
        worksheet_write_number(s_->ws, s_->row, static_cast<lxw_col_t>(column), static_cast<double>(value), nullptr);
}

// Counts on past LXW_ROW_MAX; text and number then drop their cells without an error.
void Writer::endRow() { ++s_->row; }

void Writer::addRow(const std::vector<Cell>& cells) {
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (const auto* t = std::get_if<std::string>(&cells[k])) text(k, t->c_str());
        else number(k, std::get<std::int64_t>(cells[k]));
    }
    endRow();
}

std::string Writer::finish() {
    lxw_error rc;
    {
        std::lock_guard<std::mutex> lock(closeMutex);
        rc = workbook_close(s_->wb);  // frees the workbook whatever the outcome
    }
    s_->wb = nullptr;
    if (rc != LXW_NO_ERROR) throw WorkbookError(std::string("workbook_close: ") + lxw_strerror(rc));

    try {
        return s_->file->contents();
    } catch (const std::runtime_error& e) {
        throw WorkbookError(std::string("reading the workbook back: ") + e.what());
    }
}

}  // namespace sd::workbook
