// The external media tool commands with real ffmpeg runs on a recording made
// here: a 640x480 test picture that brightens steadily over time (so a frame's
// mean luma tells where in the recording it came from) with a 440 Hz tone.
#include <algorithm>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "media/ffmpeg_inputs.h"
#include "media/ffmpeg_locator.h"
#include "media/text.h"
#include "media/tools.h"
#include "media_harness.h"

namespace fs = std::filesystem;
using hl::test::MediaHarness;
using hl::test::read_bytes;
using hl::test::write_bytes;
using nlohmann::json;

namespace {

// Makes one literal shell word. An apostrophe closes the quotes, adds an escaped one and reopens
// them, so o'brien becomes 'o'\''brien'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns standard output alone and drops the exit status, so callers judge a run by its text or
// by the file it should have made. Commands that should show their errors append 2>&1.
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

json probe(const fs::path& file) {
    std::string out = shell("ffprobe -v error -show_entries format=duration,format_name:stream=codec_type,codec_name,"
                            "width,height,sample_rate,channels,pix_fmt,duration -of json " +
                            quote(file.string()));
    // With exceptions off, unusable ffprobe output becomes a discarded value. Looking up a key
    // with contains() then answers false, which lets a test fail with a message instead of
    // throwing.
    return json::parse(out, nullptr, false);
}

// ffprobe writes durations as JSON strings, hence the stod. The probe must hold a format part,
// because indexing a const json does not create missing keys.
double duration_of(const json& probed) { return std::stod(probed["format"]["duration"].get<std::string>()); }

std::optional<json> stream(const json& probed, const std::string& type) {
    // Takes the first stream of the type and copies it out, so the result stays usable after the
    // probe is gone.
    for (const auto& s : probed["streams"])
        if (s["codec_type"] == type) return s;
    return std::nullopt;
}

// Mean luma of the first frame at `seek` seconds ("" for the file's start).
double first_frame_luma(const fs::path& file, const std::string& seek = "") {
    // The signalstats filter attaches brightness figures to the frame and the metadata filter
    // prints them to standard output, which shell() returns. The null muxer throws the picture
    // itself away. With -ss ahead of -i the seek happens in the input.
    std::string out = shell("ffmpeg -v error " + (seek.empty() ? "" : "-ss " + seek + " ") + "-i " +
                            quote(file.string()) + " -frames:v 1 -vf signalstats,metadata=print:file=- -f null -");
    auto at = out.find("YAVG=");
    // "YAVG=" is five characters long, so the number starts at at + 5. The answer is -1 when no
    // frame was measured, a value no mean luma can have.
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 5));
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two bytes C3 A9 count
// as one character. The input must be valid UTF-8 for the count to mean characters.
std::size_t char_count(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// PATH set to "" for the scope: the bare name "ffmpeg" is then searched only
// in the working folder (an unset PATH would fall back to /bin:/usr/bin).
class EmptyPath {
public:
    EmptyPath() {
        if (const char* p = std::getenv("PATH")) saved_ = p;
        ::setenv("PATH", "", 1);
    }
    ~EmptyPath() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
        else ::unsetenv("PATH");
    }

private:
    // Stays empty when PATH was not set at all, so the destructor can tell that from an empty PATH
    // and unset it again.
    std::optional<std::string> saved_;
};

// Encoding the recording is slow, so it happens once for the suite and the tests share it
// read-only. What a test produces goes into the directories of its own harness.
class MediaTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures_ = new hl::test::TempDir();
        recording_ = fixtures_->path() / "recording.webm";
        // The brightness expression runs from -0.35 at 0 s to 0.40 at 6 s. Without eval=frame it
        // would be worked out once and each frame would be equally bright, leaving the luma
        // comparisons nothing to measure.
        std::string made = shell(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 6 -vf \"eq=brightness='t/8-0.35':eval=frame\" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 "
            "-b:v 800k -c:a libopus " +
            quote(recording_.string()) + " 2>&1");
        // shell() hides the exit status, so the file's existence is the test, and the captured
        // output explains a failure.
        ASSERT_TRUE(fs::exists(recording_)) << made;
        corrupt_ = fixtures_->path() / "corrupt.webm";
        // One byte repeated 4096 times holds no container header, so ffmpeg can open the file but
        // not recognise a format.
        write_bytes(corrupt_, std::string(4096, '\x5a'));
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }

    // A pointer, so that the directory is created and released with the suite and not during
    // static initialisation and program exit.
    static hl::test::TempDir* fixtures_;
    static fs::path recording_, corrupt_;
};

