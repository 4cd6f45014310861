/*
 * Decides what one HTTP request gets. handle_request reads the key once and passes it to
 * route_request, which matches path and method, then requires the key, then applies the route's
 * own checks. The outcome is a finished response or the word that the connection becomes a stream
 * or a websocket. Responses start from base() and end with prepare_payload(), which sets the
 * length from the body, so the body has to be filled before that call.
 */
#include "monitor_server/routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "base/http_text.h"
#include "monitor_server/pairing_key.h"
#include "monitor_server/state.h"

namespace hl::monitor_server {

namespace {

struct RouteEntry {
    std::string_view path;
    http::verb method;
    Route route;
};

// Each path stands here once. match_route stops at the first entry with the path, so a second
// entry for another method would never be reached and that method would get a 405.
constexpr RouteEntry kRoutes[] = {
    {"/", http::verb::get, Route::Page},
    {"/houndlog-logo.png", http::verb::get, Route::Logo},
    {"/stream", http::verb::get, Route::Stream},
    {"/ws", http::verb::get, Route::Socket},
    {"/api/status", http::verb::get, Route::Status},
    {"/api/start", http::verb::post, Route::Start},
    {"/api/stop", http::verb::post, Route::Stop},
};

// Without a '?' find gives npos and substr keeps the whole target; "/ws?key=ab" becomes "/ws".
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

HttpResponse base(const HttpRequest& req, http::status status) {
    HttpResponse res{status, req.version()};
    res.keep_alive(req.keep_alive());
    return res;
}

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts are needed because tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

}  // namespace

RouteMatch match_route(http::verb method, std::string_view target) {
    const std::string_view path = path_of(target);
    for (const auto& entry : kRoutes) {
        if (entry.path != path) continue;
        // A POST to /stream ends here, with "GET" for the Allow header.
        if (entry.method != method) return {RouteMatch::Outcome::MethodNotAllowed, entry.route, http::to_string(entry.method)};
        return {RouteMatch::Outcome::Found, entry.route, {}};
    }
    return {};
}

bool query_carries_key(const HttpRequest& req, std::string_view key) {
    return base::same_secret(base::query_param(req.target(), "key"), key);
}

bool carries_key(const HttpRequest& req, std::string_view key) {
    // Either place is enough: a stale key in the query does not spoil a valid cookie.
    return query_carries_key(req, key) || net::cookie_carries(req, kPairingCookie, key);
}

bool origin_allowed(const HttpRequest& req) {
    auto origin = req.find(http::field::origin);
    if (origin == req.end()) return true;
    std::string_view value = origin->value();
    constexpr std::string_view scheme = "http://";
    if (value.size() <= scheme.size() || !iequals(value.substr(0, scheme.size()), scheme)) return false;
    std::string_view host = req[http::field::host];
    return !host.empty() && iequals(value.substr(scheme.size()), host);
}

bool post_from_own_page(const HttpRequest& req) {
    auto site = req.find("Sec-Fetch-Site");
    // A page on another port of the same host counts as "same-site", not "same-origin", and is
    // refused here. Browsers that do not send the header are judged by Origin alone.
    if (site != req.end() && !iequals(site->value(), "same-origin")) return false;
    return origin_allowed(req);
}

HttpResponse empty_response(const HttpRequest& req, http::status status) {
    auto res = base(req, status);
    res.prepare_payload();
    return res;
}

HttpResponse method_not_allowed(const HttpRequest& req, std::string_view allowed) {
    auto res = base(req, http::status::method_not_allowed);
    res.set(http::field::allow, allowed);
    res.prepare_payload();
    return res;
}

HttpResponse unauthorized(const HttpRequest& req) {
    auto res = base(req, http::status::unauthorized);
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::string(kUnauthorizedPage);
    res.prepare_payload();
    return res;
}

HttpResponse forbidden(const HttpRequest& req) {
    auto res = base(req, http::status::forbidden);
    // Closed here because handle_request leaves a keyed 403 open.
    res.keep_alive(false);
    res.prepare_payload();
    return res;
}

HttpResponse logo_response(const HttpRequest& req, std::string_view png) {
    if (png.empty()) return empty_response(req, http::status::not_found);
    auto res = base(req, http::status::ok);
    res.set(http::field::content_type, "image/png");
    // The logo needs no key, so shared caches may hold it for a day, unlike the page, which is
    // marked no-store.
    res.set(http::field::cache_control, "public, max-age=86400");
    res.body() = std::string(png);
    res.prepare_payload();
    return res;
}

HttpResponse page_response(const HttpRequest& req, const std::string& page, std::string_view csp) {
    auto res = base(req, http::status::ok);
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", csp);
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = page;
    res.prepare_payload();
    return res;
}

HttpResponse pairing_redirect(const HttpRequest& req, std::string_view key) {
    // A 303 makes the browser fetch "/" with GET and no query. That request carries the cookie
    // instead, so it gets the page and not another redirect.
    auto res = base(req, http::status::see_other);
    res.set(http::field::location, "/");
    res.set(http::field::cache_control, "no-store");
    res.set("Referrer-Policy", "no-referrer");
    // A year, so a paired phone stays paired; the page's own requests carry it.
    res.set(http::field::set_cookie, std::string(kPairingCookie) + "=" + std::string(key) +
                                         "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict");
    res.prepare_payload();
    return res;
}

HttpResponse status_response(const HttpRequest& req, bool active, const std::string& pet_name) {
    nlohmann::ordered_json body;
    body["active"] = active;
    body["petName"] = pet_name;
    auto res = base(req, http::status::ok);
    res.set(http::field::content_type, "application/json");
    // Compact output. The replace handler turns invalid UTF-8 in the pet name into U+FFFD, where
    // the default handler would throw.
    res.body() = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    res.prepare_payload();
    return res;
}

HttpResponse ok_response(const HttpRequest& req) {
    auto res = base(req, http::status::ok);
    res.set(http::field::content_type, "application/json");
    res.body() = R"({"ok":true})";
    res.prepare_payload();
    return res;
}

namespace {

Handling route_request(const HttpRequest& req, MonitorState& state, const std::string& key, bool keyed) {
    auto respond = [](HttpResponse res) { return Handling{Handling::Next::Respond, std::move(res)}; };
    const RouteMatch match = match_route(req.method(), req.target());
    if (match.outcome == RouteMatch::Outcome::NotFound) return respond(empty_response(req, http::status::not_found));
    if (match.outcome == RouteMatch::Outcome::MethodNotAllowed) return respond(method_not_allowed(req, match.allowed));
    // Before the key check, so the logo is served to unpaired browsers too.
    if (match.route == Route::Logo) return respond(logo_response(req, state.logo));
    if (!keyed) return respond(unauthorized(req));

    switch (match.route) {
        case Route::Page:
            // Redirects even when the cookie is already valid, so a key in the address never stays
            // there beside a rendered page.
            if (query_carries_key(req, key)) return respond(pairing_redirect(req, key));
            return respond(page_response(req, state.page, state.page_csp));
        case Route::Status:
            return respond(status_response(req, state.session_active.get(), state.pet_name));
        case Route::Start:
            if (!post_from_own_page(req)) return respond(forbidden(req));
            // Sets a flag and answers at once; the ok says that the request was noted, not that a
            // session has started.
            state.remote_start_requested.set(true);
            return respond(ok_response(req));
        case Route::Stop:
            if (!post_from_own_page(req)) return respond(forbidden(req));
            state.remote_stop_requested.set(true);
            return respond(ok_response(req));
        case Route::Stream:
            return {Handling::Next::Stream, {}};
        case Route::Socket:
            // Browsers let any page open a websocket to any host, so the Origin check has to be
            // made on this side.
            if (!origin_allowed(req)) return respond(forbidden(req));
            return {Handling::Next::Socket, {}};
        case Route::Logo:
            break;
    }
    // Logo was answered above the switch; this return gives the function a result on that path as
    // well.
    return respond(empty_response(req, http::status::not_found));
}

}  // namespace

Handling handle_request(const HttpRequest& req, MonitorState& state) {
    // One copy serves the whole request. If unpair changes the key meanwhile, the check and the
    // cookie set by the redirect still use the same key.
    const std::string key = state.pairing_key.get();
    const bool keyed = carries_key(req, key);
    Handling handling = route_request(req, state, key, keyed);
    handling.keyed = keyed;
    if (handling.next == Handling::Next::Respond) {
        const auto status = handling.response.result();
        // Feeds are left out because their connection is handed over. An unpaired request for the
        // logo gets its image and is then closed as well.
        if (!keyed || status == http::status::not_found || status == http::status::method_not_allowed)
            handling.response.keep_alive(false);
    }
    return handling;
}

}  // namespace hl::monitor_server
