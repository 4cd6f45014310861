// The live listener in the real desktop window under Xvfb, with WebKit's mock
// microphone: the detection lab page loads from app://, the model loads on
// the shipped backend under the content security policy, listening starts
// without error, the worklet delivers one-second chunks and they are
// classified; stopping releases everything.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "page_driver.h"

namespace {

using hl::test::check;
using hl::test::wait_until;

}  // namespace

int main() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/houndlog-detect-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    // The environment has to be complete before the window opens, because the app takes its data
    // folder from it at start-up.
    setenv("HOUNDLOG_DATA_DIR", (root / "data").c_str(), 1);
    setenv("HOUNDLOG_MOCK_CAPTURE", "1", 1);
    auto& main = hl::test::open_app_window().main;

    // Page errors and policy violations from here on are collected in the page.
    webkit_web_view_load_uri(main.view, "app://localhost/detection-lab.html?enumerate=1");
    // Loading returns at once, so the page's test object is waited for. Everything after this
    // calls into it, which is why its absence ends the run.
    bool ready = wait_until(main.view, "window.__detectionLab", 30000);
    check(ready, "detection lab loads from app://");
    if (!ready) return 1;
    // Installed after the load, since a new document would discard what was set on the old window.
    hl::test::page_steps(main.view, "__pageSteps.watchProblems({ csp: true })");

    // Results come back as JSON text and are compared whole, so the order of the fields matters.
    // The model must be loaded by the time start() resolves.
    std::string started = hl::test::eval_js(main.view, R"(
        await window.__detectionLab.start();
        const s = window.__detectionLab.state();
        return [s.isListening, s.error, s.modelLoaded, s.modelLoading];)");
    check(started == "[true,null,true,false]", "listening starts with the mock microphone (" + started + ")");

    std::string backend = hl::test::eval_js(main.view, "return (await window.__detectionLab.load()).backend;");
    // The quotes belong to the expected value, as a JSON string carries them.
    check(backend == R"("wasm")", "the shipped WASM backend runs under the policy (" + backend + ")");

    bool chunks = wait_until(main.view, "window.__detectionLab.state().classified >= 2", 30000);
    // With a rate of 48000, exact demands that chunkLengths be [48000]: a single entry although at
    // least two chunks were classified.
    std::string seen = hl::test::eval_js(main.view, R"(
        const s = window.__detectionLab.state();
        // Asked for as the page's capture context is.
        const context = new AudioContext({sampleRate: 48000});
        const rate = context.sampleRate;
        await context.close();
        return {chunks: s.chunks, classified: s.classified, lengths: s.chunkLengths, rate, level: s.audioLevel,
                last: s.lastDetection && s.lastDetection.className, error: s.error,
                exact: s.chunkLengths.length === 1 && s.chunkLengths[0] === Math.floor(rate)};)");
    std::cout << "     " << seen << std::endl;
    check(chunks, "one-second chunks arrive and are classified");
    check(seen.find("\"exact\":true") != std::string::npos, "every chunk holds floor(sample rate) samples");

    // The chunk count is taken after the 100 ms pause. The further 1500 ms are longer than one
    // chunk, so a graph still running would raise the count.
    std::string stopped = hl::test::eval_js(main.view, R"(
        window.__detectionLab.stop();
        await new Promise((r) => setTimeout(r, 100));  // let the page render the stopped state
        const s = window.__detectionLab.state();
        const before = s.chunks;
        await new Promise((r) => setTimeout(r, 1500));
        return [s.isListening, s.audioLevel, s.lastDetection, window.__detectionLab.state().chunks === before];)");
    check(stopped == "[false,0,null,true]", "stop closes the graph: no more chunks (" + stopped + ")");

    // s keeps what state() returned before stop(), so isListening is expected to be true although
    // listening has ended when the answer arrives.
    std::string restarted = hl::test::eval_js(main.view, R"(
        await window.__detectionLab.start();
        const s = window.__detectionLab.state();
        window.__detectionLab.stop();
        return [s.isListening, s.error];)");
    check(restarted == "[true,null]", "listening starts again after a stop (" + restarted + ")");

    // Covers each step since watchProblems was called, so it has to stay behind the last of them.
    std::string problems = hl::test::eval_js(main.view, "return window.__problems;");
    check(problems == "[]", "no page errors or policy violations (" + problems + ")");

    std::filesystem::remove_all(root);
    hl::test::finish_checks();
}
