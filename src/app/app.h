#pragma once
// The object bound to the page: it tells the page where the API listens
// (saving the page's downloads is the shell's own, shell_downloads_gtk.cpp).
#include <functional>
#include <string>

namespace sd::app {

struct ShellContext;  // owned by the shell; opaque to App

class App {
public:
    using SessionCheck = std::function<bool(const std::string& token)>;
    App(std::string apiBase, SessionCheck sessionLive)
        : apiBase_(std::move(apiBase)), sessionLive_(std::move(sessionLive)) {}

    // Start-up hook called by the shell once the window exists.
    void startup(ShellContext* ctx) { ctx_ = ctx; }
    std::string APIBaseURL() const { return apiBase_; }
    // Whether the program holds a live session for a token the page kept:
    // sessions end with the program, so the first start of the day learns
    // here, without a request, that the stored one has ended.
    bool SessionLive(const std::string& token) const { return sessionLive_ && sessionLive_(token); }

private:
    ShellContext* ctx_ = nullptr;
    const std::string apiBase_;
    const SessionCheck sessionLive_;
};

inline App NewApp(std::string apiBase, App::SessionCheck sessionLive) {
    return App(std::move(apiBase), std::move(sessionLive));
}

}  // namespace sd::app
