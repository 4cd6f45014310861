// Native side of a bridge call: parse the call text, decode the arguments by
// the command's signature, run a trivial body. The 192,000-element byte array
// is one second of 48 kHz mono 32-bit audio, the largest routine payload.
#include <benchmark/benchmark.h>

#include "bridge/dispatcher.h"

namespace {

using namespace hl::bridge;

std::string byte_array_call(std::size_t n) {
    std::string req = R"({"cmd":"save_clip","args":{"sessionId":1,"filename":"x.bin","data":[)";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) req += ',';
        req += std::to_string((i * 7) & 255);
    }
    return req + "]}}";
}

struct Fixture {
    CommandTable commands;
    PluginRegistry plugins;
    Acl acl;
    Dispatcher dispatcher{commands, plugins, acl, Executors{[](Task t) { t(); }, [](Task t) { t(); }}};
    Fixture() {
        commands.bind("save_clip", [](const Args& a) { return Outcome::value(a.bytes("data").size()); });
        commands.bind("get_reel_path", [](const Args& a) { return Outcome::value(a.integer("sessionId")); });
    }
};

void BM_DispatchByteArray(benchmark::State& state) {
    Fixture f;
    const std::string req = byte_array_call(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Outcome out;
        f.dispatcher.dispatch(req, [&](Outcome o) { out = std::move(o); });
        if (!out.ok) state.SkipWithError(out.body.c_str());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(req.size()));
    state.counters["json_bytes"] = static_cast<double>(req.size());
}
BENCHMARK(BM_DispatchByteArray)->Arg(192000)->Unit(benchmark::kMillisecond);

void BM_DispatchSmallCall(benchmark::State& state) {
    Fixture f;
    const std::string req = R"({"cmd":"get_reel_path","args":{"sessionId":42}})";
    for (auto _ : state) {
        Outcome out;
        f.dispatcher.dispatch(req, [&](Outcome o) { out = std::move(o); });
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DispatchSmallCall)->Unit(benchmark::kMicrosecond);

}  // namespace
