// The Linux shell: one GTK window holding a WebKit view. The page comes from
// the embedded bundle over the sproutdesk:// scheme, never from the network;
// the page may ask the program only for the API address, to save and show
// its downloads, and to print itself or save itself as a PDF.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "app/shell.h"
#include "app/shell_gtk.h"
#include "app/shell_paths.h"
#include "util/start_trace.h"

namespace sd::app {

namespace {

constexpr const char* kBridgeName = "sproutdesk";
constexpr const char* kBridgeCall = "App.APIBaseURL";
// {token}: "live" or "ended".
constexpr const char* kSessionCall = "App.SessionState";
// A web process that keeps dying is not restarted for ever.
constexpr int kMaxReloads = 3;
// The window shows when the page's first screen is laid out (the page's
// first call on the bridge), or at the latest this long after it could have
// shown, so a page that never calls still gets its window.
constexpr guint kShowWithinMs = 1000;

std::string joinPath(const char* base, const char* a, const char* b) {
    char* p = g_build_filename(base, a, b, nullptr);
    std::string out(p);
    g_free(p);
    return out;
}

void serveAppFile(WebKitURISchemeRequest* request, gpointer data) {
    const auto* bundle = static_cast<const resources::Bundle*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = appFilePath(uri ? uri : "");
    const resources::File* file = (path && bundle) ? bundle->find(*path) : nullptr;
    if (file && file->path == "index.html") util::startStep("page requested");
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "404 Not Found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bundle lives as long as the program, so the stream may borrow it.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(file->data.data(), static_cast<gssize>(file->data.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->data.size()));
    const std::string type(file->contentType);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A text property of the page's message; "" when it is not one.
std::string messageField(JSCValue* value, const char* name) {
    return value && jsc_value_is_object(value) ? stringProperty(value, name) : std::string();
}

std::string messageCall(JSCValue* value) { return messageField(value, "call"); }

// Mapped before the page can draw, the window shows a flat background for
// most of a second; shown once the page is laid out, it opens on the page.
void showWindow(ShellContext* ctx) {
    if (ctx->showTimer) g_source_remove(ctx->showTimer);
    ctx->showTimer = 0;
    if (!ctx->window || gtk_widget_get_visible(GTK_WIDGET(ctx->window))) return;
    util::startStep("window shown");
    gtk_widget_show_all(GTK_WIDGET(ctx->window));
    gtk_widget_grab_focus(GTK_WIDGET(ctx->view));
}

gboolean onShowTimer(gpointer data) {
    auto* ctx = static_cast<ShellContext*>(data);
    ctx->showTimer = 0;
    showWindow(ctx);
    return G_SOURCE_REMOVE;
}

void replyText(JSCValue* value, WebKitScriptMessageReply* reply, const std::string& text) {
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
}

// The calls that need the program's start-up to have ended.
void answerFromProgram(ShellContext* ctx, const std::string& call, JSCValue* value, WebKitScriptMessageReply* reply) {
    std::string text;
    try {
        if (ctx->bound && call == kBridgeCall) text = ctx->bound->APIBaseURL();
        if (ctx->bound && call == kSessionCall)
            text = ctx->bound->SessionLive(messageField(value, "token")) ? "live" : "ended";
    } catch (...) {
        text.clear();
    }
    if (text.empty()) {
        webkit_script_message_reply_return_error_message(reply, (call + " failed").c_str());
        return;
    }
    replyText(value, reply, text);
}

// The calls held for the start-up's end get their answer.
void answerWaiting(ShellContext* ctx, bool answer) {
    for (auto& [reply, value] : ctx->waitingForStart) {
        if (answer) answerFromProgram(ctx, messageCall(value), value, reply);
        webkit_script_message_reply_unref(reply);
        g_object_unref(value);
    }
    ctx->waitingForStart.clear();
}

// The program's start-up (database, API server) runs on a thread of its own
// from the moment Run begins, beside the display's, the view's and the
// page's own start; the main loop learns of its end through onStarted.
struct Startup {
    std::thread thread;           // started, joined and moved on the main thread only
    App* app = nullptr;           // written by the thread before onStarted is queued
    ShellContext* ctx = nullptr;  // main thread only; null once Run no longer runs the loop
    void join() {
        if (thread.joinable()) thread.join();
    }
};

gboolean onStarted(gpointer data) {
    auto* state = static_cast<std::shared_ptr<Startup>*>(data);
    ShellContext* ctx = (*state)->ctx;
    if (!ctx) return G_SOURCE_REMOVE;
    ctx->bound = (*state)->app;
    ctx->started = true;
    if (ctx->bound) ctx->bound->startup(ctx);
    util::startStep("start-up seen by the window");
    answerWaiting(ctx, true);
    return G_SOURCE_REMOVE;
}

gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* ctx = static_cast<ShellContext*>(data);
    const std::string call = messageCall(value);
    // The page asks for the API address once its first screen is laid out,
    // or when its first request needs it; the session's state it asks
    // before that.
    if (call != kSessionCall) {
        if (call == kBridgeCall) util::startStep("page asks for the API");
        showWindow(ctx);
    }
    const char* page = webkit_web_view_get_uri(ctx->view);
    const bool fromProgram = call == kBridgeCall || call == kSessionCall;
    if (!page || !isAppURI(page)) {
        webkit_script_message_reply_return_error_message(reply, "bridge not available on this page");
    } else if (fromProgram && !ctx->started) {
        ctx->waitingForStart.emplace_back(webkit_script_message_reply_ref(reply), JSC_VALUE(g_object_ref(value)));
    } else if (fromProgram) {
        answerFromProgram(ctx, call, value, reply);
    } else if (answerDownloadCall(call, value, reply)) {
    } else if (answerPrintCall(ctx, call, value, reply)) {
    } else {
        const std::string message = "unknown call: " + call;
        webkit_script_message_reply_return_error_message(reply, message.c_str());
    }
    return TRUE;
}

// The window only ever shows the app. Blob and data addresses are the page's
// own exports: they are saved, not shown. Everything else is refused.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view uri = raw ? raw : "";
    if (uri.starts_with("blob:") || uri.starts_with("data:")) {
        webkit_policy_decision_download(decision);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppURI(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) util::startStep("page committed");
    if (event == WEBKIT_LOAD_FINISHED) util::startStep("page loaded");
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* ctx = static_cast<ShellContext*>(data);
    if (ctx->reloads++ < kMaxReloads) webkit_web_view_load_uri(view, std::string(kAppPage).c_str());
}

void onDestroy(GtkWidget*, gpointer data) {
    auto* ctx = static_cast<ShellContext*>(data);
    if (ctx->showTimer) g_source_remove(ctx->showTimer);
    ctx->showTimer = 0;
    ctx->window = nullptr;
    gtk_main_quit();
}

// SIGTERM and SIGHUP (a session logging out, a service manager) end the
// program as closing the window does. GLib runs this on the main loop, not
// in the signal handler; a second signal finds the window gone already.
gboolean onStopSignal(gpointer data) {
    auto* ctx = static_cast<ShellContext*>(data);
    if (ctx->window) gtk_widget_destroy(GTK_WIDGET(ctx->window));
    return G_SOURCE_CONTINUE;
}

// Ctrl+Q asks the window to close, as its close button does.
gboolean onQuitKey(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer) {
    gtk_window_close(GTK_WINDOW(window));
    return TRUE;
}

void addQuitKey(GtkWidget* window) {
    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(onQuitKey), nullptr, nullptr));
    gtk_window_add_accel_group(GTK_WINDOW(window), keys);
    g_object_unref(keys);
}

