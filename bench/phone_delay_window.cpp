// What the phone's viewer waits for, in the real desktop window (run under
// xvfb-run): a filmed live session with WebKit's mock camera and a microphone
// that plays known barks (bench/bark_microphone.mjs, looped through the
// page's own audio graph, since WebKit's mock microphone only beeps), and a
// phone (bench/phone_viewer.mjs, the phone page in Chromium) watching it for
// the given time: how late each detection reaches it after its chunk ended,
// how old each picture is when it arrives, how far behind it plays the sound.
// The monitor server runs on a port of its own, not 7743.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" build/bench/phone_delay_window [seconds=600]
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "page_driver.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Before the page's own scripts: every request for the microphone gets a
// track of one looping player of the barks; the camera stays WebKit's mock.
std::string bark_microphone_script(const std::string& wav) {
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(wav.data()), wav.size());
    std::string script = "const barksWav = \"" + std::string(base64) + "\";\n";
    g_free(base64);
    script += R"JS(
(() => {
  // On the prototype: the navigator's MediaDevices object at document start is not always the one the page gets later.
  const open = MediaDevices.prototype.getUserMedia;
  let barks = null;
  const barkTrack = async () => {
    if (!barks) {
      const context = new AudioContext();
      const bytes = Uint8Array.from(atob(barksWav), (c) => c.charCodeAt(0));
      const source = context.createBufferSource();
      source.buffer = await context.decodeAudioData(bytes.buffer);
      source.loop = true;
      const out = context.createMediaStreamDestination();
      source.connect(out);
      source.start();
      barks = out.stream.getAudioTracks()[0];
      window.__barkPlayer = context;
    }
    return barks.clone();
  };
  MediaDevices.prototype.getUserMedia = async function (constraints = {}) {
    const stream = constraints.video ? await open.call(this, { video: constraints.video }) : new MediaStream();
    if (constraints.audio) stream.addTrack(await barkTrack());
    return stream;
  };
})();
)JS";
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    char tmpl[] = "/tmp/houndlog-phone-delay-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    setenv("HOUNDLOG_DATA_DIR", root.c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    const std::string bench_dir = HOUNDLOG_BENCH_DIR;
    std::string wav_path = hl::test::command_output("node " + bench_dir + "/bark_microphone.mjs " + root.string());
    while (!wav_path.empty() && wav_path.back() == '\n') wav_path.pop_back();
    const std::string wav = read_bytes(wav_path);
    if (wav.size() < 1000) {
        std::cerr << "no barks to play (" << wav_path << ")\n";
        return 1;
    }

    WebKitWebView* view = hl::test::open_app_window().view();
    const std::string script_text = bark_microphone_script(wav);
    WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    webkit_web_view_reload(view);
    hl::test::spin(500);
    if (!hl::test::wait_until(view, "typeof barksWav === 'string' && document.body && document.body.innerText.includes('Welcome to HoundLog')", 60000)) {
        std::cerr << "the onboarding page did not show with the barking microphone in it\n";
        return 1;
    }
    // Started before onboarding names the dog, so the gate's start finds it running and 7743 stays free.
    const int port = hl::test::free_loopback_port();
    std::cout << "monitor server on " << port << ": "
              << hl::test::eval_js(view, "return await window.webkit.messageHandlers.houndlog.postMessage(JSON.stringify({cmd: 'start_monitor_server', args: {petName: 'Rex', port: " +
                                             std::to_string(port) + "}}));")
              << std::endl;
    if (!hl::test::onboard(view, "Rex")) {
        std::cerr << "onboarding did not reach the Monitor screen\n";
        return 1;
    }
    std::string key;
    std::ifstream(root / "monitor_pairing_key") >> key;
    hl::test::eval_js(view, R"JS(
        [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Start Rex's Report Card")).click();
        return true;)JS");
    if (!hl::test::wait_until(view, "document.querySelector('[role=timer]') && document.body.innerText.includes('REC')", 120000)) {
        std::cerr << "the session did not start recording\n";
        return 1;
    }

    hl::test::spin(3000);
    std::cout << "barking microphone: "
              << hl::test::eval_js(view, "const c = window.__barkPlayer; return c ? c.state + ' at ' + c.currentTime.toFixed(1) + ' s' : 'never opened';")
              << std::endl;
    // The phone runs beside the window; the window's loop keeps turning meanwhile.
    const std::string phone_url = "http://127.0.0.1:" + std::to_string(port) + "/?key=" + key;
    std::atomic<bool> done{false};
    std::string report;
    std::thread phone([&] {
        report = hl::test::command_output("node " + bench_dir + "/phone_viewer.mjs '" + phone_url + "' " + std::to_string(seconds) +
                                          " 'the window' 2>&1");
        done = true;
    });
    while (!done) hl::test::spin(200);
    phone.join();
    std::cout << report << std::flush;
    const std::string detections = hl::test::eval_js(view, "return document.querySelectorAll('[aria-label=\"Detections\"] li').length;");
    std::cout << "the desktop's log lists " << detections << " detections" << std::endl;
    std::_Exit(report.find("nothing measured") == std::string::npos && report.find("phone live") != std::string::npos ? 0 : 1);
}
