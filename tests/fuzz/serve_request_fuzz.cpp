// Serve mode's request handling: any bytes sent to the loopback origin,
// through the token checks, the bridge, local media (a fixture file, Range
// headers) and the embedded UI files.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bridge/dispatcher.h"
#include "platform/serve_mode.h"

namespace http = boost::beast::http;
namespace fs = std::filesystem;
using namespace hl;

namespace {

struct Site {
    bridge::CommandTable commands;
    bridge::PluginRegistry plugins;
    bridge::Acl acl;
    bridge::Dispatcher dispatcher{commands, plugins, acl,
                                  bridge::Executors{[](bridge::Task t) { t(); }, [](bridge::Task t) { t(); }}};
    platform::ServeSite site;

    Site() {
        // A fixed folder, so every run sees the same files: D and the temp dir.
        fs::path root = fs::temp_directory_path() / "houndlog-serve-fuzz";
        fs::create_directories(root / "clips" / "1");
        std::ofstream(root / "clips" / "1" / "clip_100ms.mp4") << std::string(4096, 'm');
        commands.bind("get_clips_dir", [root](const bridge::Args&) { return bridge::Outcome::value((root / "clips").string()); });
        commands.bind("read_clip", [](const bridge::Args& a) { return bridge::Outcome::value(a.text("path").size()); });
        site.token = "fuzz-token";
        site.csp = "default-src 'self'";
        site.scope = platform::MediaScope{root, root};
        site.dispatcher = &dispatcher;
        site.run_on_main = [](std::function<void()> task) { task(); };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Site s;
    http::request_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(data, size), ec);
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    if (ec || !parser.is_done()) return 0;
    platform::handle_serve_request(s.site, parser.release(), [](platform::HttpResponse res) {
        res.prepare_payload();
        http::response_serializer<http::string_body> sr(res);
        (void)sr;
    });
    return 0;
}
