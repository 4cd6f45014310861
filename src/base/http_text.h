#pragma once
// Reading what an HTTP request carries: percent-decoding, query parameters,
// cookies, and the constant-time comparison of secrets taken from them.
// Shared by every server of the application (media, serve mode, monitor).
#include <string>
#include <string_view>

namespace hl::base {

// Percent-decoding of a URL path or query component ("+" stays "+").
std::string url_decode(std::string_view s);

// The value of `key` in the query part of a request target, decoded; "" when absent.
std::string query_param(std::string_view target, std::string_view key);

// The value of cookie `name` in one Cookie header ("a=1; name=v"), with
// surrounding blanks and one pair of double quotes removed; "" when absent.
std::string cookie_value(std::string_view header, std::string_view name);

// Constant-time comparison for tokens; an empty secret never matches.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace hl::base
