/*
 * Answers the two receipt requests, one payment or a child's month, with the data a printout
 * needs. Both handlers go the same way: read the payment lines, refuse when there are none or the
 * kindergarten has no name, count the print with countPrint, then answer through answerReceipt. A
 * row in the receipt table holds the number and the print count; amounts and names are read afresh
 * at each print. The checks come before countPrint because that step writes, and a refused request
 * must neither use up a number nor raise a count.
 */
#include "api/receipts.h"

#include <cstdio>
#include <optional>

#include "api/kindergarten.h"
#include "api/logs.h"
#include "api/payments.h"
#include "api/read_payload.h"
#include "api/response.h"
#include "util/money_words.h"
#include "util/text.h"

namespace sd::api {
namespace {

constexpr const char* kModule = "收费登记";

// Payments with what a receipt shows of them; the child's own columns too.
constexpr const char* kLineSelect =
    "SELECT p.id, p.child_id, p.period, p.amount, p.method, p.paid_at, p.remark, p.operator, p.void, p.void_reason, "
    "IFNULL(f.name, '') AS item_name, c.name AS child_name, c.child_no, IFNULL(cl.name, '') AS class_name "
    "FROM payment p JOIN child c ON c.id = p.child_id LEFT JOIN fee_item f ON f.id = p.item_id "
    "LEFT JOIN class cl ON cl.id = c.class_id ";

// The key of a month receipt. readPayload trims the period before validate sees it, so " 2026-01 "
// passes as "2026-01", the form later compared with the stored period.
struct monthReceiptRequest {
    std::int64_t child_id = 0;
    std::string period;