WebKitWebContext* newWebContext(const resources::Bundle* bundle) {
    // Explicit directories: otherwise WebKit keeps localStorage under a folder
    // named after the executable.
    const std::string dataDir = joinPath(g_get_user_data_dir(), "Sproutdesk", "webview");
    const std::string cacheDir = joinPath(g_get_user_cache_dir(), "Sproutdesk", "webview");
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", dataDir.c_str(),
                                                                     "base-cache-directory", cacheDir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    // Every file is in memory already; a disk cache would only go stale.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serveAppFile,
                                           const_cast<resources::Bundle*>(bundle), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    connectDownloads(context);
    return context;
}

void applyBackground(GtkWidget* window, WebKitWebView* view, const Rgba& c) {
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a};
    webkit_web_view_set_background_color(view, &rgba);
    // The window shows the same colour before the page has painted.
    char* css = g_strdup_printf("window { background-color: rgba(%u,%u,%u,%.3f); }", c.r, c.g, c.b, c.a);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    g_free(css);
}

// Sized while hidden, the page lays out at the window's size before the
// window shows; showing it then only has to paint.
void sizeHiddenView(GtkWidget* view, int width, int height) {
    gtk_widget_show(view);
    GtkRequisition natural;
    gtk_widget_get_preferred_size(view, nullptr, &natural);
    GtkAllocation allocation{0, 0, width, height};
    gtk_widget_size_allocate(view, &allocation);
}

}  // namespace