hl::test::TempDir* MediaTools::fixtures_ = nullptr;
fs::path MediaTools::recording_, MediaTools::corrupt_;

}  // namespace

TEST_F(MediaTools, ClipHoldsTheRequestedStretchWithSound) {
    MediaHarness h;
    // The recording lies outside the harness's data and temporary folders, so the command may read
    // it only after it has been picked.
    h.picked_to_open(recording_);
    fs::path out = h.D() / "clips" / "3" / "clip_1500ms.mp4";  // folder made by the command
    EXPECT_EQ(h.ok("extract_video_clip",
                   {{"inputPath", recording_.string()}, {"startSec", 1.5}, {"durationSec", 2.5}, {"outputPath", out.string()}}),
              out.string());
    json p = probe(out);
    ASSERT_TRUE(p.contains("format")) << p.dump();
    // The tolerance covers rounding to whole frames and audio packets; at 25 frames a second one
    // frame is 0.04 s.
    EXPECT_NEAR(duration_of(p), 2.5, 0.1);
    auto video = stream(p, "video");
    auto audio = stream(p, "audio");
    ASSERT_TRUE(video && audio) << p.dump();
    EXPECT_EQ((*video)["codec_name"], "mpeg4");
    EXPECT_EQ((*video)["width"], 640);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    // Checked on the audio stream itself, because the container's duration could be right while
    // the sound stops early.
    EXPECT_NEAR(std::stod((*audio)["duration"].get<std::string>()), 2.5, 0.15);

    // The picture brightens about 23 luma steps per second, so a start off by
    // more than a fifth of a second shows.
    double clip_luma = first_frame_luma(out);
    // At about 23 steps a second, 4.5 steps allow a start that is off by just under 0.2 s.
    EXPECT_NEAR(clip_luma, first_frame_luma(recording_, "1.50"), 4.5);
    // 1.5 s into the recording should be about 34 steps brighter than its first frame, so 20
    // leaves room for encoding loss and still catches a clip cut from 0 s.
    EXPECT_GT(clip_luma - first_frame_luma(recording_), 20) << "the clip must not start at the beginning";
}

TEST_F(MediaTools, ClipTimesAreTwoDecimalTexts) {
    struct Case {
        double start, duration;
        const char* start_text;
        const char* duration_text;
    } cases[] = {
        {2.675, 3, "2.67", "3.00"},  // 2.675 is stored just below the halfway point
        {2.5, 0, "2.50", "0.00"},
        {0.125, 1.005, "0.12", "1.00"},
        {12.999, 0.995, "13.00", "0.99"},
    };
    // Compares the argument list alone, with no ffmpeg run, so the paths need not exist. The last
    // case shows both directions: 12.999 carries over to 13.00, while 0.995 is stored just below
    // the halfway point and gives 0.99.
    for (const auto& c : cases) {
        auto args = hl::media::clip_arguments("/d/in.webm", c.start, c.duration, "/d/out.mp4");
        // Order matters to ffmpeg: options before -i apply to the input, those after it to the
        // output. So -ss seeks in the source and the whitelists limit how it is opened, while -t
        // limits what is written. The capital V leaves out attached cover pictures, and the
        // trailing question mark lets a file without sound through.
        std::vector<std::string> expected = {"-hide_banner", "-y", "-ss", c.start_text,
                                             "-protocol_whitelist", "file", "-format_whitelist", std::string(hl::media::kRecordingFormats),
                                             "-i", "/d/in.webm", "-map", "0:V:0", "-map", "0:a:0?", "-t", c.duration_text,
                                             "-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac", "-async", "1",
                                             "-avoid_negative_ts", "make_zero", "/d/out.mp4"};
        EXPECT_EQ(args, expected) << c.start << " " << c.duration;
    }
}

