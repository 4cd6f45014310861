#pragma once
// The monitor server's routes and its small fixed answers. Route matching
// comes before the pairing check, so a wrong path or method is told apart from
// a missing key; only the logo is served without the key.
#include <string>
#include <string_view>

#include "net/http.h"

namespace hl::monitor_server {

namespace http = net::http;
using net::HttpRequest;
using net::HttpResponse;

enum class Route { Page, Logo, Stream, Socket, Status, Start, Stop };

struct RouteMatch {
    enum class Outcome { Found, NotFound, MethodNotAllowed } outcome = Outcome::NotFound;
    Route route = Route::Page;
    std::string_view allowed;  // the path's method, for the Allow header of a 405
};

// Matches the path of `target` (the query is ignored) exactly.
RouteMatch match_route(http::verb method, std::string_view target);

// The request carries the pairing key in its `key` query parameter or in the
// pairing cookie. Compared in constant time.
bool carries_key(const HttpRequest& req, std::string_view key);
bool query_carries_key(const HttpRequest& req, std::string_view key);

// A websocket upgrade from a page of another site is refused. No Origin (a
// native client) is accepted; otherwise it must be this server's own origin.
bool origin_allowed(const HttpRequest& req);

// A POST that acts (start, stop) comes from the phone page itself: the
// browser's Sec-Fetch-Site, when it sends one, says "same-origin", and the
// Origin rule above holds. The pairing cookie goes with requests from any
// page on this machine's address, whatever its port, so the cookie alone does
// not show who asked.
bool post_from_own_page(const HttpRequest& req);

HttpResponse empty_response(const HttpRequest& req, http::status status);
HttpResponse method_not_allowed(const HttpRequest& req, std::string_view allowed);
HttpResponse unauthorized(const HttpRequest& req);
HttpResponse forbidden(const HttpRequest& req);
HttpResponse logo_response(const HttpRequest& req, std::string_view png);
HttpResponse page_response(const HttpRequest& req, const std::string& page, std::string_view csp);
// The QR code's URL pairs the browser: the cookie is set and the browser is
// sent on to "/", so the key leaves the address bar, the history and what
// the page could pass on.
HttpResponse pairing_redirect(const HttpRequest& req, std::string_view key);
HttpResponse status_response(const HttpRequest& req, bool active, const std::string& pet_name);
HttpResponse ok_response(const HttpRequest& req);

struct MonitorState;

// What one request gets: an answer, or its connection handed to a feed.
struct Handling {
    enum class Next { Respond, Stream, Socket } next = Next::Respond;
    HttpResponse response;  // when Respond
    bool keyed = false;     // the request carried the pairing key
};

// Routes a request, checks the pairing key and answers it, acting on the
// state where the route says so (the remote start and stop requests). An
// answer to a request without the key, and every 404 and 405, closes its
// connection: only a paired phone keeps one open.
Handling handle_request(const HttpRequest& req, MonitorState& state);

inline constexpr std::string_view kUnauthorizedPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>HoundLog</title></head>"
    "<body>Scan the QR code in the HoundLog desktop app to open this monitor.</body></html>\n";

}  // namespace hl::monitor_server