    template <class F>
    void fields(F& f) {
        f("child_id", child_id);
        f("period", period);
    }
    void normalize() { period = util::trim(period); }
    std::string validate() const {
        if (child_id <= 0) return "请选择幼儿";
        if (!validMonth(period)) return "请选择正确的缴费月份";
        return "";
    }
};

// The receipt as the printout shows it, once its number and count are known.
struct Printed {
    std::optional<std::string> receiptNo;  // none: a voided payment that never had one
    std::int64_t printCount = 0;
};

// The next number of this year's sequence; inside the write transaction, so
// two prints at once never get the same one.
std::string nextReceiptNo(store::Executor& tx, const std::string& year) {
    // Takes the highest number of the year, not a count of rows, and reads it as an integer: from
    // "2026-000041" substr at position 6 gives "000041", so 41. With no receipt yet in that year
    // the result is 0 and the sequence starts at 1. Rows with a NULL number fail the range test
    // and play no part.
    const std::int64_t last = tx.queryInt(
        "SELECT COALESCE(MAX(CAST(substr(receipt_no, 6) AS INTEGER)), 0) FROM receipt "
        "WHERE receipt_no >= ? AND receipt_no < ?",
        {year + "-", year + "."});  // '.' follows '-'
    char buf[32];
    // Pads to at least six digits: 41 gives "2026-000042". Past 999999 the number just grows
    // longer, and the integer comparison above still finds the highest.
    std::snprintf(buf, sizeof buf, "%s-%06lld", year.c_str(), static_cast<long long>(last + 1));
    return buf;
}

// Counts a print of the receipt found by keyColumns = keyValues, making it
// (numbered unless voided) at the first print. A voided receipt without a
// number keeps none.
Printed countPrint(store::Database& db, const std::string& keyWhere, const store::Params& key,
                   const std::string& insertColumns, bool voided) {
    // Filled inside the transaction and returned after it, so the number and count answered are
    // those written there.
    Printed out;
    db.transaction([&](store::Executor& tx) {
        const auto row = tx.queryOne("SELECT id, receipt_no, print_count FROM receipt WHERE " + keyWhere, key);
        const std::string now = nowText();
        if (row) {
            // The row was read in this same transaction, so the count reported below, one above
            // the count read, matches what this update stores.
            tx.exec("UPDATE receipt SET print_count = print_count + 1, updated_at = ? WHERE id = ?",
                    {now, row->integer("id")});
            // A number once given is kept, even if the payment was voided after its first print; a
            // NULL one stays none on every reprint.
            if (!row->isNull("receipt_no")) out.receiptNo = row->text("receipt_no");
            out.printCount = row->integer("print_count") + 1;
            return;
        }
        // The year is that of the first print, not of the payment's period: December 2026 fees
        // first printed in January 2027 get a "2027-" number.
        if (!voided) out.receiptNo = nextReceiptNo(tx, now.substr(0, 4));
        // receipt_no (NULL: none), the key, created_at, updated_at.
        store::Params values;
        if (out.receiptNo) values.emplace_back(*out.receiptNo);
        else values.emplace_back(nullptr);
        // The values must follow the column order of the INSERT below, so insertColumns has to
        // name its columns in the order of key.
        values.insert(values.end(), key.begin(), key.end());
        values.insert(values.end(), 2, store::Value(now));
        std::string marks;
        // One mark for each key value: a month receipt has two, which gives VALUES (?, ?, ?, 1, ?,
        // ?).
        for (std::size_t i = 0; i < key.size(); ++i) marks += ", ?";
        tx.exec("INSERT INTO receipt (receipt_no, " + insertColumns +
                    ", print_count, created_at, updated_at) "
                    "VALUES (?" +
                    marks + ", 1, ?, ?)",
                values);
        out.printCount = 1;
    });
    return out;
}

// One payment line of the printout; the amount stays in fen and the stored void flag becomes a
// JSON boolean.
json lineJson(const store::Row& r) {
    return json{{"payment_id", r.integer("id")},  {"item_name", r.text("item_name")},
                {"period", r.text("period")},     {"amount", r.integer("amount")},
                {"method", r.text("method")},     {"paid_at", r.text("paid_at")},
                {"remark", r.text("remark")},     {"operator", r.text("operator")},
                {"void", r.integer("void") != 0}, {"void_reason", r.text("void_reason")}};
}

// Answers the printout and writes its log entry.
void answerReceipt(Context& c, const Printed& printed, const store::Rows& lines, bool voided) {
    // Needs at least one line, which both handlers make sure of. The lines belong to one child,
    // and to one period when there are several, so the first stands for the shared fields.
    const store::Row& first = lines.front();
    json items = json::array();
    std::int64_t total = 0;
    // Sums in integer fen: lines of 60000 and 5000 give 65000, shown as "650.00".
    for (const store::Row& r : lines) {
        items.push_back(lineJson(r));
        total += r.integer("amount");
    }
    const std::string no = printed.receiptNo.value_or("");
    // Voided wins over reprinted, so a voided receipt is logged as such at each print, the count
    // being added from the second one on.
    std::string detail = voided ? "打印作废收据" : printed.printCount > 1 ? "补打收据" : "打印收据";
    if (!no.empty()) detail += " " + no;
    if (printed.printCount > 1) detail += "（第 " + std::to_string(printed.printCount) + " 次打印）";
    writeLog(c, kModule, "打印收据", first.text("child_name"), detail);

    const KindergartenInfo k = kindergartenInfo(c.db());
    ok(c, json{{"receipt_no", no},
               {"print_count", printed.printCount},
               {"void", voided},
               {"void_reason", voided ? first.text("void_reason") : ""},
               {"kindergarten", json{{"name", k.name}, {"address", k.address}, {"phone", k.phone}}},
               {"child", json{{"id", first.integer("child_id")},
                              {"name", first.text("child_name")},
                              {"child_no", first.text("child_no")},
                              {"class_name", first.text("class_name")}}},
               {"period", first.text("period")},
               {"lines", std::move(items)},
               {"total", total},
               {"total_text", yuanText(total)},
               {"total_capitals", util::amountInCapitals(total)},
               {"printed_at", nowText()},
               {"printed_by", c.user->Username}});
}

// The receipt of a single payment, voided ones included, since the query doesn't filter on void.
// Its receipt row is keyed by payment_id.
void handlePaymentReceipt(Context& c) {
    const std::int64_t id = paramInt(c, "id");
    const store::Rows lines = c.db().query(std::string(kLineSelect) + "WHERE p.id = ? AND p.is_deleted = 0", {id});
    if (lines.empty()) return notFound(c, "缴费记录不存在");
    if (kindergartenInfo(c.db()).name.empty()) return badRequest(c, kKindergartenNameMissing);
    const bool voided = lines.front().integer("void") != 0;
    const Printed printed = countPrint(c.db(), "payment_id = ?", {id}, "payment_id", voided);
    answerReceipt(c, printed, lines, voided);
}

// One receipt for a child's valid payments of one month.
void handleMonthReceipt(Context& c) {
    monthReceiptRequest in;
    if (!readPayload(c, in)) return;
    if (!c.db().queryOne("SELECT 1 FROM child WHERE id = ? AND is_deleted = 0", {in.child_id}))
        return notFound(c, "所选幼儿不存在");
    // Voided payments are left out here, so countPrint is told false below and a first print gets
    // a number.
    const store::Rows lines =
        c.db().query(std::string(kLineSelect) +
                         "WHERE p.child_id = ? AND p.period = ? AND p.is_deleted = 0 AND p.void = 0 ORDER BY p.id",
                     {in.child_id, in.period});
    if (lines.empty()) return badRequest(c, "该幼儿当月没有有效的缴费记录");
    if (kindergartenInfo(c.db()).name.empty()) return badRequest(c, kKindergartenNameMissing);
    // The key is the child and the month, not the payments: a payment registered after the first
    // print shows up in the reprint under the same number.
    const Printed printed =
        countPrint(c.db(), "child_id = ? AND period = ?", {in.child_id, in.period}, "child_id, period", false);
    answerReceipt(c, printed, lines, false);
}

}  // namespace

// Both are POST because every print writes to the database.
std::vector<Route> receiptRoutes() {
    return {
        {"POST", "/api/payments/receipts", Access::Principal, handleMonthReceipt},
        {"POST", "/api/payments/:id/receipt", Access::Principal, handlePaymentReceipt},
    };
}

}  // namespace sd::api