// A clip is cut only from a file with a picture; cover art is not one. A
// picture without sound still makes a clip.
TEST_F(MediaTools, ClipNeedsPicturesAtItsStart) {
    MediaHarness h;
    // The inputs lie under the data directory, so unlike the shared recording they need no pick.
    const fs::path dir = h.D() / "inputs";
    fs::create_directories(dir);
    // Each recipe ends with a space because the quoted output path is appended straight after it.
    const std::string sound = "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=3 ";
    const std::string silent = "-f lavfi -i testsrc=size=160x120:rate=10:duration=3 -c:v mpeg4 ";
    struct Case {
        const char* name;
        std::string make;  // ffmpeg arguments that write the input
        double start;
        std::string error;  // after the input's path; empty when a clip is cut
    } cases[] = {
        {"sound.wav", sound, 0.5, " has no video stream"},
        {"cover.mp3", sound + "-f lavfi -i testsrc=size=64x64:duration=0.1 -map 0 -map 1 -frames:v 1 -c:v mjpeg "
                              "-disposition:v attached_pic -c:a libmp3lame ", 0.5, " has no video stream"},
        {"silent.mp4", silent, 0.5, ""},
        // A recording cut short (a crash) and an event after its end: ffmpeg
        // itself ends well with an empty file.
        {"short.mp4", silent, 8, " has no pictures from 8.00 s on"},
    };
    for (const auto& c : cases) {
        const fs::path input = dir / c.name;
        std::string made = shell("ffmpeg -v error -y " + c.make + quote(input.string()) + " 2>&1");
        ASSERT_TRUE(fs::exists(input)) << c.name << ": " << made;
        const fs::path out = h.D() / "clips" / "4" / (std::string(c.name) + ".mp4");
        // With 1.5 s asked from 0.5 s, the stretch ends at 2 s, inside the 3 s inputs. Only the
        // case starting at 8 s lies past the end.
        json args = {{"inputPath", input.string()}, {"startSec", c.start}, {"durationSec", 1.5}, {"outputPath", out.string()}};
        if (c.error.empty()) {
            EXPECT_EQ(h.ok("extract_video_clip", args), out.string()) << c.name;
            json p = probe(out);
            EXPECT_TRUE(stream(p, "video").has_value()) << c.name << ": " << p.dump();
            // The optional audio mapping is at work here: the clip is made, and no silent track is
            // added to it.
            EXPECT_FALSE(stream(p, "audio").has_value()) << c.name << ": " << p.dump();
        } else {
            EXPECT_EQ(h.err("extract_video_clip", args), "ffmpeg clip extraction failed: " + input.string() + c.error) << c.name;
            // Holds for the late start too, where ffmpeg reports success: the exit status is not
            // enough there, and the empty result must not stay behind as a clip.
            EXPECT_FALSE(fs::exists(out)) << c.name;
        }
    }
}

TEST_F(MediaTools, ReelPlaysTwoClipsBackToBack) {
    MediaHarness h;
    h.picked_to_open(recording_);
    // An apostrophe in a folder name (a home like /home/o'brien) must not break the list.
    fs::path dir = h.D() / "clips" / "o'brien";
    fs::path a = dir / "clip_1000ms.mp4", b = dir / "clip_3000ms.mp4";
    // Both clips are written under the data directory, so the reel can read them back without a
    // pick.
    h.ok("extract_video_clip", {{"inputPath", recording_.string()}, {"startSec", 1}, {"durationSec", 1.5}, {"outputPath", a.string()}});
    h.ok("extract_video_clip", {{"inputPath", recording_.string()}, {"startSec", 3}, {"durationSec", 2}, {"outputPath", b.string()}});
    // Uses the measured lengths and not 1.5 + 2, since each clip is rounded to whole frames and
    // packets and those differences would add up in the reel.
    double sum = duration_of(probe(a)) + duration_of(probe(b));

    json reel = h.ok("generate_reel", {{"sessionId", 9}, {"clipPaths", {a.string(), b.string()}}});
    // The session number names the folder: 9 gives clips/9/reel.mp4, although the clips came from
    // another folder.
    EXPECT_EQ(reel, (h.D() / "clips" / "9" / "reel.mp4").string());
    json p = probe(reel.get<std::string>());
    ASSERT_TRUE(p.contains("format")) << p.dump();
    EXPECT_NEAR(duration_of(p), sum, 0.2);
    auto video = stream(p, "video");
    ASSERT_TRUE(video && stream(p, "audio")) << p.dump();
    EXPECT_EQ((*video)["codec_name"], "mpeg4");
    EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
    // The list is a working file for the concat run and must be gone once the reel is made.
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "9" / "concat_list.txt"));
    // The order is kept: the reel opens on the first clip's picture.
    EXPECT_NEAR(first_frame_luma(reel.get<std::string>()), first_frame_luma(a), 4.5);
}

TEST_F(MediaTools, ConcatListHasOneQuotedLinePerClip) {
    EXPECT_EQ(hl::media::concat_list_text({"/d/clips/1/clip_1ms.mp4", "/d/clips/1/clip_2ms.mp4"}),
              "file '/d/clips/1/clip_1ms.mp4'\nfile '/d/clips/1/clip_2ms.mp4'\n");
    // The concat list uses the same rule for apostrophes as the shell: close the quotes, write an
    // escaped apostrophe, open them again.
    EXPECT_EQ(hl::media::concat_list_text({"/home/o'brien/c.mp4"}), "file '/home/o'\\''brien/c.mp4'\n");
}

