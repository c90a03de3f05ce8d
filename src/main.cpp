// sproutdesk: the desktop program. Start-up, then the window; closing the
// window, or losing it, stops the API server and then closes the database.
#include "api/product.h"
#include "app/app.h"
#include "app/shell.h"
#include "resources/bundle.h"
#include "startup/startup.h"

int main() {
    sd::startup::Running running = sd::startup::Start(nullptr);
    sd::app::App app = sd::app::NewApp(running.server->BaseURL());

    sd::app::WindowOptions options;
    options.title = std::string("芽园台 Sproutdesk ") + sd::product::kVersion;
    options.content = &sd::resources::frontend();
    options.bound = &app;
    options.displayLost = [&running] { sd::startup::Stop(running); };
    try {
        sd::app::Run(options);
    } catch (const std::exception& e) {
        sd::startup::fatal(std::string("启动窗口失败: ") + e.what());
    }
    sd::startup::Stop(running);
    return 0;
}
