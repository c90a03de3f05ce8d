// sproutdesk: the desktop program. Start-up, then the window; closing the
// window, or losing it, stops the API server and then closes the database.
#include <optional>
#include <string>

#include "api/product.h"
#include "app/app.h"
#include "app/shell.h"
#include "resources/bundle.h"
#include "startup/startup.h"
#include "util/start_trace.h"

int main() {
    sd::util::startStep("main");
    std::optional<sd::startup::Running> running;
    std::optional<sd::app::App> app;

    sd::app::WindowOptions options;
    options.title = std::string("芽园台 Sproutdesk ") + sd::product::kVersion;
    options.content = &sd::resources::frontend();
    // Called by the shell while the page's process starts.
    options.startup = [&]() -> sd::app::App* {
        running.emplace(sd::startup::Start(sd::app::kShowsServedPage ? &sd::resources::frontend() : nullptr, true));
        sd::startup::Running& r = *running;
        app.emplace(sd::app::NewApp(r.baseURL(), [&r](const std::string& token) { return r.sessionLive(token); }));
        return &*app;
    };
    options.displayLost = [&running] {
        if (running) sd::startup::Stop(*running);
    };
    try {
        sd::app::Run(options);
    } catch (const std::exception& e) {
        sd::startup::fatal(std::string("启动窗口失败: ") + e.what());
    }
    if (running) sd::startup::Stop(*running);
    return 0;
}
