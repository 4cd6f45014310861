// The file commands over the media layout, on a private D with real files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "media/files.h"
#include "media_harness.h"

namespace fs = std::filesystem;
using hl::test::byte_array;
using hl::test::MediaHarness;
using hl::test::read_bytes;
using hl::test::write_bytes;
using nlohmann::json;

namespace {

// Turns the JSON array of byte numbers that read_clip and read_pet_photo answer back into raw
// bytes, so they can be compared with file contents. The cast keeps the low eight bits: 137
// becomes the byte 0x89. An element that is not a number makes get<int> throw, which fails the
// test; an empty array gives an empty string.
std::string bytes_of(const json& array) {
    std::string out;
    for (const auto& b : array) out.push_back(static_cast<char>(b.get<int>()));
    return out;
}

}  // namespace

// Each test builds its own MediaHarness, so folders and files of one test are not seen by the
// next. The calls within a test share that harness and build on each other: here the path answered
// by the first save is the one read back after the second.
TEST(MediaFiles, ClipsDirIsCreatedOnDemandAndClipsLandInTheSessionFolder) {
    MediaHarness h;
    EXPECT_EQ(h.ok("get_clips_dir"), (h.D() / "clips").string());
    EXPECT_TRUE(fs::is_directory(h.D() / "clips"));

    // Negative ids keep their sign in the folder name.
    json path = h.ok("save_clip", {{"sessionId", -7}, {"filename", "_share_card.png"}, {"data", byte_array({9, 8, 7, 6})}});
    EXPECT_EQ(path, (h.D() / "clips" / "-7" / "_share_card.png").string());
    // The literal can be compared as a C string because none of the bytes is zero; a zero would
    // cut the expected text short.
    EXPECT_EQ(read_bytes(path.get<std::string>()), "\x09\x08\x07\x06");

    // A second save empties the file before writing: no tail of the longer one survives.
    h.ok("save_clip", {{"sessionId", -7}, {"filename", "_share_card.png"}, {"data", byte_array({1})}});
    // Four bytes were there before. Writing over them without emptying the file would leave 01 08
    // 07 06 here.
    EXPECT_EQ(read_bytes(path.get<std::string>()), "\x01");
    EXPECT_EQ(bytes_of(h.ok("read_clip", {{"path", path}})), "\x01");
}

// A file name must be one plain component. The names cover a climb out of the folder, a subfolder,
// an absolute path, the two dot entries, the empty name and a name with a zero byte inside.
TEST(MediaFiles, SaveClipRefusesNamesThatAreNotPlainFileNames) {
    MediaHarness h;
    // The length 3 matters for the last name: built from the literal alone, the string would stop
    // at the zero byte and become "a", which is a plain name.
    for (const std::string& name : std::vector<std::string>{"../escape.png", "sub/clip.mp4", "/tmp/abs.png", ".", "..", "", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        std::string text = h.err("save_clip", {{"sessionId", 1}, {"filename", name}, {"data", byte_array({1})}});
        EXPECT_NE(text.find("expected a plain file name"), std::string::npos) << text;
    }
    // This is where "../escape.png" would land when joined to the session folder clips/1.
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "escape.png"));
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "1")) << "a refused call must not create the session folder";
}

