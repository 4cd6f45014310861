// Wall-clock cost of the ffmpeg runs behind a session's reel job: cutting one
// 2.5 s clip from a 640x480 camera recording, and stitching 20 such clips into
// a reel. The child processes do the work, so only real time means anything.
//
// A workday's recording is two hours long and has no cues (the page's recorder
// streams it), so a clip near its end is found by reading the file from the
// start: the Workday cases cut at 1 min, 1 h and 1 h 59 min into such a file,
// and time a whole reel job's ffmpeg work for it (20 clips spread over the two
// hours, then the stitch).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/command_table.h"
#include "media/commands.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace fs = std::filesystem;
using hl::bridge::ArgValue;
using hl::bridge::Args;

namespace {

constexpr int kRecordingSeconds = 60;
constexpr int kReelClips = 20;

struct Fixture {
    fs::path dir;
    fs::path recording;
    std::vector<std::string> clips;
    hl::bridge::CommandTable table;

    Fixture() {
        std::string tmpl = (fs::temp_directory_path() / "houndlog-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        hl::platform::ServiceContext ctx{dir / "data", dir, {}};
        fs::create_directories(ctx.data_dir);
        hl::media::bind_commands(table, std::make_shared<hl::base::FileScope>(ctx.data_dir, ctx.temp_dir));

        // What the live recorder leaves: WebM, VP9 video 640x480 at 30 fps, Opus sound.
        recording = dir / "full_recording.webm";
        std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=30 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000 -t " +
                           std::to_string(kRecordingSeconds) +
                           " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 1M -c:a libopus '" +
                           recording.string() + "'";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("could not make the test recording");

        for (int i = 0; i < kReelClips; ++i) {
            fs::path out = ctx.data_dir / "clips" / "1" / ("clip_" + std::to_string(i * 2500) + "ms.mp4");
            auto o = cut(i * 2.5, out.string());
            if (!o.ok) throw std::runtime_error(o.body);
            clips.push_back(out.string());
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /** A 2.5 s clip of `from` (this fixture's recording unless named) starting at `start`. */
    hl::bridge::Outcome cut(double start, const std::string& out, const fs::path& from = {}) const {
        Args a;
        a.add("inputPath", ArgValue(std::in_place_index<0>, (from.empty() ? recording : from).string()));
        a.add("startSec", ArgValue(std::in_place_index<2>, start));
        a.add("durationSec", ArgValue(std::in_place_index<2>, 2.5));
        a.add("outputPath", ArgValue(std::in_place_index<0>, out));
        return table.find("extract_video_clip")->body(a);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

constexpr int kWorkdaySeconds = 2 * 60 * 60;

// Two hours shaped like the recorder's output: VP8 at 5 pictures a second and
// Opus, written live (no cues, no duration). One minute is encoded and then
// repeated by copying, which takes seconds instead of an hour of encoding.
struct Workday {
    fs::path recording;

    explicit Workday(const Fixture& f) : recording(f.dir / "workday.webm") {
        fs::path minute = f.dir / "minute.webm";
        std::string encode = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=5 -f lavfi -i "
                             "sine=frequency=440:sample_rate=48000 -t 60 -c:v libvpx -deadline realtime "
                             "-cpu-used 8 -b:v 250k -g 10 -c:a libopus -b:a 48k '" +
                             minute.string() + "'";
        std::string repeat = "ffmpeg -v error -y -stream_loop " + std::to_string(kWorkdaySeconds / 60 - 1) +
                             " -i '" + minute.string() + "' -c copy -live 1 -f webm '" + recording.string() + "'";
        if (std::system(encode.c_str()) != 0 || std::system(repeat.c_str()) != 0)
            throw std::runtime_error("could not make the workday recording");
    }

};

Workday& workday() {
    static Workday w(fixture());
    return w;
}

void BM_CutClip2500ms(benchmark::State& state) {
    auto& f = fixture();
    std::string out = (f.dir / "bench_clip.mp4").string();
    double start = 10;
    for (auto _ : state) {
        auto o = f.cut(start, out);
        if (!o.ok) {
            state.SkipWithError(o.body.c_str());
            break;
        }
        start = start >= 50 ? 10 : start + 7.5;  // seek somewhere new each time
    }
}
BENCHMARK(BM_CutClip2500ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_StitchReel20Clips(benchmark::State& state) {
    auto& f = fixture();
    Args a;
    a.add("sessionId", ArgValue(std::in_place_index<1>, std::int64_t{1}));
    a.add("clipPaths", ArgValue(std::in_place_index<6>, f.clips));
    const auto* reel = f.table.find("generate_reel");
    for (auto _ : state) {
        auto o = reel->body(a);
        if (!o.ok) {
            state.SkipWithError(o.body.c_str());
            break;
        }
    }
}
BENCHMARK(BM_StitchReel20Clips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CutClipFromWorkday(benchmark::State& state) {
    auto& f = fixture();
    auto& w = workday();
    std::string out = (f.dir / "workday_clip.mp4").string();
    for (auto _ : state) {
        auto o = f.cut(static_cast<double>(state.range(0)), out, w.recording);
        if (!o.ok) {
            state.SkipWithError(o.body.c_str());
            break;
        }
    }
}
BENCHMARK(BM_CutClipFromWorkday)->ArgName("startSec")->Arg(60)->Arg(3600)->Arg(kWorkdaySeconds - 60)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_WorkdayReelJob(benchmark::State& state) {
    auto& f = fixture();
    auto& w = workday();
    const auto* reel = f.table.find("generate_reel");
    for (auto _ : state) {
        std::vector<std::string> paths;
        for (int i = 0; i < kReelClips; ++i) {
            double start = (i + 0.5) * kWorkdaySeconds / kReelClips;
            fs::path out = f.dir / "data" / "clips" / "2" / ("clip_" + std::to_string(i) + ".mp4");
            auto o = f.cut(start, out.string(), w.recording);
            if (!o.ok) {
                state.SkipWithError(o.body.c_str());
                return;
            }
            paths.push_back(out.string());
        }
        Args a;
        a.add("sessionId", ArgValue(std::in_place_index<1>, std::int64_t{2}));
        a.add("clipPaths", ArgValue(std::in_place_index<6>, paths));
        auto o = reel->body(a);
        if (!o.ok) {
            state.SkipWithError(o.body.c_str());
            return;
        }
    }
}
BENCHMARK(BM_WorkdayReelJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