TEST_F(MediaTools, ReelWithoutClipsDoesNothing) {
    MediaHarness h;
    EXPECT_EQ(h.err("generate_reel", {{"sessionId", 4}, {"clipPaths", json::array()}}), "No clips to stitch into a reel");
    // The empty list is refused before any folder is made, so not even clips exists.
    EXPECT_FALSE(fs::exists(h.D() / "clips"));
}

TEST_F(MediaTools, ThumbnailIs640WideJpegInANewFolder) {
    MediaHarness h;
    h.picked_to_open(recording_);
    // Neither clips/11 nor new exists yet; the command has to create the whole chain before ffmpeg
    // can write.
    fs::path out = h.D() / "clips" / "11" / "new" / "reel_thumb.jpg";
    EXPECT_EQ(h.ok("generate_thumbnail", {{"videoPath", recording_.string()}, {"outputPath", out.string()}}), out.string());
    json p = probe(out);
    auto video = stream(p, "video");
    ASSERT_TRUE(video) << p.dump();
    EXPECT_EQ((*video)["codec_name"], "mjpeg");
    // The source is already 640 by 480, so a width of 640 leaves the height unchanged.
    EXPECT_EQ((*video)["width"], 640);
    EXPECT_EQ((*video)["height"], 480);
}

TEST_F(MediaTools, AudioBecomesA16kMonoWavAndIsCleanedUp) {
    MediaHarness h;
    h.picked_to_open(recording_);
    ::testing::internal::CaptureStderr();
    // Two extractions at once get files of their own.
    auto both = h.call_all({{"extract_audio", {{"inputPath", recording_.string()}}},
                            {"extract_audio", {{"inputPath", recording_.string()}}}});
    const auto& one = both[0];
    const auto& two = both[1];
    // Taken only after call_all has returned, so it holds what both extractions wrote.
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(one.ok && two.ok) << one.body << " / " << two.body;

    // The body is a JSON string; parsing it removes the quotes and escapes to give the plain path.
    std::string wav = json::parse(one.body).get<std::string>();
    EXPECT_NE(wav, json::parse(two.body).get<std::string>());
    EXPECT_EQ(fs::path(wav).parent_path(), h.tmp());
    // The cleanup command recognises its files by this marker, so a name without it would stay on
    // disk.
    EXPECT_NE(fs::path(wav).filename().string().find("houndlog_audio_"), std::string::npos);
    EXPECT_EQ(fs::path(wav).extension(), ".wav");
    // afconvert is a macOS tool; here its absence is reported on stderr only.
    EXPECT_NE(diagnostics.find("afconvert not found: No such file or directory (os error 2)\n"), std::string::npos)
        << diagnostics;

    json p = probe(wav);
    auto audio = stream(p, "audio");
    ASSERT_TRUE(audio) << p.dump();
    EXPECT_EQ((*audio)["codec_name"], "pcm_s16le");
    EXPECT_EQ((*audio)["sample_rate"], "16000");
    EXPECT_EQ((*audio)["channels"], 1);
    EXPECT_FALSE(stream(p, "video"));
    // The whole recording is converted: 6 s in, 6 s out.
    EXPECT_NEAR(duration_of(p), 6.0, 0.1);

    EXPECT_TRUE(h.ok("cleanup_temp_audio", {{"path", wav}}).is_null());
    EXPECT_FALSE(fs::exists(wav));
    // Passes the parsed JSON string on as it is, since the argument is JSON as well.
    h.ok("cleanup_temp_audio", {{"path", json::parse(two.body)}});
}

