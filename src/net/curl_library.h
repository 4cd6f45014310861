#pragma once
// The libcurl functions the updater's downloads and the alerts' requests use,
// bound when the first of them is made, so the program starts without libcurl.
#include <curl/curl.h>

#include <string>

namespace hl::net {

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
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// Loaded and globally initialised once per process. `who` names the feature
// asking ("The updater"), for the failure: throws std::runtime_error("WHO
// cannot load libcurl.so.4: the loader's reason") when libcurl is missing,
// and the next call tries again.
const CurlLibrary& curl_library(const std::string& who);

}  // namespace hl::net
