#pragma once
// Compile-time identity of the application.
namespace hl::app {
inline constexpr const char* kProductName = "HoundLog";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kIdentifier = "com.houndlog.desktop";
inline constexpr const char* kDescription = "Dog separation anxiety monitor";
}  // namespace hl::app