// Three kinds of failure with their exact texts: a missing file, a folder inside the data folder,
// and the data folder itself. The first two pass the scope check and carry the system's error with
// its number; the third is turned down by the scope check and carries its wording instead.
TEST(MediaFiles, ReadClipFailureNamesThePathAndTheSystemError) {
    MediaHarness h;
    // Only clips is made, not the session folder 4, so the missing path below lacks both its
    // folder and its file.
    fs::create_directories(h.D() / "clips");
    std::string missing = (h.D() / "clips" / "4" / "nope.mp4").string();
    EXPECT_EQ(h.err("read_clip", {{"path", missing}}),
              "Failed to read clip " + missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(h.err("read_clip", {{"path", (h.D() / "clips").string()}}),
              "Failed to read clip " + (h.D() / "clips").string() + ": Is a directory (os error 21)");
    EXPECT_EQ(h.err("read_clip", {{"path", h.D().string()}}), "Failed to read clip " + h.D().string() + ": forbidden path: " +
                                                                  h.D().string() + " (a whole folder of the app's, not a file in it)");
}

TEST(MediaFiles, CopyFileCopiesContentsAndPermissionBits) {
    MediaHarness h;
    fs::path src = h.D() / "card.png", dest = h.tmp() / "saved.png";
    write_bytes(src, "PNGDATA");
    // 0640 is unlike the 0644 a new file gets under the common umask 022, so finding it on the
    // copy shows that the bits came from the source.
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
    // Longer than the seven bytes of the source, so a copy that did not empty the destination
    // would leave a visible tail.
    write_bytes(dest, "an older, longer file that gets replaced");

    EXPECT_TRUE(h.ok("copy_file", {{"src", src.string()}, {"dest", dest.string()}}).is_null());
    EXPECT_EQ(read_bytes(dest), "PNGDATA");
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The destination's folder is not created.
    EXPECT_EQ(h.err("copy_file", {{"src", src.string()}, {"dest", (h.tmp() / "no" / "x.png").string()}}),
              "No such file or directory (os error 2)");
    // A missing source gives the same text as a missing destination folder: copy_file passes on
    // the system's reason without a prefix or a path.
    EXPECT_EQ(h.err("copy_file", {{"src", (h.D() / "missing").string()}, {"dest", dest.string()}}),
              "No such file or directory (os error 2)");
}

// The contents go to a neighbour named like the target plus ".tmp", as the error texts below show,
// so a failed save leaves the older export as it was. After a successful one the neighbour must be
// gone.
TEST(MediaFiles, SaveExportReplacesTheFileWholeOrLeavesNothing) {
    MediaHarness h;
    fs::path dest = h.tmp() / "rex.csv";
    write_bytes(dest, "an older export");
    EXPECT_TRUE(h.ok("save_export", {{"path", dest.string()}, {"contents", "date,planned\r\n"}}).is_null());
    EXPECT_EQ(read_bytes(dest), "date,planned\r\n");
    EXPECT_FALSE(fs::exists(h.tmp() / "rex.csv.tmp"));

    // A folder that is not there, and one that is a file: the system's reason, and nothing written.
    const fs::path missing = h.tmp() / "no" / "rex.csv";
    EXPECT_EQ(h.err("save_export", {{"path", missing.string()}, {"contents", "x"}}),
              "Failed to save the export: cannot create " + missing.string() + ".tmp: No such file or directory (os error 2)");
    const fs::path under_file = dest / "rex.csv";
    // Here a regular file is used as if it were a folder, so the system answers "Not a directory"
    // (20) and not "No such file" (2). The path also runs through the export saved above, whose
    // contents are checked again afterwards.
    EXPECT_EQ(h.err("save_export", {{"path", under_file.string()}, {"contents", "x"}}),
              "Failed to save the export: cannot create " + under_file.string() + ".tmp: Not a directory (os error 20)");
    EXPECT_EQ(read_bytes(dest), "date,planned\r\n");
    // The scope check answers before the system is asked to create anything, so this text has no
    // ".tmp" path and no error number.
    EXPECT_EQ(h.err("save_export", {{"path", "/etc/rex.csv"}, {"contents", "x"}}),
              "Failed to save the export: forbidden path: /etc/rex.csv (outside the app's data and temporary folders)");
}

TEST(MediaFiles, CopyFileOntoItselfKeepsTheContents) {
    // Opening the destination truncates it; when it is the source, a plain
    // copy would end with an empty file.
    MediaHarness h;
    fs::path src = h.D() / "photo.jpg";
    write_bytes(src, "JPEGDATA");
    fs::create_symlink(src, h.D() / "alias.jpg");
    EXPECT_TRUE(h.ok("copy_file", {{"src", src.string()}, {"dest", src.string()}}).is_null());
    // The two paths differ as text but lead to the same file, so comparing the strings would not
    // be enough to notice a copy onto itself.
    EXPECT_TRUE(h.ok("copy_file", {{"src", src.string()}, {"dest", (h.D() / "alias.jpg").string()}}).is_null());
    // One check after both copies is enough: either of them emptying the file would show here,
    // since both end at photo.jpg.
    EXPECT_EQ(read_bytes(src), "JPEGDATA");
}

// Pieces are added at the end in the order of the calls, the first call creates the session folder
// and file, and each call answers the same path. Deleting is allowed when there is nothing to
// delete, and then creates nothing either.
TEST(MediaFiles, RecordingGrowsByAppendsAndCanBeDeleted) {
    MediaHarness h;
    EXPECT_TRUE(h.ok("delete_recording", {{"sessionId", 5}}).is_null()) << "nothing to delete is fine";
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "5"));

    json first = h.ok("append_recording_chunk", {{"sessionId", 5}, {"data", byte_array({1, 2})}});
    json second = h.ok("append_recording_chunk", {{"sessionId", 5}, {"data", byte_array({3})}});
    EXPECT_EQ(first, (h.D() / "clips" / "5" / "full_recording.webm").string());
    EXPECT_EQ(first, second);
    EXPECT_EQ(read_bytes(first.get<std::string>()), std::string("\x01\x02\x03", 3));

    EXPECT_TRUE(h.ok("delete_recording", {{"sessionId", 5}}).is_null());
    EXPECT_FALSE(fs::exists(first.get<std::string>()));
    EXPECT_TRUE(fs::is_directory(h.D() / "clips" / "5")) << "only the recording goes";
}

