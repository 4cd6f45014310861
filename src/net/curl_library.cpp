#include "net/curl_library.h"

#include <stdexcept>

#include "base/loaded_library.h"

namespace hl::net {

namespace {

// The soname of the libcurl ABI the header belongs to (libcurl4 since 2006).
constexpr const char* kSoname = "libcurl.so.4";

CurlLibrary load(const std::string& who) {
    static const base::LoadedLibrary lib(kSoname, who);
    CurlLibrary c{};
    lib.bind(c.global_init, "curl_global_init");
    lib.bind(c.easy_init, "curl_easy_init");
    lib.bind(c.easy_setopt, "curl_easy_setopt");
    lib.bind(c.easy_perform, "curl_easy_perform");
    lib.bind(c.easy_getinfo, "curl_easy_getinfo");
    lib.bind(c.easy_cleanup, "curl_easy_cleanup");
    lib.bind(c.easy_strerror, "curl_easy_strerror");
    lib.bind(c.url, "curl_url");
    lib.bind(c.url_set, "curl_url_set");
    lib.bind(c.url_get, "curl_url_get");
    lib.bind(c.url_cleanup, "curl_url_cleanup");
    lib.bind(c.free, "curl_free");
    lib.bind(c.slist_append, "curl_slist_append");
    lib.bind(c.slist_free_all, "curl_slist_free_all");
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error(lib.cannot_load() + ": its set-up failed");
    return c;
}

}  // namespace

const CurlLibrary& curl_library(const std::string& who) {
    // A failed load throws out of the initialiser, so the next call tries again.
    static const CurlLibrary c = load(who);
    return c;
}

}  // namespace hl::net
