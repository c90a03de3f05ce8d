#pragma once
// The object bound to the page: it tells the page where the API listens
// (saving the page's downloads is the shell's own, shell_downloads_gtk.cpp).
#include <string>

namespace sd::app {

struct ShellContext;  // owned by the shell; opaque to App

class App {
public:
    explicit App(std::string apiBase) : apiBase_(std::move(apiBase)) {}

    // Start-up hook called by the shell once the window exists.
    void startup(ShellContext* ctx) { ctx_ = ctx; }
    std::string APIBaseURL() const { return apiBase_; }

private:
    ShellContext* ctx_ = nullptr;
    const std::string apiBase_;
};

inline App NewApp(std::string apiBase) { return App(std::move(apiBase)); }

}  // namespace sd::app
