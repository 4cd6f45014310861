#include "app/security.h"

namespace hl::app {

std::string content_security_policy(std::string_view media_origin) {
    std::string media = media_origin.empty() ? std::string() : " " + std::string(media_origin);
    return "default-src 'self'; "
           "script-src 'self' 'wasm-unsafe-eval'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' asset: blob: data:" + media + "; "
           "media-src 'self' asset: blob: mediastream:" + media + "; "
           // Reads too: an import fetches its extracted sound from the media
           // server, as bytes on the bridge would block the page for seconds.
           "connect-src 'self' " + std::string(kVendorOrigins) + " blob: data:" + media + "; "
           "font-src 'self' data:; "
           "worker-src 'self' blob:; "
           // The page embeds nothing, posts no forms and keeps its own base URL.
           "object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";
}

const bridge::Acl& window_acl() {
    static const bridge::Acl acl = [] {
        bridge::Acl a;
        // The platform's default core set.
        a.allow("app", {"name", "version", "identifier", "bundle_type", "tauri_version"});
        a.allow("event", {"listen", "unlisten", "emit", "emit_to"});
        a.allow("path", {"resolve_directory", "resolve", "join", "normalize", "basename", "dirname", "extname",
                         "is_absolute"});
        a.allow("resources", {"close"});
        // Events of long calls (update downloads) and of the desktop (a
        // notification clicked, the window's closing held) are read from named channels.
        a.allow("channel", {"fetch"});
        // The page's start-up moments for the cold-start benchmark (written only while tracing).
        a.allow("startup", {"report"});
        a.allow("dialog", {"message", "open", "save"});
        a.allow("fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
                       "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                       "read_text_file_lines_next", "remove", "rename", "seek", "stat", "truncate", "unwatch",
                       "watch", "write", "write_file", "write_text_file"});
        a.allow("opener", {"open_url", "reveal_item_in_dir"});
        a.allow("os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
        a.allow("process", {"exit", "restart"});
        a.allow("sql", {"load", "execute", "select", "close"});
        a.allow("updater", {"check", "download", "install", "download_and_install"});
        return a;
    }();
    return acl;
}

}  // namespace hl::app
