// The page's printouts through the web view's own print operation: the
// system print dialog, or a PDF written into the download folder with no
// dialog (GTK's "Print to File" printer with an output address).
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>

#include "app/shell_gtk.h"
#include "app/shell_paths.h"

namespace sd::app {

namespace {

constexpr const char* kPrintCall = "App.Print";
constexpr const char* kPdfCall = "App.SavePdf";
constexpr const char* kFilePrinter = "Print to File";
constexpr double kMarginMm = 10;

bool boolProperty(JSCValue* value, const char* name) {
    JSCValue* field = jsc_value_object_get_property(value, name);
    const bool yes = field && jsc_value_is_boolean(field) && jsc_value_to_boolean(field);
    if (field) g_object_unref(field);
    return yes;
}

// A4 in the orientation the page asks for, with the margins of its @page
// rule: the print operation lays out on this, whatever the page's CSS says.
GtkPageSetup* a4(bool landscape) {
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* paper = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(setup, landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, kMarginMm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, kMarginMm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, kMarginMm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, kMarginMm, GTK_UNIT_MM);
    return setup;
}

WebKitPrintOperation* newOperation(WebKitWebView* view, bool landscape) {
    WebKitPrintOperation* op = webkit_print_operation_new(view);
    GtkPageSetup* setup = a4(landscape);
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(setup);
    return op;
}

void onOperationDone(WebKitPrintOperation* op, gpointer) { g_object_unref(op); }

struct DialogRequest {
    ShellContext* ctx;
    bool landscape;
};

// Run from the main loop, not inside the page's message: the dialog runs
// its own loop until it is closed, and the page has had its answer.
gboolean runPrintDialog(gpointer data) {
    auto* request = static_cast<DialogRequest*>(data);
    if (request->ctx->window && request->ctx->view) {
        WebKitPrintOperation* op = newOperation(request->ctx->view, request->landscape);
        g_signal_connect(op, "finished", G_CALLBACK(onOperationDone), nullptr);
        if (webkit_print_operation_run_dialog(op, request->ctx->window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
            g_object_unref(op);  // cancelled: no job, no "finished"
    }
    delete request;
    return G_SOURCE_REMOVE;
}

void printWithDialog(ShellContext* ctx, JSCValue* value, WebKitScriptMessageReply* reply) {
    g_idle_add(runPrintDialog, new DialogRequest{.ctx = ctx, .landscape = boolProperty(value, "landscape")});
    JSCValue* result = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
}

// One PDF being written: answered when the print job ends.
struct PdfJob {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    SavedFile file;
    std::string error;
};

void removeFile(const std::string& path) { g_unlink(path.c_str()); }

void onPdfFailed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* job = static_cast<PdfJob*>(data);
    job->error = error && error->message ? error->message : "打印失败";
}

void onPdfFinished(WebKitPrintOperation* op, gpointer data) {
    auto* job = static_cast<PdfJob*>(data);
    GStatBuf st;
    if (job->error.empty() && (g_stat(job->file.path.c_str(), &st) != 0 || st.st_size == 0))
        job->error = "没有写出 PDF 文件";
    if (!job->error.empty()) {
        removeFile(job->file.path);
        webkit_script_message_reply_return_error_message(job->reply, job->error.c_str());
    } else {
        JSCValue* result = jsc_value_new_object(job->js, nullptr, nullptr);
        setStringProperty(result, "name", job->file.name);
        setStringProperty(result, "folder", job->file.folder);
        setStringProperty(result, "path", job->file.path);
        webkit_script_message_reply_return_value(job->reply, result);
        g_object_unref(result);
    }
    webkit_script_message_reply_unref(job->reply);
    g_object_unref(job->js);
    delete job;
    g_object_unref(op);
}

// {call, name, landscape} → {name, folder, path} once the PDF is written.
void savePdf(ShellContext* ctx, JSCValue* value, WebKitScriptMessageReply* reply) {
    const std::string folder = downloadDir();
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::string name = safeFileName(stringProperty(value, "name"));
    if (!name.ends_with(".pdf")) name += ".pdf";
    // Reserved first, so that no file already there is ever replaced.
    const std::string path = reserveFile(folder, name);
    if (path.empty()) {
        webkit_script_message_reply_return_error_message(reply, "无法在下载文件夹中创建文件");
        return;
    }
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    char* base = g_path_get_basename(path.c_str());
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, kFilePrinter);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);

    auto* job = new PdfJob{.reply = webkit_script_message_reply_ref(reply),
                           .js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                           .file = SavedFile{.path = path, .name = base, .folder = folder},
                           .error = ""};
    g_free(base);
    g_free(uri);
    WebKitPrintOperation* op = newOperation(ctx->view, boolProperty(value, "landscape"));
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    g_signal_connect(op, "failed", G_CALLBACK(onPdfFailed), job);
    g_signal_connect(op, "finished", G_CALLBACK(onPdfFinished), job);
    webkit_print_operation_print(op);
}

}  // namespace

bool answerPrintCall(ShellContext* ctx, const std::string& call, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (call == kPrintCall) {
        printWithDialog(ctx, value, reply);
    } else if (call == kPdfCall) {
        savePdf(ctx, value, reply);
    } else {
        return false;
    }
    return true;
}

}  // namespace sd::app