// A session counts when its folder name is exactly how its id is written and the folder holds
// full_recording.webm. The answer is a list of numbers in ascending order, not of folder names.
TEST(MediaFiles, ListRecordedSessionsNamesTheSessionsWhoseRecordingRemains) {
    MediaHarness h;
    EXPECT_EQ(h.ok("list_recorded_sessions"), json::array());
    EXPECT_FALSE(fs::exists(h.D() / "clips")) << "listing creates nothing";

    // Folders a session id names, with and without a recording, beside ones it cannot name.
    for (const char* name : {"12", "3", "-4", "100"}) write_bytes(h.D() / "clips" / name / "full_recording.webm", "x");
    write_bytes(h.D() / "clips" / "7" / "reel.mp4", "x");  // its recording already used up
    // "007" and "+5" could be parsed as numbers, but the ids 7 and 5 are not written that way, so
    // a later call with the id would go to another folder. The row of nines does not fit in 64
    // bits, whose signed maximum is 9223372036854775807.
    for (const char* name : {"007", "+5", "5x", "x", "99999999999999999999", ".webm"})
        write_bytes(h.D() / "clips" / name / "full_recording.webm", "x");
    write_bytes(h.D() / "clips" / "8", "a file, not a folder");
    // The order is numeric: as text, "100" and "12" would come before "3".
    EXPECT_EQ(h.ok("list_recorded_sessions"), json({-4, 3, 12, 100}));

    h.ok("delete_recording", {{"sessionId", 12}});
    // Deleting removes the recording and leaves the folder, so session 12 drops out because its
    // file is gone, not its folder.
    EXPECT_EQ(h.ok("list_recorded_sessions"), json({-4, 3, 100}));
}

// Clips are picked by name alone. Left out are the reel and its thumbnail, the full recording, the
// share card, an extension in capitals, a name that is nothing but ".webm", one ending in ".tmp"
// and one without an extension.
TEST(MediaFiles, ListSessionClipsKeepsClipsInByteOrder) {
    MediaHarness h;
    EXPECT_EQ(h.ok("list_session_clips", {{"sessionId", 8}}), json::array());
    EXPECT_FALSE(fs::exists(h.D() / "clips")) << "listing creates nothing";

    fs::path dir = h.D() / "clips" / "8";
    for (const char* name : {"clip_9500ms.mp4", "clip_12000ms.mp4", "reel.mp4", "reel_thumb.jpg", "full_recording.webm",
                             "_share_card.png", "CLIP_1000MS.MP4", "clip.part.webm", ".webm", "clip_500ms.mp4.tmp",
                             "noext"})
        write_bytes(dir / name, "x");
    fs::create_directory(dir / "folder.mp4");  // the entry's kind is not checked

    json expected = json::array();
    // Names are compared byte by byte, not by their numbers: "." (0x2E) sorts before "_" (0x5F),
    // and "12000" before "9500" because "1" is less than "9".
    for (const char* name : {"clip.part.webm", "clip_12000ms.mp4", "clip_9500ms.mp4", "folder.mp4"})
        expected.push_back((dir / name).string());
    EXPECT_EQ(h.ok("list_session_clips", {{"sessionId", 8}}), expected);
}

