#pragma once
// The libcurl functions the downloads use, bound when the first one is made.
#include <curl/curl.h>

namespace hl::updater {

struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_free) free;
};

// Loaded and globally initialised once per process; throws
// std::runtime_error with the loader's reason when libcurl is missing.
const CurlLibrary& curl_library();

}  // namespace hl::updater
