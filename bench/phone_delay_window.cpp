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
#include "process_figures.h"
#include "watched_session.h"

namespace fs = std::filesystem;

namespace {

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
    const std::string wav = hl::test::read_text(wav_path);
    if (wav.size() < 1000) {
        std::cerr << "no barks to play (" << wav_path << ")\n";
        return 1;
    }

    WebKitWebView* view = hl::test::open_app_window().view();
    if (!hl::test::reload_with_script(view, bark_microphone_script(wav),
                                      "typeof barksWav === 'string' && document.body && document.body.innerText.includes('Welcome to HoundLog')")) {
        std::cerr << "the onboarding page did not show with the barking microphone in it\n";
        return 1;
    }
    const auto session = hl::test::start_watched_session(view, root);
    if (!session) return 1;
    std::cout << "monitor server on " << session->port << ": " << session->monitor_answer << std::endl;

    hl::test::spin(3000);
    std::cout << "barking microphone: "
              << hl::test::eval_js(view, "const c = window.__barkPlayer; return c ? c.state + ' at ' + c.currentTime.toFixed(1) + ' s' : 'never opened';")
              << std::endl;
    // The phone runs beside the window; the window's loop keeps turning meanwhile.
    const std::string phone_url = "http://127.0.0.1:" + std::to_string(session->port) + "/?key=" + session->key;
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