// File names are bytes; one that is not UTF-8 must not fail the whole
// answer. It is listed with U+FFFD in place of the bad bytes.
TEST(MediaFiles, ListSessionClipsNamesNonUtf8FilesWithReplacementCharacters) {
    MediaHarness h;
    fs::path dir = h.D() / "clips" / "9";
    write_bytes(dir / "clip_100ms.mp4", "x");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \xfe would swallow the 200 of "200ms".
    write_bytes(dir / "clip_\xff\xfe" "200ms.mp4", "x");
    // Each of the two bad bytes gets its own U+FFFD, which is EF BF BD in UTF-8, so six bytes
    // stand where two were.
    json expected = json::array({(dir / "clip_100ms.mp4").string(), (dir / "clip_\xEF\xBF\xBD\xEF\xBF\xBD" "200ms.mp4").string()});
    EXPECT_EQ(h.ok("list_session_clips", {{"sessionId", 9}}), expected);
}

// The command answers null while there is no reel, even when the session folder itself is missing,
// and the full path once the file is there.
TEST(MediaFiles, ReelPathOnlyOnceTheReelExists) {
    MediaHarness h;
    EXPECT_TRUE(h.ok("get_reel_path", {{"sessionId", 3}}).is_null());
    write_bytes(h.D() / "clips" / "3" / "reel.mp4", "reel");
    EXPECT_EQ(h.ok("get_reel_path", {{"sessionId", 3}}), (h.D() / "clips" / "3" / "reel.mp4").string());
}

TEST(MediaFiles, DeletingSessionAndAllClips) {
    MediaHarness h;
    EXPECT_TRUE(h.ok("delete_session_clips", {{"sessionId", 1}}).is_null());
    EXPECT_TRUE(h.ok("delete_all_clips").is_null());
    EXPECT_FALSE(fs::exists(h.D() / "clips")) << "a fresh installation keeps no clips folder";

    write_bytes(h.D() / "clips" / "1" / "clip_1ms.mp4", "a");
    // A file two levels down shows that deleting a session removes its folder with everything
    // below it.
    write_bytes(h.D() / "clips" / "1" / "nested" / "deep.bin", "b");
    write_bytes(h.D() / "clips" / "2" / "reel.mp4", "c");
    // The photo and the database lie beside the clips folder and must survive both deletions; they
    // are read back at the end.
    write_bytes(h.D() / "photos" / "pet_profile.jpg", "dog");
    write_bytes(h.D() / "houndlog.db", "db");

    EXPECT_TRUE(h.ok("delete_session_clips", {{"sessionId", 1}}).is_null());
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "1"));
    EXPECT_TRUE(fs::exists(h.D() / "clips" / "2" / "reel.mp4"));

    EXPECT_TRUE(h.ok("delete_all_clips").is_null());
    // When there was a clips folder, deleting all clips leaves it in place and empty, unlike the
    // first call above, which had none and made none.
    EXPECT_TRUE(fs::is_directory(h.D() / "clips"));
    EXPECT_TRUE(fs::is_empty(h.D() / "clips"));
    EXPECT_EQ(read_bytes(h.D() / "photos" / "pet_profile.jpg"), "dog");
    EXPECT_EQ(read_bytes(h.D() / "houndlog.db"), "db");
}

