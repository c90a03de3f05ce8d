#include "api/export_step.h"

#include <malloc.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "api/logs.h"
#include "api/response.h"

namespace sd::api {

std::string exportFilename(const std::string& base, util::TimePoint at) {
    return base + "_" + util::formatLocal(at, "%Y%m%d_%H%M") + ".xlsx";
}

std::string encodePathSegment(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          std::string_view("-_.~$&+:=@").find(ch) != std::string_view::npos;
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

void answerWorkbook(httplib::Response& res, const std::string& fileName, std::string bytes) {
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + encodePathSegment(fileName));
    res.set_header("Content-Type", kWorkbookContentType);
    res.body = std::move(bytes);  // no copy of a workbook of many megabytes
}

void writeExcel(Context& c, const std::string& fileName, workbook::Writer& book) {
    std::string bytes;
    try {
        bytes = book.finish();
    } catch (const workbook::WorkbookError& e) {
        serverError(c, e.what());
        return;
    }
    answerWorkbook(c.res, fileName, std::move(bytes));
    c.answered = true;
}

std::string cellText(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

ExportColumn textColumn(std::string title, std::string key) { return {std::move(title), {}, std::move(key)}; }

ExportColumn numberColumn(std::string title, std::string key) {
    return {std::move(title), [key = std::move(key)](const json& row) -> workbook::Cell {
                const auto it = row.find(key);
                return it != row.end() && it->is_number_integer() ? it->get<std::int64_t>() : std::int64_t{0};
            }};
}

namespace {

// Rows of cells on their way from the list to the workbook: texts back to
// back in one buffer (each ending in NUL, as the writer takes them).
struct CellBatch {
    static constexpr std::uint32_t kEmpty = UINT32_MAX;  // a blank cell
    struct Cell {
        bool number;
        std::uint32_t at;  // offset in texts, index in numbers, or kEmpty
    };
    std::string texts;
    std::vector<std::int64_t> numbers;
    std::vector<Cell> cells;  // columns × rows, row by row
    std::size_t rows = 0;

    void text(std::string_view t) {
        if (t.empty()) return cells.push_back({false, kEmpty});
        cells.push_back({false, static_cast<std::uint32_t>(texts.size())});
        texts.append(t).push_back('\0');
    }
    void number(std::int64_t n) {
        cells.push_back({true, static_cast<std::uint32_t>(numbers.size())});
        numbers.push_back(n);
    }
    void writeTo(workbook::Writer& w, std::size_t columns) const {
        auto cell = cells.begin();
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t k = 0; k < columns; ++k, ++cell) {
                if (cell->number) w.number(k, numbers[cell->at]);
                else if (cell->at != kEmpty) w.text(k, texts.data() + cell->at);
            }
            w.endRow();
        }
    }
};

// A few batches between the thread that reads the list and the one that
// writes the workbook, so that reading (the query, its rows, their cells)
// and writing run side by side and neither holds more than a few batches.
class BatchQueue {
public:
    // Blocks while the queue is full; false once the writer has stopped.
    bool push(CellBatch batch) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return queue_.size() < kMax || stopped_; });
        if (stopped_) return false;
        queue_.push_back(std::move(batch));
        cv_.notify_all();
        return true;
    }
    // The next batch, or nullopt once the reader is done (or failed).
    std::optional<CellBatch> pop() {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) return std::nullopt;
        CellBatch batch = std::move(queue_.front());
        queue_.pop_front();
        cv_.notify_all();
        return batch;
    }
    void finish(std::exception_ptr error = nullptr) {
        std::lock_guard<std::mutex> lock(mu_);
        done_ = true;
        error_ = error;
        cv_.notify_all();
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mu_);
        stopped_ = true;
        cv_.notify_all();
    }
    std::exception_ptr error() {
        std::lock_guard<std::mutex> lock(mu_);
        return error_;
    }

