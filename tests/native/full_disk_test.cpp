// A data directory on a small tmpfs that fills up while a session writes to
// it: the recording keeps every whole piece and nothing torn, the database
// answers SQLite's own "database or disk is full" and stays intact, and both
// carry on once space is freed. Mounting needs root (or a user namespace the
// test is already inside); where it is refused the tests say so and skip.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/host.h"
#include "media/commands.h"
#include "media_harness.h"
#include "platform/sql_service.h"
#include "test_support.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A tmpfs of `size` mounted on a fresh folder, unmounted and removed when it goes.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& size) {
        char tmpl[] = "/tmp/houndlog-fulldisk-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            refusal_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        path_ = tmpl;
        std::string options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            refusal_ = "mounting a tmpfs on " + path_.string() + " was refused (" + std::strerror(errno) +
                       "); these tests need root or a user and mount namespace (unshare -rm)";
            ::rmdir(path_.c_str());
            return;
        }
        mounted_ = true;
    }
    ~SmallTmpfs() {
        if (!mounted_) return;
        // Lazily: a descriptor a failed check left open must not keep the mount.
        if (::umount2(path_.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "umount " << path_ << ": " << std::strerror(errno);
        ::rmdir(path_.c_str());
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }
    const fs::path& path() const { return path_; }

    std::uint64_t free_bytes() const {
        struct statvfs sv {};
        if (::statvfs(path_.c_str(), &sv) != 0) return 0;
        return std::uint64_t(sv.f_bavail) * sv.f_frsize;
    }

    // Takes all but `leave` bytes of the free space with one file.
    void fill_leaving(std::uint64_t leave) {
        std::uint64_t free = free_bytes();
        ASSERT_GT(free, leave);
        std::string chunk(64 * 1024, 'F');
        FILE* f = std::fopen(filler().c_str(), "ab");
        ASSERT_NE(f, nullptr);
        for (std::uint64_t left = free - leave; left > 0;) {
            std::size_t n = std::size_t(std::min<std::uint64_t>(left, chunk.size()));
            if (std::fwrite(chunk.data(), 1, n, f) != n) break;
            left -= n;
        }
        std::fclose(f);
    }
    void free_space() { fs::remove(filler()); }

private:
    fs::path filler() const { return path_ / "filler"; }
    fs::path path_;
    std::string refusal_;
    bool mounted_ = false;
};

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Video frames ffprobe decodes from the file, or -1 when it cannot read it at all.
int decodable_frames(const fs::path& file) {
    std::string out = run("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
                          file.string() + "'");
    try {
        return std::stoi(out);
    } catch (const std::exception&) {
        return -1;
    }
}

json bytes_json(std::string_view bytes) {
    std::vector<int> v(bytes.begin(), bytes.end());
    for (int& b : v) b &= 0xff;
    return json(v);
}

TEST(FullDisk, RecordingKeepsItsWholePiecesAndGoesOnWhenSpaceReturns) {
    SmallTmpfs disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();

    // A real two-stream WebM, sent as the page sends it: byte slices of about
    // the same size that ignore the container's structure.
    test::TempDir work;
    const fs::path source = work.path() / "source.webm";
    run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-t 6 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 400k -c:a libopus -f webm '" +
        source.string() + "'");
    const std::string whole = test::read_bytes(source);
    const int whole_frames = decodable_frames(source);
    ASSERT_GT(whole_frames, 60) << "ffmpeg made no usable recording";
    constexpr std::size_t kPiece = 40'001;
    ASSERT_GT(whole.size(), 5 * kPiece);
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < whole.size(); at += kPiece)
        pieces.push_back(std::string_view(whole).substr(at, kPiece));

    platform::ServiceContext ctx{disk.path(), work.path(), {}};
    auto host = std::make_unique<app::Host>(ctx);
    media::bind_commands(host->commands, std::make_shared<hl::base::FileScope>(ctx.data_dir, ctx.temp_dir));
    auto append = [&](std::string_view piece) {
        json request{{"cmd", "append_recording_chunk"}, {"args", {{"sessionId", 7}, {"data", bytes_json(piece)}}}};
        return test::call(*host->dispatcher, request.dump());
    };
    const fs::path recording = disk.path() / "clips" / "7" / "full_recording.webm";

    // Room for two and a half pieces: the third is written in part when the disk runs out.
    ASSERT_TRUE(append(pieces[0]).ok);
    disk.fill_leaving(2 * kPiece + kPiece / 2);
    std::size_t next = 1, kept = pieces[0].size();
    std::string failure;
    for (; next < pieces.size(); ++next) {
        auto o = append(pieces[next]);
        if (!o.ok) {
            failure = o.body;
            break;
        }
        EXPECT_EQ(json::parse(o.body), recording.string());
        kept += pieces[next].size();
    }
    ASSERT_LT(next, pieces.size()) << "the disk never filled";
    ASSERT_GE(next, 2u);
    EXPECT_EQ(failure.rfind("Failed to append to recording " + recording.string() + ": ", 0), 0u) << failure;
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;

    // Exactly the pieces that were acknowledged, byte for byte, and they play.
    // Trying again while the disk is still full changes nothing.
    EXPECT_FALSE(append(pieces[next]).ok);
    EXPECT_EQ(fs::file_size(recording), kept) << "a torn piece was left at the end";
    EXPECT_TRUE(test::read_bytes(recording) == whole.substr(0, kept));
    int good_frames = decodable_frames(recording);
    EXPECT_GT(good_frames, 0);
    EXPECT_LT(good_frames, whole_frames);

    // Space returns: the refused piece and the rest continue the same stream.
    disk.free_space();
    for (; next < pieces.size(); ++next) ASSERT_TRUE(append(pieces[next]).ok) << "piece " << next;
    EXPECT_TRUE(test::read_bytes(recording) == whole) << "the recording differs from what was sent";
    EXPECT_EQ(decodable_frames(recording), whole_frames);
}

class FullDiskDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
        platform::ServiceContext ctx{disk.path(), disk.path(), {}};
        host = std::make_unique<app::Host>(ctx);
        platform::register_sql_service(host->plugins, ctx);
        auto session = sql("execute", "INSERT INTO sessions (notes) VALUES (NULL)");
        ASSERT_TRUE(session.ok) << session.body;
        session_id = json::parse(session.body)[1].get<std::int64_t>();
    }
    void TearDown() override { host.reset(); }

    bridge::Outcome sql(const std::string& cmd, const std::string& query, const json& values = json::array()) {
        json request{{"cmd", "plugin:sql|" + cmd},
                     {"args", {{"db", platform::kMainDatabase}, {"query", query}, {"values", values}}}};
        return test::call(*host->dispatcher, request.dump());
    }
    // One event row as the live session stores it, with a scores text of the usual size.
    bridge::Outcome insert_event(int offset_ms) {
        return sql("execute",
                   "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, clip_path, "
                   "scores_json) VALUES ($1, $2, $3, $4, $5, $6)",
                   {session_id, offset_ms, "bark", 0.9, nullptr, std::string(1500, '1')});
    }
    std::int64_t stored_events() {
        auto o = sql("select", "SELECT COUNT(*) AS n FROM vocalization_events");
        EXPECT_TRUE(o.ok) << o.body;
        return o.ok ? json::parse(o.body)[0]["n"].get<std::int64_t>() : -1;
    }
    // The integrity check and the event count, read with a connection of its
    // own from what is on disk: rows left in an open transaction do not count.
    static std::pair<std::string, int> read_on_disk(const fs::path& db) {
        std::pair<std::string, int> out{"cannot read", -1};
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                out.first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
            if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM vocalization_events", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                out.second = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(raw);
        return out;
    }

    SmallTmpfs disk{"2m"};
    std::unique_ptr<app::Host> host;  // after disk: closes the database before the unmount
    std::int64_t session_id = 0;
};

TEST_F(FullDiskDatabase, EventRowsFailWithSqlitesOwnErrorAndTheDatabaseStaysWhole) {
    disk.fill_leaving(48 * 1024);
    int acknowledged = 0;
    std::string failure;
    for (int i = 0; i < 500 && failure.empty(); ++i) {
        auto o = insert_event(1000 * i);
        if (o.ok) ++acknowledged;
        else failure = o.body;
    }
    ASSERT_FALSE(failure.empty()) << "the disk never filled";
    EXPECT_EQ(failure, "error returned from database: (code: 13) database or disk is full");

    // Later writes while full, alone or in a transaction, fail the same way
    // and leave no transaction open on the shared connection.
    EXPECT_FALSE(insert_event(999'000).ok);
    auto batch = sql("execute",
                     "BEGIN; INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, "
                     "scores_json) VALUES ($1, 1, 'howl', 0.8, printf('%.60000c', 'x')); COMMIT;",
                     {session_id});
    EXPECT_FALSE(batch.ok);
    EXPECT_NE(batch.body.find("database or disk is full"), std::string::npos) << batch.body;

    // Reads go on; every acknowledged row is there and the file is sound.
    EXPECT_EQ(stored_events(), acknowledged);
    auto check = sql("select", "PRAGMA integrity_check");
    ASSERT_TRUE(check.ok) << check.body;
    EXPECT_EQ(json::parse(check.body), json::parse(R"([{"integrity_check":"ok"}])"));

    // Space returns: the next row commits, for this connection and on disk.
    disk.free_space();
    auto after = insert_event(1'000'000);
    ASSERT_TRUE(after.ok) << after.body;
    EXPECT_EQ(stored_events(), acknowledged + 1);
    host.reset();
    EXPECT_EQ(read_on_disk(disk.path() / "houndlog.db"), std::make_pair(std::string("ok"), acknowledged + 1));
}

}  // namespace
}  // namespace hl