TEST_F(MediaTools, MotionFramesAreFiveASecondOf80By60FullRangeGreyBytes) {
    MediaHarness h;
    h.picked_to_open(recording_);
    std::string frames = h.ok("extract_motion_frames", {{"inputPath", recording_.string()}}).get<std::string>();
    EXPECT_EQ(fs::path(frames).parent_path(), h.tmp());
    EXPECT_NE(fs::path(frames).filename().string().find("houndlog_audio_"), std::string::npos) << "the cleanup removes it";
    std::string bytes = read_bytes(frames);
    // A frame is 80 x 60 = 4800 bytes, one per pixel with no header. A remainder would mean a
    // cut-off frame or another pixel format.
    ASSERT_EQ(bytes.size() % 4800, 0u) << bytes.size();
    // 6 x 5 gives 30 frames; the margin of one allows for rounding at the ends of the recording.
    EXPECT_NEAR(double(bytes.size() / 4800), 30.0, 1.0) << "6 s at 5 a second";
    // The test picture's black and white reach the ends of the range, not video's 16-235.
    auto [lo, hi] = std::minmax_element(bytes.begin(), bytes.end(), [](char a, char b) {
        // Plain char may be signed, and then a white pixel (255) would compare as -1 and sort
        // below black.
        return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    });
    // Grey left in video range would bottom out at 16 and top out at 235, so values beyond both
    // ends show that the range was expanded.
    EXPECT_LT(static_cast<unsigned char>(*lo), 16);
    EXPECT_GT(static_cast<unsigned char>(*hi), 235);
    h.ok("cleanup_temp_audio", {{"path", frames}});
    EXPECT_FALSE(fs::exists(frames));

    // A sound file has no pictures: no answer to measure, and nothing left behind.
    ::testing::internal::CaptureStderr();
    std::string wav = h.ok("extract_audio", {{"inputPath", recording_.string()}}).get<std::string>();
    ::testing::internal::GetCapturedStderr();
    h.picked_to_open(wav);
    EXPECT_TRUE(h.ok("extract_motion_frames", {{"inputPath", wav}}).is_null());
    h.ok("cleanup_temp_audio", {{"path", wav}});
    // The sound file has just been cleaned up, so a leftover with another extension would come
    // from the frame extraction that found no pictures.
    for (const auto& entry : fs::directory_iterator(h.tmp()))
        EXPECT_EQ(entry.path().extension(), ".wav") << entry.path() << " left behind";
}

TEST_F(MediaTools, CleanupTouchesOnlyTemporaryAudioFiles) {
    MediaHarness h;
    // Made by write_bytes, which creates parent folders, when its case comes up. Its name carries
    // the marker while the file inside does not.
    fs::path inside_dir = h.tmp() / "houndlog_audio_dir";
    struct Case {
        fs::path path;
        bool create, removed;
        const char* failure;
    } cases[] = {
        {h.tmp() / "houndlog_audio_1_1.wav", true, true, nullptr},
        {h.tmp() / "other.wav", true, false, nullptr},                       // no marker
        {h.D() / "houndlog_audio_1_2.wav", true, false, nullptr},            // not in the temporary folder
        {inside_dir / "notes.txt", true, false, nullptr},                    // marker only in a folder name
        {h.tmp() / "houndlog_audio_gone.wav", false, false, "No such file or directory (os error 2)"},
    };
    // A marked name outside both folders is refused outright, and stays.
    hl::test::TempDir elsewhere;
    // Carries the marker, so the refusal can only be about where the file lies.
    const fs::path outside = elsewhere.path() / "houndlog_audio_1_3.wav";
    write_bytes(outside, "RIFF");
    EXPECT_EQ(h.err("cleanup_temp_audio", {{"path", outside.string()}}),
              "forbidden path: " + outside.string() + " (outside the app's data and temporary folders)");
    EXPECT_TRUE(fs::exists(outside));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        if (c.create) write_bytes(c.path, "RIFF");
        if (c.failure) {
            // This file was not created: a name that fits the pattern but is missing answers with
            // the system's error instead of passing quietly.
            EXPECT_EQ(h.err("cleanup_temp_audio", {{"path", c.path.string()}}), c.failure);
            continue;
        }
        EXPECT_TRUE(h.ok("cleanup_temp_audio", {{"path", c.path.string()}}).is_null());
        // A file the command leaves alone is answered with null just like a removed one, so only
        // the disk shows which of the two happened.
        EXPECT_EQ(fs::exists(c.path), !c.removed);
    }
}

