#pragma once
// Product constants shown by the about reply, the window title and the page.
namespace sd::product {

#ifndef SPROUTDESK_VERSION
#define SPROUTDESK_VERSION "V1.0.15"
#endif

inline constexpr const char* kName = "芽园台 Sproutdesk";
inline constexpr const char* kCode = "sproutdesk";
inline constexpr const char* kVersion = SPROUTDESK_VERSION;
inline constexpr const char* kDeveloper = "芽园台研发团队";
inline constexpr const char* kPhone = "400-000-0000";
inline constexpr const char* kTechStack = "C++20 · SQLite · Vue 3 · Element Plus · WebKitGTK";
inline constexpr const char* kCopyright = "© 2026 芽园台研发团队 版权所有";

}  // namespace sd::product