private:
    static constexpr std::size_t kMax = 4;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<CellBatch> queue_;
    bool done_ = false, stopped_ = false;
    std::exception_ptr error_;
};

// Thrown inside the list's query when the writer has stopped waiting.
struct ExportStopped {};

// Turns each row of the list into its cells as it is read, and hands them
// on in batches.
class BatchedRows : public RowSink {
public:
    BatchedRows(const std::vector<ExportColumn>& columns, BatchQueue& queue) : columns_(columns), queue_(queue) {}

    void take(const json& row) override {
        if (rows_ >= static_cast<std::size_t>(kExportPageSize)) return;
        ++rows_;
        for (const ExportColumn& col : columns_) {
            if (col.value) {
                const workbook::Cell cell = col.value(row);
                if (const auto* n = std::get_if<std::int64_t>(&cell)) batch_.number(*n);
                else batch_.text(std::get<std::string>(cell));
                continue;
            }
            const auto it = row.find(col.key);
            if (it == row.end()) batch_.text("");
            else if (it->is_string()) batch_.text(it->get_ref<const std::string&>());
            else batch_.text(cellText(*it));
        }
        if (++batch_.rows == kBatchRows || batch_.texts.size() >= kBatchBytes) flush();
    }

    void flush() {
        if (batch_.rows > 0 && !queue_.push(std::move(batch_))) throw ExportStopped{};
        batch_ = CellBatch{};
    }

    std::size_t rows() const { return rows_; }

private:
    static constexpr std::size_t kBatchRows = 2000;
    static constexpr std::size_t kBatchBytes = 8 << 20;  // long texts: fewer rows
    const std::vector<ExportColumn>& columns_;
    BatchQueue& queue_;
    CellBatch batch_;
    std::size_t rows_ = 0;
};

}  // namespace

void sendExport(Context& c, const ExportLayout& layout, const ExportQuery& query, const ExportDetail& detail) {
    // Released before the reply goes out: a slow download keeps no turn.
    const ExportTurns::Turn turn(c.svc.exports);
    // An export runs on whichever request thread took it, and each thread
    // keeps its own heap: what the workbook and the batches used is given
    // back to the system, or forty exports leave forty heaps behind.
    struct GiveBack {
        ~GiveBack() {
#ifdef __GLIBC__
            malloc_trim(0);
#endif
        }
    } giveBack;
    std::vector<std::string> headers;
    for (const ExportColumn& col : layout.columns) headers.push_back(col.title);
    std::optional<workbook::Writer> book;
    std::string refused;
    try {
        book.emplace(layout.sheet, headers);
    } catch (const workbook::WorkbookError& e) {
        refused = e.what();  // answered once the rows are read and logged
    }

    // The list is read on a thread of its own while this one writes.
    BatchQueue queue;
    BatchedRows rows(layout.columns, queue);
    {
        std::thread reader([&] {
            try {
                // Lists built on queryPage stream into rows; any other answers its list.
                const ListPage page = query(c.db(), rows, 1, kExportPageSize);
                for (const json& row : page.list) rows.take(row);
                rows.flush();
                queue.finish();
            } catch (const ExportStopped&) {
                queue.finish();
            } catch (...) {
                queue.finish(std::current_exception());
            }
        });
        // Joined on every way out; a writer that stops early stops the reader.
        struct Join {
            BatchQueue& queue;
            std::thread& reader;
            ~Join() {
                queue.stop();
                reader.join();
            }
        } join{queue, reader};
        while (const auto batch = queue.pop())
            if (book) batch->writeTo(*book, layout.columns.size());
    }
    if (const auto error = queue.error()) std::rethrow_exception(error);

    const std::size_t n = rows.rows();
    writeLog(c, layout.module, "导出", layout.target, detail ? detail(n) : "导出 " + std::to_string(n) + " 条");
    if (!book) return serverError(c, refused);
    writeExcel(c, exportFilename(layout.fileBase.empty() ? layout.sheet : layout.fileBase), *book);
}

}  // namespace sd::api