TEST_F(MediaTools, ToolFailuresCarryTheStartOfFfmpegsErrorOutput) {
    MediaHarness h;
    h.picked_to_open(corrupt_);
    std::string text = h.err("extract_video_clip", {{"inputPath", corrupt_.string()},
                                                    {"startSec", 0},
                                                    {"durationSec", 1},
                                                    {"outputPath", (h.D() / "clips" / "1" / "c.mp4").string()}});
    const std::string clip_prefix = "ffmpeg clip extraction failed: ";
    // rfind with position 0 can match only at the very start, which makes this a starts-with
    // check.
    ASSERT_EQ(text.rfind(clip_prefix, 0), 0u) << text;
    std::string tail = text.substr(clip_prefix.size());
    // The owner must see the error itself, not ffmpeg's version banner
    // (which alone runs well past 300 characters).
    EXPECT_LE(char_count(tail), 300u) << tail;
    // Tool output can hold arbitrary bytes and is cut to length; the text must stay valid UTF-8
    // through both.
    EXPECT_TRUE(hl::media::is_valid_utf8(tail));
    EXPECT_EQ(tail.find("ffmpeg version"), std::string::npos) << tail;
    EXPECT_NE(tail.find("Invalid data found when processing input"), std::string::npos) << tail;

    // The corrupt file was picked above, so the request gets past the path check and fails in
    // ffmpeg itself.
    std::string reel = h.err("generate_reel", {{"sessionId", 2}, {"clipPaths", {corrupt_.string()}}});
    const std::string reel_prefix = "Failed to generate reel. Make sure ffmpeg is installed (brew install ffmpeg).\n";
    ASSERT_EQ(reel.rfind(reel_prefix, 0), 0u) << reel;
    // Each command has its own limit, counted in characters after the fixed prefix: 300 for a
    // clip, 400 here and 500 for audio.
    EXPECT_LE(char_count(reel.substr(reel_prefix.size())), 400u);
    EXPECT_EQ(reel.find("ffmpeg version"), std::string::npos) << reel;
    EXPECT_NE(reel.find("corrupt.webm"), std::string::npos) << reel;
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "2" / "concat_list.txt")) << "removed after a failed run too";

    const std::string frames_prefix = "Picture extraction failed.\nffmpeg stderr: ";
    std::string frames = h.err("extract_motion_frames", {{"inputPath", corrupt_.string()}});
    ASSERT_EQ(frames.rfind(frames_prefix, 0), 0u) << frames;
    // Only the presence of some ffmpeg text is required here, so that the prefix does not stand
    // alone without a reason.
    EXPECT_GT(char_count(frames.substr(frames_prefix.size())), 0u);

    ::testing::internal::CaptureStderr();
    std::string audio = h.err("extract_audio", {{"inputPath", corrupt_.string()}});
    ::testing::internal::GetCapturedStderr();
    const std::string audio_prefix = "Audio extraction failed. afconvert and ffmpeg both failed.\nffmpeg stderr: ";
    ASSERT_EQ(audio.rfind(audio_prefix, 0), 0u) << audio;
    EXPECT_LE(char_count(audio.substr(audio_prefix.size())), 500u);
    EXPECT_GT(char_count(audio.substr(audio_prefix.size())), 0u);
    EXPECT_NE(audio.find("Invalid data found when processing input"), std::string::npos) << audio;

    // The thumbnail command passes on no tool output: its text is the same as when ffmpeg is not
    // found at all.
    EXPECT_EQ(h.err("generate_thumbnail",
                    {{"videoPath", corrupt_.string()}, {"outputPath", (h.D() / "t" / "thumb.jpg").string()}}),
              "Failed to generate thumbnail");
}

TEST_F(MediaTools, WithoutFfmpegEachCommandGivesItsStartFailureText) {
    // This build's lookup must end at the bare name, or the test would prove nothing.
    ASSERT_EQ(hl::media::locate_ffmpeg(hl::media::default_ffmpeg_places()), "ffmpeg");
    // With an empty PATH the working folder is still searched, so a program of that name there
    // would be started.
    ASSERT_FALSE(fs::exists(fs::current_path() / "ffmpeg"));
    MediaHarness h;
    h.picked_to_open(recording_);
    // Created after the lookup check and the harness. PATH applies to the whole process, and the
    // destructor puts it back even when a fatal assertion leaves the test early.
    EmptyPath no_path;

    EXPECT_EQ(h.err("extract_video_clip", {{"inputPath", recording_.string()},
                                           {"startSec", 0},
                                           {"durationSec", 1},
                                           {"outputPath", (h.D() / "c.mp4").string()}}),
              "ffmpeg is required for video clip extraction. Install it with: brew install ffmpeg");
    // The recording itself serves as the clip; it is picked, so the request gets as far as
    // starting ffmpeg.
    EXPECT_EQ(h.err("generate_reel", {{"sessionId", 1}, {"clipPaths", {recording_.string()}}}),
              "ffmpeg is required to generate reels. Install with: brew install ffmpeg");
    // The list must not be left behind when the tool could not even start.
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "1" / "concat_list.txt"));
    EXPECT_EQ(h.err("generate_thumbnail", {{"videoPath", recording_.string()}, {"outputPath", (h.D() / "t.jpg").string()}}),
              "Failed to generate thumbnail");
    EXPECT_EQ(h.err("extract_motion_frames", {{"inputPath", recording_.string()}}),
              "Could not extract the pictures: ffmpeg is not available.");

    ::testing::internal::CaptureStderr();
    std::string audio = h.err("extract_audio", {{"inputPath", recording_.string()}});
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // Differs from the text for a corrupt input: neither tool could start here, so there is no
    // error output to quote.
    EXPECT_EQ(audio, "Could not extract audio. Neither afconvert nor ffmpeg are available.");
    EXPECT_NE(diagnostics.find("afconvert not found: No such file or directory (os error 2)\n"), std::string::npos)
        << diagnostics;
}

