/*
 * Builds replies marked as not to be stored, and searches a request's cookies for a secret.
 */
#include "net/http.h"

#include "base/http_text.h"

namespace hl::net {

HttpResponse make_response(const http::request_header<>& req, http::status status, std::string body, std::string_view content_type) {
    // No length is set here; that is left to prepare_payload() before sending.
    HttpResponse res{status, req.version()};
    res.set(http::field::server, "HoundLog");
    res.set(http::field::content_type, content_type);
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(body);
    return res;
}

bool cookie_carries(const http::request_header<>& req, std::string_view name, std::string_view secret) {
    // Beast keeps fields of one name together, so the first other name ends the search.
    for (auto it = req.find(http::field::cookie); it != req.end() && it->name() == http::field::cookie; ++it)
        if (base::same_secret(base::cookie_value(it->value(), name), secret)) return true;
    return false;
}

}  // namespace hl::net