// The stored name is pet_profile plus the source's extension with its case kept. Without a usable
// extension it is ".jpg": that covers "dog", "dog." with nothing after the dot, and ".dogrc",
// where the leading dot starts the name. In "my.dog.webp" the last dot decides.
TEST(MediaFiles, PetPhotoKeepsTheSourceExtension) {
    struct Case {
        const char* source;
        const char* stored;
    } cases[] = {
        {"dog.png", "pet_profile.png"},    {"dog.PNG", "pet_profile.PNG"}, {"dog", "pet_profile.jpg"},
        {".dogrc", "pet_profile.jpg"},     {"dog.", "pet_profile.jpg"},    {"my.dog.webp", "pet_profile.webp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // A fresh harness for each case, since photos with different extensions stay side by side
        // and one left by an earlier case could hide a failure.
        MediaHarness h;
        fs::path src = h.tmp() / c.source;
        write_bytes(src, std::string("photo of ") + c.source);
        json stored = h.ok("save_pet_photo", {{"sourcePath", src.string()}});
        EXPECT_EQ(stored, (h.D() / "photos" / c.stored).string());
        EXPECT_EQ(read_bytes(h.D() / "photos" / c.stored), std::string("photo of ") + c.source);
    }
}

TEST(MediaFiles, ReadPetPhotoFindsAnyPhotoKindRegardlessOfCase) {
    MediaHarness h;
    EXPECT_TRUE(h.ok("read_pet_photo").is_null()) << "no photos folder";
    fs::create_directories(h.D() / "photos");
    // The raw answer text is compared here, because the exact spelling of the answer is what is
    // being checked.
    EXPECT_EQ(h.call("read_pet_photo").body, "null") << "an empty folder answers null, not []";

    write_bytes(h.D() / "photos" / "notes.txt", "not a photo");
    EXPECT_TRUE(h.ok("read_pet_photo").is_null());

    fs::path src = h.tmp() / "Rex.PNG";
    // Six bytes: 0x89, the letters PNG, carriage return and line feed. The first is above 0x7F and
    // not valid text, so the photo has to travel as byte numbers.
    write_bytes(src, std::string("\x89PNG\r\n", 6));
    EXPECT_EQ(h.ok("save_pet_photo", {{"sourcePath", src.string()}}), (h.D() / "photos" / "pet_profile.PNG").string());
    EXPECT_EQ(bytes_of(h.ok("read_pet_photo")), std::string("\x89PNG\r\n", 6));

    // An earlier photo with another extension stays.
    write_bytes(h.tmp() / "rex.jpg", "jpeg");
    h.ok("save_pet_photo", {{"sourcePath", (h.tmp() / "rex.jpg").string()}});
    EXPECT_TRUE(fs::exists(h.D() / "photos" / "pet_profile.PNG"));
    EXPECT_TRUE(fs::exists(h.D() / "photos" / "pet_profile.jpg"));

    EXPECT_EQ(h.err("save_pet_photo", {{"sourcePath", (h.tmp() / "gone.png").string()}}),
              "No such file or directory (os error 2)");
}

TEST(MediaFiles, StorageStatsOnAFreshInstallation) {
    MediaHarness h;
    // Every key is present even when nothing has been stored, with zeros and an empty sessions
    // list, and asking must not fail on the missing folders.
    json expected = {{"clips_bytes", 0}, {"clips_count", 0}, {"photos_bytes", 0}, {"photos_count", 0},
                     {"db_bytes", 0},    {"total_bytes", 0}, {"sessions", json::array()}};
    EXPECT_EQ(h.ok("get_storage_stats"), expected);

    write_bytes(h.D() / "houndlog.db", std::string(4096, 'd'));
    expected["db_bytes"] = 4096;
    expected["total_bytes"] = 4096;
    EXPECT_EQ(h.ok("get_storage_stats"), expected);

    // Data still in the write-ahead log belongs to the database too.
    write_bytes(h.D() / "houndlog.db-wal", std::string(8240, 'w'));
    write_bytes(h.D() / "houndlog.db-shm", std::string(32768, 's'));
    // The database counts with its two side files: 4096 + 8240 + 32768 = 45104 bytes. The total is
    // the same as long as there are no clips or photos.
    expected["db_bytes"] = 4096 + 8240 + 32768;
    expected["total_bytes"] = 4096 + 8240 + 32768;
    EXPECT_EQ(h.ok("get_storage_stats"), expected);
}

// Sizes come from the entries themselves at any depth. The clips totals take in everything below
// clips, while the sessions list has just the real folders directly in it, so the totals can
// exceed the sum of the sessions.
TEST(MediaFiles, StorageStatsCountTreesWithoutFollowingLinks) {
    MediaHarness h;
    fs::path clips = h.D() / "clips";
    write_bytes(clips / "12" / "clip_1ms.mp4", std::string(1000, 'a'));
    write_bytes(clips / "12" / "sub" / "deeper" / "x.bin", std::string(24, 'b'));
    // A link counts as one file of its own size, never as its big target.
    write_bytes(h.tmp() / "big.bin", std::string(100000, 'z'));
    std::string target = (h.tmp() / "big.bin").string();
    fs::create_symlink(target, clips / "12" / "link.mp4");
    // A link to a folder is not a session folder and is not walked into.
    fs::create_directory_symlink(clips / "12", clips / "99");
    write_bytes(clips / "stray.txt", "sss");                 // counts in the totals only
    write_bytes(clips / "7" / "reel.mp4", std::string(500, 'r'));
    write_bytes(h.D() / "photos" / "pet_profile.jpg", std::string(300, 'p'));
    write_bytes(h.D() / "houndlog.db", std::string(2048, 'd'));

    json stats = h.ok("get_storage_stats");
    // The size of a symbolic link is the length of the path stored in it, so both expected values
    // are taken from the path texts. Following the first link would add 100000 bytes instead.
    std::uint64_t link12 = target.size(), link99 = (clips / "12").string().size();
    std::uint64_t session12 = 1000 + 24 + link12;
    EXPECT_EQ(stats["clips_bytes"], session12 + link99 + 3 + 500);
    // Three entries in session 12 (the clip, x.bin two folders down, and the link), then the link
    // 99, stray.txt and the reel: six in all. Folders are not counted.
    EXPECT_EQ(stats["clips_count"], 3 + 1 + 1 + 1);
    EXPECT_EQ(stats["photos_bytes"], 300);
    EXPECT_EQ(stats["photos_count"], 1);
    EXPECT_EQ(stats["db_bytes"], 2048);
    EXPECT_EQ(stats["total_bytes"], 2048 + 300 + session12 + link99 + 3 + 500);

    auto sessions = stats["sessions"];
    ASSERT_EQ(sessions.size(), 2u);
    // Sorting makes the check independent of the order in which the folders were listed. The ids
    // are strings, so "12" comes before "7".
    std::sort(sessions.begin(), sessions.end(),
              [](const json& a, const json& b) { return a["session_id"] < b["session_id"]; });
    EXPECT_EQ(sessions[0], (json{{"session_id", "12"}, {"bytes", session12}, {"file_count", 3}}));
    EXPECT_TRUE(sessions[0]["session_id"].is_string());
    EXPECT_EQ(sessions[1], (json{{"session_id", "7"}, {"bytes", 500}, {"file_count", 1}}));
}

TEST(MediaFiles, StorageStatsNameNonUtf8FoldersWithReplacementCharacters) {
    MediaHarness h;
    write_bytes(h.D() / "clips" / "ab\xff" / "clip.mp4", "12345");
    json stats = h.ok("get_storage_stats");
    ASSERT_EQ(stats["sessions"].size(), 1u);
    // The folder name is reported as it stands, with the bad byte replaced; it need not be a
    // number, unlike in list_recorded_sessions.
    EXPECT_EQ(stats["sessions"][0]["session_id"], "ab\xEF\xBF\xBD");
    EXPECT_EQ(stats["sessions"][0]["bytes"], 5);
}

// One folder that cannot be listed makes the size of every tree above it zero, so a caller does
// not take a partial sum for the whole. Trees beside it are measured as usual.
TEST(MediaFiles, TreeSizeIsZeroNotAPartialSumWhenAFolderCannotBeListed) {
    MediaHarness h;
    fs::path clips = h.D() / "clips";
    write_bytes(clips / "1" / "clip.mp4", "aaaa");
    write_bytes(clips / "1" / "locked" / "x.mp4", "bb");
    write_bytes(clips / "2" / "clip.mp4", "ccc");
    // The child process below may measure as another user, who needs read and search rights on
    // this folder to reach the clips inside it.
    fs::permissions(h.D(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chmod((clips / "1" / "locked").c_str(), 0), 0);

    using hl::media::TreeSize;
    auto measure = [&] {
        return std::array<TreeSize, 3>{hl::media::tree_size(clips), hl::media::tree_size(clips / "1"),
                                       hl::media::tree_size(clips / "2")};
    };
    std::array<TreeSize, 3> sizes{};
    if (::geteuid() != 0) {
        sizes = measure();
    } else {
        // Root lists every folder whatever its bits; measure as "nobody".
        int fds[2];
        // Giving up root cannot be undone in the same process, so a child does it, and the pipe
        // brings its results back.
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            // The group has to change first: once the user is no longer root, setgid would be
            // refused. The child leaves through _exit on each path, since a normal return would
            // run the harness's destructor and the rest of the tests a second time.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            auto r = measure();
            ::_exit(::write(fds[1], &r, sizeof r) == sizeof r ? 0 : 3);
        }
        ::close(fds[1]);
        // With the parent's write end closed above, a child that exits early makes this read
        // return 0 instead of waiting for ever. The results cross as raw memory, which works as
        // long as TreeSize holds plain values and no pointers.
        ASSERT_EQ(::read(fds[0], &sizes, sizeof sizes), static_cast<ssize_t>(sizeof sizes));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Exit status 2 means the change of user failed and 3 that the results were not fully
        // written.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::chmod((clips / "1" / "locked").c_str(), 0755);

    // Not 7, the sum of the 4 and 3 bytes that could be read: the locked folder lies two levels
    // down and still zeroes the whole tree.
    EXPECT_EQ(sizes[0].bytes, 0u);
    EXPECT_EQ(sizes[0].files, 0u);
    EXPECT_EQ(sizes[1].bytes, 0u);
    EXPECT_EQ(sizes[1].files, 0u);
    EXPECT_EQ(sizes[2].bytes, 3u) << "a readable sibling still counts";
    EXPECT_EQ(sizes[2].files, 1u);
}

// Every path the page names to a file or tool command must lie below D or the
// temporary folder (links and ".." resolved), or be the user's pick in a
// dialog: a script in the page reads no ~/.ssh and writes no autostart entry.
TEST(MediaFiles, EveryPathThePageNamesStaysInTheScope) {
    MediaHarness h;
    hl::test::TempDir home;
    const fs::path secret = home.path() / "id_rsa", inside = h.D() / "clips" / "1" / "clip_1ms.mp4";
    write_bytes(secret, "PRIVATE KEY");
    write_bytes(inside, "clip");
    fs::create_directory_symlink(home.path(), h.D() / "escape");  // a link inside pointing out
    const std::string via_link = (h.D() / "escape" / "id_rsa").string();
    const std::string autostart = (home.path() / "autostart.desktop").string();
    const std::string out_via_link = (h.D() / "escape" / "autostart.desktop").string();
    const std::string in = inside.string(), out = (h.D() / "clips" / "1" / "out.mp4").string();

    // Each row has one path that must be refused, named in the refusal as it was sent, not as
    // resolved. Relative paths are refused even if such a file exists below the data folder, and
    // "concat:", "file:" and "http:" inputs are judged as whole texts, so they do not reach the
    // media tool as protocols.
    struct Case {
        const char* command;
        json args;
        std::string refused;  // the path the refusal names
    } cases[] = {
        {"read_clip", {{"path", secret.string()}}, secret.string()},
        {"read_clip", {{"path", via_link}}, via_link},
        {"read_clip", {{"path", "clips/1/clip_1ms.mp4"}}, "clips/1/clip_1ms.mp4"},
        {"read_clip", {{"path", (h.D() / "clips" / ".." / ".." / "x").string()}}, (h.D() / "clips" / ".." / ".." / "x").string()},
        {"copy_file", {{"src", secret.string()}, {"dest", (h.D() / "stolen").string()}}, secret.string()},
        {"copy_file", {{"src", in}, {"dest", autostart}}, autostart},
        {"copy_file", {{"src", in}, {"dest", out_via_link}}, out_via_link},
        {"copy_file", {{"src", in}, {"dest", h.D().string()}}, h.D().string()},
        {"save_pet_photo", {{"sourcePath", secret.string()}}, secret.string()},
        {"save_pet_photo", {{"sourcePath", via_link}}, via_link},
        {"extract_video_clip", {{"inputPath", secret.string()}, {"startSec", 0}, {"durationSec", 1}, {"outputPath", out}}, secret.string()},
        {"extract_video_clip", {{"inputPath", in}, {"startSec", 0}, {"durationSec", 1}, {"outputPath", autostart}}, autostart},
        {"extract_video_clip", {{"inputPath", in}, {"startSec", 0}, {"durationSec", 1}, {"outputPath", "clip.mp4"}}, "clip.mp4"},
        {"extract_video_clip", {{"inputPath", "concat:" + in + "|" + secret.string()}, {"startSec", 0}, {"durationSec", 1}, {"outputPath", out}},
         "concat:" + in + "|" + secret.string()},
        {"generate_thumbnail", {{"videoPath", secret.string()}, {"outputPath", out}}, secret.string()},
        {"generate_thumbnail", {{"videoPath", in}, {"outputPath", out_via_link}}, out_via_link},
        {"extract_audio", {{"inputPath", secret.string()}}, secret.string()},
        {"extract_audio", {{"inputPath", "file:" + secret.string()}}, "file:" + secret.string()},
        {"generate_reel", {{"sessionId", 1}, {"clipPaths", {in, secret.string()}}}, secret.string()},
        {"generate_reel", {{"sessionId", 1}, {"clipPaths", {"http://127.0.0.1:9/clip.mp4"}}}, "http://127.0.0.1:9/clip.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        std::string text = h.err(c.command, c.args);
        // Commands put their own words before the refusal, so the text is searched for, not
        // compared whole.
        EXPECT_NE(text.find("forbidden path: " + c.refused), std::string::npos) << text;
    }
    EXPECT_EQ(read_bytes(secret), "PRIVATE KEY");
    // This covers the rows through the link too, because "escape" leads to the same folder.
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_FALSE(fs::exists(h.D() / "stolen"));
    EXPECT_FALSE(fs::exists(out));
    // The key file has no extension, so a photo taken from it would have been stored under this
    // name.
    EXPECT_FALSE(fs::exists(h.D() / "photos" / "pet_profile.jpg"));
    // The reel row begins with an admissible clip. No list file may exist even so: every path is
    // checked before anything is written.
    EXPECT_FALSE(fs::exists(h.D() / "clips" / "1" / "concat_list.txt"));
    EXPECT_EQ(h.err("read_clip", {{"path", secret.string()}}),
              "Failed to read clip " + secret.string() + ": forbidden path: " + secret.string() +
                  " (outside the app's data and temporary folders)");
}

// The dialogs' picks: a recording chosen to open is read (an import reads it
// several times); an export's destination chosen to save is written once.
TEST(MediaFiles, DialogPicksAreAdmittedAsPicked) {
    MediaHarness h;
    hl::test::TempDir home;
    const fs::path photo = home.path() / "Rex.png", card = h.D() / "clips" / "1" / "_share_card.png";
    const fs::path chosen = home.path() / "Rex card.png";
    write_bytes(photo, "png");
    write_bytes(card, "card");

    h.picked_to_open(photo);
    EXPECT_EQ(h.ok("save_pet_photo", {{"sourcePath", photo.string()}}), (h.D() / "photos" / "pet_profile.png").string());
    EXPECT_EQ(bytes_of(h.ok("read_clip", {{"path", photo.string()}})), "png");
    EXPECT_NE(h.err("copy_file", {{"src", card.string()}, {"dest", photo.string()}}).find("forbidden path"), std::string::npos)
        << "a pick to open is not one to write";

    // The same call is refused before the pick and accepted after it, so it is the pick that
    // admits the path.
    EXPECT_NE(h.err("copy_file", {{"src", card.string()}, {"dest", chosen.string()}}).find("forbidden path"), std::string::npos);
    h.picked_to_save(chosen);
    EXPECT_TRUE(h.ok("copy_file", {{"src", card.string()}, {"dest", chosen.string()}}).is_null());
    EXPECT_EQ(read_bytes(chosen), "card");
    // The source is changed so that a second copy, if it went through, would show as "other" in
    // the chosen file.
    write_bytes(card, "other");
    EXPECT_NE(h.err("copy_file", {{"src", card.string()}, {"dest", chosen.string()}}).find("forbidden path"), std::string::npos)
        << "once";
    EXPECT_EQ(read_bytes(chosen), "card");
}