TEST(MediaFfmpegLookup, BundledThenCheckoutThenSearchPath) {
    hl::test::TempDir resources, checkout;
    hl::media::FfmpegPlaces places{resources.path(), checkout.path(), "x86_64-unknown-linux-gnu"};
    // With both folders still empty the lookup falls through to the bare name, which leaves the
    // search to PATH.
    EXPECT_EQ(hl::media::locate_ffmpeg(places), "ffmpeg");

    fs::path dev = checkout.path() / "binaries" / "ffmpeg-x86_64-unknown-linux-gnu";
    write_bytes(dev, "#!/bin/sh\n");
    // Sits in the same folder under another platform's name, so the lookup has to match the full
    // triple and not just the ffmpeg- prefix.
    write_bytes(checkout.path() / "binaries" / "ffmpeg-aarch64-apple-darwin", "#!/bin/sh\n");
    EXPECT_EQ(hl::media::locate_ffmpeg(places), dev.string());

    fs::path bundled = resources.path() / "binaries" / "ffmpeg";
    // The bundled copy carries no triple in its name and wins although the checkout's copy is
    // still there. write_bytes sets no execute permission, so the lookup goes by the file being
    // present.
    write_bytes(bundled, "#!/bin/sh\n");
    EXPECT_EQ(hl::media::locate_ffmpeg(places), bundled.string());
}

TEST_F(MediaTools, AfconvertIsTriedFirstAndItsFailureOnlyReachesStderr) {
    // afconvert exists only on macOS; small stand-in scripts take its place to
    // show the order of the two tools and where afconvert's complaints go.
    hl::test::TempDir bin, data, temp;
    // Counts how often the command asks where ffmpeg is, which shows whether the fallback was
    // reached at all.
    int ffmpeg_runs = 0;
    auto files = std::make_shared<hl::base::FileScope>(data.path(), temp.path());
    files->picked_to_open(recording_.string());
    // Built by hand and passed straight to extract_audio, without the dispatcher, so that both
    // tools can be replaced. The lambda refers to the local counter, so the context must not
    // outlive this test.
    hl::media::ToolContext tools{hl::media::Layout(data.path()), files, [&] {
                                     ++ffmpeg_runs;
                                     return std::string("ffmpeg");
                                 }};

    tools.afconvert = (bin.path() / "afconvert-ok").string();
    write_bytes(tools.afconvert, "#!/bin/sh\nexit 0\n");
    // write_bytes creates a file that is not executable. Without this the script would fail to
    // start, and the test would see a missing tool instead of one that ran.
    fs::permissions(tools.afconvert, fs::perms::owner_all);
    // The script writes no sound, so its exit status of 0 alone settles the result.
    auto ok = hl::media::extract_audio(tools, recording_.string());
    EXPECT_TRUE(ok.ok) << ok.body;
    EXPECT_EQ(ffmpeg_runs, 0) << "a successful afconvert run is the answer";

    tools.afconvert = (bin.path() / "afconvert-bad").string();
    // Two lines on purpose: the whole error output has to reach the diagnostics, not just its
    // first line.
    write_bytes(tools.afconvert, "#!/bin/sh\nprintf 'unsupported file\\nsecond line' >&2\nexit 1\n");
    fs::permissions(tools.afconvert, fs::perms::owner_all);
    ::testing::internal::CaptureStderr();
    auto fallback = hl::media::extract_audio(tools, recording_.string());
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // The first tool's failure does not show in the answer; the call succeeds with the file that
    // ffmpeg made.
    ASSERT_TRUE(fallback.ok) << fallback.body;
    EXPECT_EQ(ffmpeg_runs, 1);
    EXPECT_NE(diagnostics.find("afconvert failed: unsupported file\nsecond line\n"), std::string::npos) << diagnostics;
    // If there is no audio stream, value_or supplies a null json, whose missing key reads as null
    // and fails the comparison instead of throwing.
    EXPECT_EQ(stream(probe(json::parse(fallback.body).get<std::string>()), "audio").value_or(json())["sample_rate"],
              "16000");
}

