// The phone monitor from the real desktop window under Xvfb, with WebKit's
// mock camera and microphone: nothing listens on 7743 before the dog has a
// name; onboarding starts the monitor server there, which answers the phone
// page with the pairing key and 401 without it; a session started in the
// window publishes JPEG frames to the MJPEG stream while its WebM recording
// runs; the phone's finish request ends the session.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_driver.h"
#include "phone_client.h"

namespace {

// Runs one long scenario in main, where each step builds on the state the steps before it left in
// the window and the server. The window is driven by scripts evaluated in its page, and the phone
// is played by plain HTTP requests to the port. The helpers before main take the replies apart:
// status code, MJPEG parts and picture sizes. The window's loop has to turn for the page to make
// progress, so waiting is done by spinning that loop and not by sleeping.
constexpr int kPort = 7743;
using hl::test::check;
using hl::test::wait_until;

// An empty reply is what main takes to mean that nothing answered on the port. header_lines goes
// in as raw text, so each line in it must bring its own "\r\n".
std::string http(const std::string& method, const std::string& target, int read_ms = 3000,
                 const std::string& header_lines = "") {
    return hl::test::loopback_http(kPort, method, target, read_ms, header_lines);
}

// "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 401 ..." the code is at positions 9 to 11.
// An empty, short or foreign reply gives 0, which equals no status checked here.
int status_of(const std::string& reply) {
    return reply.size() > 12 && reply.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(reply.substr(9, 3)) : 0;
}

// The sizes stay 0 when no frame header is found, and main counts such a picture as a failure.
struct Jpeg {
    int width = 0, height = 0;
    bool whole = false;  // start- and end-of-image markers
};

// Checks the markers at both ends, then walks the segments until one holds the picture's size. No
// pixels are decoded.
Jpeg read_jpeg(const std::string& b) {
    Jpeg j;
    auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    j.whole = b.size() > 4 && u(0) == 0xff && u(1) == 0xd8 && u(b.size() - 2) == 0xff && u(b.size() - 1) == 0xd9;
    // Starts behind the two bytes of the start marker. The bound keeps every read, up to i + 8,
    // inside the string, so a damaged length ends the loop and not in a read past the end.
    for (size_t i = 2; j.whole && i + 9 < b.size();) {
        unsigned marker = u(i + 1);
        size_t length = (u(i + 2) << 8) | u(i + 3);
        // These three markers open a frame header. Height comes before width, each with its high
        // byte first: 0x01 0xE0 is 480 and 0x02 0x80 is 640.
        if (marker >= 0xc0 && marker <= 0xc2) {
            j.height = (u(i + 5) << 8) | u(i + 6);
            j.width = (u(i + 7) << 8) | u(i + 8);
            break;
        }
        // The length counts its own two bytes but not the two of the marker. A segment at 2 with
        // length 16 is therefore followed by one at 20.
        i += 2 + length;
    }
    return j;
}

// The JPEG parts of an MJPEG body.
std::vector<std::string> parts_of(const std::string& reply) {
    std::vector<std::string> parts;
    const std::string head = "--houndlogframe\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    size_t at = 0;
    for (;;) {
        size_t h = reply.find(head, at);
        if (h == std::string::npos) break;
        size_t end = reply.find("\r\n\r\n", h);
        if (end == std::string::npos) break;
        size_t length = std::stoul(reply.substr(h + head.size(), end - h - head.size()));
        // Reading stops at a deadline, so the last picture may be cut off; it is dropped and not
        // reported as a broken JPEG.
        if (end + 4 + length > reply.size()) break;
        parts.push_back(reply.substr(end + 4, length));
        // Jumps over the picture's bytes, so they are never searched for a boundary.
        at = end + 4 + length;
    }
    return parts;
}

// A request made on another thread while the window's loop runs, so the page keeps publishing.
std::string http_while_spinning(const std::string& method, const std::string& target, int read_ms) {
    std::string reply;
    std::atomic<bool> done{false};
    // The thread writes the reply before it sets done, and the join comes before the return, so
    // the locals it holds by reference outlive it.
    std::thread client([&] {
        reply = http(method, target, read_ms);
        done = true;
    });
    while (!done) hl::test::spin(20);
    client.join();
    return reply;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/houndlog-monitor-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    const std::filesystem::path data = root / "data";
    // Both variables must be set before the window opens, so that the app starts with the
    // temporary directory and the mock camera.
    setenv("HOUNDLOG_DATA_DIR", data.c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    // Another program on the port would answer in place of the app and make the later checks
    // meaningless.
    if (!http("GET", "/", 300).empty()) {
        std::cerr << "port 7743 is taken by another process; this check needs it\n";
        return 1;
    }
    auto& main = hl::test::open_app_window().main;

    check(wait_until(main.view, "document.body && document.body.innerText.includes('Welcome to HoundLog')", 30000),
          "onboarding shows on a first run");
    // Gives a server that wrongly started early a second to show itself before the port is tried.
    hl::test::spin(1000);
    check(http("GET", "/", 300).empty(), "nothing listens on 7743 before the dog has a name");

    check(hl::test::onboard(main.view, "Rex"), "onboarding names the dog and opens the Monitor screen");
    std::string refused;
    // Tries up to 50 times, with 100 ms of the window's loop before each, and stops at the first
    // reply of any kind.
    for (int i = 0; i < 50 && refused.empty(); ++i) {
        hl::test::spin(100);
        refused = http("GET", "/", 1000);
    }
    check(status_of(refused) == 401, "after onboarding 7743 answers 401 without the key (" + refused.substr(0, 12) + ")");

    std::string key;
    // Read only after the server has answered, when its key file has been written.
    std::ifstream(data / "monitor_pairing_key") >> key;
    std::string pairing = http("GET", "/?key=" + key);
    check(key.size() == 32 && status_of(pairing) == 303 && pairing.find("houndlog_monitor_key=" + key + ";") != std::string::npos,
          "the pairing key pairs with a cookie and sends the phone on to / (" + pairing.substr(0, 12) + ")");
    std::string page = http("GET", "/", 3000, "Cookie: houndlog_monitor_key=" + key + "\r\n");
    check(status_of(page) == 200 && page.find("Rex's monitor") != std::string::npos,
          "with the pairing cookie 7743 answers the phone page with the dog's name");
    bool url_line = wait_until(main.view, "document.querySelector('[data-testid=monitor-url]')", 10000);
    std::string shown = hl::test::eval_js(main.view, "return document.querySelector('[data-testid=monitor-url]').textContent;");
    check(url_line && shown.find(":7743/?key=" + key + "\"") != std::string::npos, "the Monitor screen shows the URL with the key (" + shown + ")");

    // A session in the window: the mock camera's pictures reach the stream while the recording runs.
    hl::test::eval_js(main.view, R"JS(
        [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Start Rex's Report Card")).click();
        return true;)JS");
    bool running = wait_until(main.view, "document.querySelector('[role=timer]') && document.body.innerText.includes('REC')", 60000);
    check(running, "the session runs with the camera recording");
    check(http("GET", "/api/status?key=" + key).find(R"({"active":true,"petName":"Rex"})") != std::string::npos,
          "the status tells phones a session runs");
    hl::test::spin(1500);
    std::vector<std::string> parts = parts_of(http_while_spinning("GET", "/stream?key=" + key, 2000));
    // Starts as false when no part arrived, so an empty stream can't pass; after that a single bad
    // picture is enough to fail.
    bool jpegs = !parts.empty();
    int width = 0, height = 0;
    for (const auto& p : parts) {
        Jpeg j = read_jpeg(p);
        jpegs = jpegs && j.whole && j.width > 0 && j.width <= 640;
        width = j.width, height = j.height;
    }
    std::cout << "     " << parts.size() << " parts in 2 s, " << width << " x " << height << std::endl;
    // Five a second for two seconds would be about ten parts; asking for six leaves room for a
    // slow machine.
    check(parts.size() >= 6 && jpegs, "the stream carries JPEG pictures at most 640 wide, about five a second");
    // Taken while the session still runs, for use in the message below.
    std::string figures = hl::test::eval_js(main.view, "return document.querySelector('[role=timer]').textContent;");

    // The phone's finish request ends the session at the desktop's next poll.
    check(status_of(http("POST", "/api/stop?key=" + key)) == 200, "the phone asks to finish");
    bool idle = wait_until(main.view, "[...document.querySelectorAll('button')].some((b) => b.textContent.includes(\"Start Rex's Report Card\"))", 20000);
    check(idle, "the window finishes the session (clock was " + figures + ")");
    check(http("GET", "/api/status?key=" + key).find(R"({"active":false,"petName":"Rex"})") != std::string::npos,
          "the status tells phones the session ended");

    // The recording made from the shared pictures is a WebM with video.
    std::filesystem::path recording;
    // With the error code, a missing clips directory gives an empty loop instead of an exception;
    // recording then stays empty and the last check fails.
    std::error_code no_clips;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data / "clips", no_clips))
        if (entry.path().filename() == "full_recording.webm") recording = entry.path();
    // Counting the frames makes ffprobe decode the video, and the expected output looks like
    // "vp8,42". Errors are merged into it, so they are printed and fail the prefix check.
    std::string probe_cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 '" +
                            recording.string() + "' 2>&1";
    std::string probed;
    if (!recording.empty()) {
        FILE* pipe = popen(probe_cmd.c_str(), "r");
        char line[256];
        while (pipe && fgets(line, sizeof line, pipe)) probed += line;
        if (pipe) pclose(pipe);
    }
    std::cout << "     recording: " << probed;
    int frames = 0;
    // For "vp8,42" the comma is at 3 and the number is read from position 4. Output without a
    // comma leaves the count at 0.
    if (auto comma = probed.find(','); comma != std::string::npos) frames = std::atoi(probed.c_str() + comma + 1);
    check(probed.rfind("vp8,", 0) == 0 && frames >= 5, "the session's recording holds the camera's pictures");

    std::filesystem::remove_all(root);
    hl::test::finish_checks();
}
