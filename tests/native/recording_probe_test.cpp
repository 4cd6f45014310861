// How much of a session's continuous recording can be read back, with real
// ffmpeg runs on a live-style WebM (unknown sizes, no cues, a cluster every
// 2 s) as the page's recorders write it: whole, cut inside a cluster as a
// killed process leaves it, cut inside its header, and missing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "media_harness.h"

namespace fs = std::filesystem;
using hl::test::MediaHarness;
using hl::test::read_bytes;
using hl::test::write_bytes;
using nlohmann::json;

namespace {

constexpr double kRecordingSec = 10;

class RecordingProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures_ = std::make_unique<hl::test::TempDir>();
        fs::path live = fixtures_->path() / "live.webm";
        std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=5 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000 -t 10 -c:v libvpx -b:v 300k -g 10 -c:a libopus -f webm -live 1 "
            "-cluster_time_limit 2000 '" +
            live.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        whole_ = read_bytes(live);
        ASSERT_GT(whole_.size(), 10000u);
    }
    static void TearDownTestSuite() { fixtures_.reset(); }

    // Byte offsets of every cluster's ID in the whole recording.
    static std::vector<std::size_t> cluster_starts() {
        static const std::string kClusterId = "\x1F\x43\xB6\x75";
        std::vector<std::size_t> at;
        for (auto i = whole_.find(kClusterId); i != std::string::npos; i = whole_.find(kClusterId, i + 1)) at.push_back(i);
        return at;
    }

    static std::unique_ptr<hl::test::TempDir> fixtures_;
    static std::string whole_;
};

std::unique_ptr<hl::test::TempDir> RecordingProbe::fixtures_;
std::string RecordingProbe::whole_;

TEST_F(RecordingProbe, AnswersTheReadableLengthOfWholeAndCutRecordings) {
    auto clusters = cluster_starts();
    ASSERT_GE(clusters.size(), 4u) << "the fixture must have several clusters";
    // Half the bytes, about 5 s in: the file ends inside a block, as the last
    // appended piece does when the process is killed. Where the muxer starts
    // its clusters differs between ffmpeg releases (5.1.9 also starts one
    // between key frames), so the cut is placed by size, not by cluster count.
    std::size_t inside = whole_.size() / 2;
    ASSERT_EQ(std::count(clusters.begin(), clusters.end(), inside), 0) << "the cut must fall inside a cluster";
    struct Case {
        const char* name;
        std::size_t bytes;
        double min_sec, max_sec;
    } cases[] = {
        {"whole", whole_.size(), kRecordingSec - 0.5, kRecordingSec + 0.1},
        {"cut inside a cluster", inside, 3.5, 6.5},
    };
    MediaHarness h;
    std::int64_t session = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = h.D() / "clips" / std::to_string(session) / "full_recording.webm";
        write_bytes(file, whole_.substr(0, c.bytes));
        json probed = h.ok("probe_recording", {{"sessionId", session}});
        ASSERT_TRUE(probed.is_object()) << probed;
        EXPECT_EQ(probed["path"], file.string());
        double seconds = probed["durationSec"].get<double>();
        EXPECT_GE(seconds, c.min_sec);
        EXPECT_LE(seconds, c.max_sec);
        // The readable part yields a clip with pictures right up to the cut.
        fs::path clip = h.tmp() / (std::to_string(session) + ".mp4");
        h.ok("extract_video_clip",
             {{"inputPath", file.string()}, {"startSec", seconds - 1.5}, {"durationSec", 3}, {"outputPath", clip.string()}});
        EXPECT_GT(fs::file_size(clip), 1000u);
        // Probing reads only: the recording is left as it was.
        EXPECT_EQ(fs::file_size(file), c.bytes);
        ++session;
    }
}

TEST_F(RecordingProbe, NoRecordingIsNullAndAnUnreadableOneFailsWithFfmpegsText) {
    MediaHarness h;
    EXPECT_EQ(h.ok("probe_recording", {{"sessionId", 7}}), json(nullptr));

    // Killed before the first cluster: only part of the header was written.
    fs::path file = h.D() / "clips" / "8" / "full_recording.webm";
    write_bytes(file, whole_.substr(0, 60));
    std::string text = h.err("probe_recording", {{"sessionId", 8}});
    EXPECT_NE(text.find("The recording " + file.string() + " cannot be read: "), std::string::npos) << text;
    EXPECT_NE(text.find("full_recording.webm: "), std::string::npos) << "ffmpeg's own error follows: " << text;
    EXPECT_TRUE(fs::exists(file)) << "an unreadable recording is kept";
}

}  // namespace