const bool kShowsServedPage = false;

void Run(const WindowOptions& options) {
    auto state = std::make_shared<Startup>();
    if (options.startup) {
        // The thread's copy of state is not the last one: Run joins it first.
        state->thread = std::thread([&options, state] {
            state->app = options.startup();
            g_idle_add_full(G_PRIORITY_HIGH, onStarted, new std::shared_ptr<Startup>(state),
                            [](gpointer p) { delete static_cast<std::shared_ptr<Startup>*>(p); });
        });
    }
    // Without a window the start-up still ends first, so that its own
    // failures are the ones reported.
    auto fail = [&](const char* what) {
        state->join();
        throw ShellError(what);
    };
    if (!gtk_init_check(nullptr, nullptr)) fail("无法连接图形显示");
    util::startStep("display open");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeName, nullptr)) {
        g_object_unref(content);
        fail("无法注册页面与程序之间的通道");
    }
    WebKitWebContext* context = newWebContext(options.content);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Only where no GPU can be used: the page is then painted in software
    // instead of composited through GL on the software rasterizer (a cold
    // first frame 3.5-4.5 s later under Xvfb). With a GPU, WebKit's default.
    if (!hasUsableRenderNode())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    ShellContext ctx;
    ctx.window = GTK_WINDOW(window);
    ctx.view = view;
    ctx.started = !options.startup;
    state->ctx = &ctx;
    util::startStep("web view made");

    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeName;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(onBridgeMessage), &ctx);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &ctx);

    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.minWidth;
    hints.min_height = options.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
    applyBackground(window, view, options.background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), &ctx);
    addQuitKey(window);
    // The program's stop steps need its start-up to have ended.
    surviveOutsideDestroy(window, [state, &options] {
        state->join();
        if (options.displayLost) options.displayLost();
    });
    // Installed before the loop runs: a signal meanwhile is served as soon
    // as it does.
    const guint onTerm = g_unix_signal_add(SIGTERM, onStopSignal, &ctx);
    const guint onHup = g_unix_signal_add(SIGHUP, onStopSignal, &ctx);

    sizeHiddenView(GTK_WIDGET(view), options.width, options.height);
    // Loading starts the page's own process (a few hundred ms), which needs
    // the main loop running for its files; the start-up's thread goes on
    // meanwhile.
    webkit_web_view_load_uri(view, std::string(kAppPage).c_str());
    // Made while the page's process still starts, the window then only has
    // to be mapped.
    gtk_widget_realize(window);
    ctx.showTimer = g_timeout_add(kShowWithinMs, onShowTimer, &ctx);

    gtk_main();

    // The window and its view are gone; neither the bridge nor the start-up's
    // end may reach ctx now.
    state->ctx = nullptr;
    state->join();
    answerWaiting(&ctx, false);
    g_source_remove(onTerm);
    g_source_remove(onHup);
    g_signal_handlers_disconnect_by_data(content, &ctx);
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
}

}  // namespace sd::app