// ffmpeg reads a name with a colon as a protocol URL, and a concat list's line
// break starts a directive of its own: neither reaches a run.
TEST(MediaFfmpegInputs, OnlyAbsoluteFilePathsReachFfmpeg) {
    using hl::media::concat_list_text;
    using hl::media::file_input;
    // The last entry gives its length, 6, to keep the zero byte inside the string. Built from the
    // literal alone it would end there and become /d/a, an ordinary absolute path.
    for (const std::string& path : std::vector<std::string>{"", "in.webm", "concat:/d/a.mp4|/d/b.mp4", "http://127.0.0.1/x.mp4", "file:/etc/passwd",
                                   "pipe:0", "-i", "subdir/../x.mp4", std::string("/d/a\0b", 6)}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(file_input(path, "mov"), std::runtime_error);
        EXPECT_THROW(hl::media::file_output(path), std::runtime_error);
        // The bad path comes second, so a check of the first entry alone would not be enough.
        EXPECT_THROW(concat_list_text({"/d/ok.mp4", path}), std::runtime_error);
    }
    // The accepted form puts both whitelists ahead of -i, where they apply to opening this input.
    EXPECT_EQ(file_input("/d/in.webm", "mov"),
              (std::vector<std::string>{"-protocol_whitelist", "file", "-format_whitelist", "mov", "-i", "/d/in.webm"}));
    // These start with a slash, so the rule about absolute paths lets them by and the line break
    // itself must be refused; a lone carriage return counts as one.
    for (const char* path : {"/d/a.mp4'\nfile '/etc/passwd", "/d/a.mp4\r", "/d/\nb.mp4"}) {
        SCOPED_TRACE(path);
        // Written out because EXPECT_THROW checks only the exception's type, and the message has
        // to name the path as well.
        try {
            concat_list_text({path});
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "a clip path with a line break cannot be stitched: " + std::string(path));
        }
    }
}

// A playlist is a text ffmpeg would follow to other files, wherever they lie;
// named like a recording it must still be read as no recording at all.
TEST_F(MediaTools, APlaylistNamedLikeARecordingIsNotFollowed) {
    hl::test::TempDir elsewhere;
    // Lies outside the harness's folders and is not picked, so no command has been given leave to
    // read it.
    const fs::path secret = elsewhere.path() / "secret.ts";
    std::string made = shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 -f lavfi -i "
                             "testsrc=size=160x120:rate=10:duration=3 -c:a aac -c:v mpeg4 -f mpegts " +
                             quote(secret.string()) + " 2>&1");
    ASSERT_TRUE(fs::exists(secret)) << made;
    MediaHarness h;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"hls.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3.0,\n" + secret.string() + "\n#EXT-X-ENDLIST\n"},
        {"ffconcat.webm", "ffconcat version 1.0\nfile " + secret.filename().string() + "\n"},
    };
    // The ffconcat list names its neighbour, as a relative name the concat demuxer calls safe.
    fs::copy_file(secret, h.D() / "secret.ts");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lies in the data directory, so the path check accepts it and the list of allowed formats
        // has to stop it.
        const fs::path disguised = h.D() / c.name;
        write_bytes(disguised, c.text);
        ::testing::internal::CaptureStderr();
        std::string audio = h.err("extract_audio", {{"inputPath", disguised.string()}});
        ::testing::internal::GetCapturedStderr();
        // ffmpeg's own message shows that the file was turned down for its detected format,
        // whatever its extension says, and not for some later error.
        EXPECT_NE(audio.find("Format not on whitelist"), std::string::npos) << audio;
        const fs::path clip = h.D() / "clips" / "1" / "clip.mp4";
        std::string cut = h.err("extract_video_clip", {{"inputPath", disguised.string()}, {"startSec", 0}, {"durationSec", 1},
                                                       {"outputPath", clip.string()}});
        EXPECT_NE(cut.find("Format not on whitelist"), std::string::npos) << cut;
        // The refusal comes on opening the input, so no output may appear.
        EXPECT_FALSE(fs::exists(clip));
        // The fixed text does not tell the cause; this line shows only that no thumbnail is
        // answered for a playlist.
        EXPECT_EQ(h.err("generate_thumbnail", {{"videoPath", disguised.string()}, {"outputPath", (h.D() / "t.jpg").string()}}),
                  "Failed to generate thumbnail");
    }
}
