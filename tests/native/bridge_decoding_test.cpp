// Argument decoding and dispatch refusals: what a malformed call answers, and
// that no command body runs for it.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <set>
#include <thread>

#include "bridge/dispatcher.h"
#include "test_support.h"

namespace hl::bridge {
namespace {

// A command table whose every command echoes its decoded arguments, so a
// test sees both whether the body ran and what it received.
struct EchoBridge {
    // The members are built in this order, and the dispatcher comes last because it is given the
    // three above it. The table is still empty at that moment; the constructor's body fills it,
    // and the dispatcher has to see those later bindings.
    CommandTable commands;
    PluginRegistry plugins;
    Acl acl;
    // Atomic because one executor runs its tasks on a separate thread, while the test reads the
    // count from its own.
    std::atomic<int> body_runs{0};
    Dispatcher dispatcher;

    // Gives the dispatcher two executors, one that runs a task on a detached thread and one that
    // hands it to GLib's main loop, then binds the same echoing body to each declared command.
    EchoBridge()
        : dispatcher(commands, plugins, acl,
                     Executors{[](Task t) { std::thread(std::move(t)).detach(); }, [](Task t) {
                                   // g_idle_add carries one untyped pointer, so the task moves to
                                   // the heap and the callback owns it from then on. It runs only
                                   // when the default main context is iterated; a caller that
                                   // waits without iterating it would not see the task run.
                                   auto* heap = new Task(std::move(t));
                                   g_idle_add(
                                       [](gpointer p) {
                                           auto* f = static_cast<Task*>(p);
                                           (*f)();
                                           delete f;
                                           // Removes the source after this one run. Kept, it would
                                           // be called again with the task already deleted.
                                           return G_SOURCE_REMOVE;
                                       },
                                       heap);
                               }}) {
        for (const auto& declared : declared_commands()) {
            // The lambda refers to the entry in the declared table, not to a copy, so that table
            // must outlive the bridge. It holds `this` as well, so the bridge has to stay alive
            // while a call is running.
            commands.bind(declared.name, [this, &declared](const Args& a) {
                // Counted on entry, before an argument is read, so a call that gets as far as the
                // body shows up even if reading then fails.
                ++body_runs;
                // nlohmann::json sorts an object's members by key, so the expected results are
                // alphabetical whatever order the call used: save_clip answers data, filename,
                // sessionId.
                nlohmann::json out = nlohmann::json::object();
                for (const auto& arg : declared.args) {
                    // Each declared type is read back through its own accessor. A new ArgType
                    // needs a case here, or the echo would lack that argument.
                    switch (arg.type) {
                        case ArgType::Text: out[std::string(arg.name)] = a.text(arg.name); break;
                        case ArgType::Integer: out[std::string(arg.name)] = a.integer(arg.name); break;
                        // The value is a floating-point number, so an integer sent for it is
                        // echoed with a fraction: 2 comes back as 2.0.
                        case ArgType::Number: out[std::string(arg.name)] = a.number(arg.name); break;
                        case ArgType::U16: out[std::string(arg.name)] = a.u16(arg.name); break;
                        case ArgType::Boolean: out[std::string(arg.name)] = a.boolean(arg.name); break;
                        case ArgType::Bytes: {
                            std::vector<int> values;
                            // Read as unsigned and stored as int, so the echo is a list of numbers
                            // from 0 to 255. Through a signed char the byte 255 would come back as
                            // -1.
                            for (unsigned char byte : a.bytes(arg.name)) values.push_back(byte);
                            out[std::string(arg.name)] = values;
                            break;
                        }
                        case ArgType::TextList: out[std::string(arg.name)] = a.texts(arg.name); break;
                        // The body gets an object as JSON text. Parsing it puts the object itself
                        // in the echo instead of a quoted string.
                        case ArgType::Object: out[std::string(arg.name)] = nlohmann::json::parse(a.object_json(arg.name)); break;
                    }
                }
                return Outcome::value(out);
            });
        }
    }
};

struct Case {
    const char* what;
    const char* request;
    bool ok;
    const char* expected;  // result JSON when ok, else the failure text
};

class Decoding : public ::testing::TestWithParam<Case> {};

// Sends one request through a bridge of its own, so the run count starts at zero for each row and
// a refusal can be held to exactly none.
TEST_P(Decoding, AnswersExactly) {
    const Case& c = GetParam();
    EchoBridge bridge;
    Outcome out = test::call(bridge.dispatcher, c.request);
    EXPECT_EQ(out.ok, c.ok) << out.body;
    // The whole text is compared, not a part of it. For a call that is not JSON it includes
    // simdjson's own error message, so a new wording in that library would fail that row.
    EXPECT_EQ(out.body, c.expected);
    if (!c.ok) {
        EXPECT_EQ(bridge.body_runs.load(), 0) << "a refused call must not reach the body";
    }
}

// A wrong JSON type answers "invalid type", a right type out of range "invalid value": 3.0 is
// refused as a float although it is whole, while 9223372036854775808, one above the largest i64,
// is an integer with a bad value. The u16 limit is tried on both sides, with 65535 and 65536.
// Decoding stops at the first bad argument: where sessionId is "x", the filename is missing too
// and 300 is no byte, yet the answer names sessionId alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    ::testing::Values(
        // integer
        Case{"float session id", R"({"cmd":"get_reel_path","args":{"sessionId":3.5}})", false,
             "invalid args `sessionId` for command `get_reel_path`: invalid type: floating point `3.5`, expected i64"},
        Case{"string session id", R"({"cmd":"get_reel_path","args":{"sessionId":"3"}})", false,
             "invalid args `sessionId` for command `get_reel_path`: invalid type: string \"3\", expected i64"},
        Case{"3.0 written as a float", R"({"cmd":"get_reel_path","args":{"sessionId":3.0}})", false,
             "invalid args `sessionId` for command `get_reel_path`: invalid type: floating point `3.0`, expected i64"},
        Case{"beyond i64", R"({"cmd":"get_reel_path","args":{"sessionId":9223372036854775808}})", false,
             "invalid args `sessionId` for command `get_reel_path`: invalid value: integer `9223372036854775808`, expected i64"},
        Case{"i64 extremes", R"({"cmd":"get_reel_path","args":{"sessionId":-9223372036854775808}})", true,
             R"({"sessionId":-9223372036854775808})"},
        Case{"null session id", R"({"cmd":"get_reel_path","args":{"sessionId":null}})", false,
             "invalid args `sessionId` for command `get_reel_path`: invalid type: null, expected i64"},
        // missing keys, order of refusal, extra keys
        Case{"missing key", R"({"cmd":"save_clip","args":{"sessionId":1,"data":[1]}})", false,
             "invalid args `filename` for command `save_clip`: command save_clip missing required key filename"},
        Case{"first bad argument wins", R"({"cmd":"save_clip","args":{"sessionId":"x","data":[300]}})", false,
             "invalid args `sessionId` for command `save_clip`: invalid type: string \"x\", expected i64"},
        Case{"extra keys ignored", R"({"cmd":"save_clip","args":{"sessionId":7,"filename":"a.mp4","data":[0,255],"extra":{"x":1}}})",
             true, R"({"data":[0,255],"filename":"a.mp4","sessionId":7})"},
        Case{"no args object at all", R"({"cmd":"get_clips_dir"})", true, "{}"},
        // byte arrays
        Case{"byte 256", R"({"cmd":"push_video_frame","args":{"data":[1,2,256]}})", false,
             "invalid args `data` for command `push_video_frame`: invalid value: integer `256`, expected u8"},
        Case{"byte -1", R"({"cmd":"push_audio_chunk","args":{"data":[-1]}})", false,
             "invalid args `data` for command `push_audio_chunk`: invalid value: integer `-1`, expected u8"},
        Case{"fractional byte", R"({"cmd":"push_audio_chunk","args":{"data":[1.5]}})", false,
             "invalid args `data` for command `push_audio_chunk`: invalid type: floating point `1.5`, expected u8"},
        Case{"bytes as a string", R"({"cmd":"push_audio_chunk","args":{"data":"AAEC"}})", false,
             "invalid args `data` for command `push_audio_chunk`: invalid type: string \"AAEC\", expected a sequence"},
        Case{"empty byte array", R"({"cmd":"push_audio_chunk","args":{"data":[]}})", true, R"({"data":[]})"},
        // number
        Case{"integer accepted as number", R"({"cmd":"extract_video_clip","args":{"inputPath":"a","startSec":2,"durationSec":2.5,"outputPath":"b"}})",
             true, R"({"durationSec":2.5,"inputPath":"a","outputPath":"b","startSec":2.0})"},
        Case{"string as number", R"({"cmd":"extract_video_clip","args":{"inputPath":"a","startSec":"2","durationSec":1,"outputPath":"b"}})",
             false, "invalid args `startSec` for command `extract_video_clip`: invalid type: string \"2\", expected f64"},
        // u16
        Case{"port 65535", R"({"cmd":"start_monitor_server","args":{"petName":"Rex","port":65535}})", true,
             R"({"petName":"Rex","port":65535})"},
        Case{"port 65536", R"({"cmd":"start_monitor_server","args":{"petName":"Rex","port":65536}})", false,
             "invalid args `port` for command `start_monitor_server`: invalid value: integer `65536`, expected u16"},
        Case{"negative port", R"({"cmd":"start_monitor_server","args":{"petName":"Rex","port":-1}})", false,
             "invalid args `port` for command `start_monitor_server`: invalid value: integer `-1`, expected u16"},
        // boolean, text, list of texts
        Case{"1 is not a boolean", R"({"cmd":"set_session_active","args":{"active":1}})", false,
             "invalid args `active` for command `set_session_active`: invalid type: integer `1`, expected a boolean"},
        Case{"number as text", R"({"cmd":"read_clip","args":{"path":5}})", false,
             "invalid args `path` for command `read_clip`: invalid type: integer `5`, expected a string"},
        Case{"list with a number", R"({"cmd":"generate_reel","args":{"sessionId":1,"clipPaths":["a",1]}})", false,
             "invalid args `clipPaths` for command `generate_reel`: invalid type: integer `1`, expected a string"},
        // objects: kept whole for the body, anything else refused
        Case{"settings map kept whole", R"({"cmd":"save_alert_settings","args":{"settings":{"rule":{"vocalizations":3},"x":[1,"\u00e4"]}}})",
             true, "{\"settings\":{\"rule\":{\"vocalizations\":3},\"x\":[1,\"\xc3\xa4\"]}}"},
        Case{"settings as a string", R"({"cmd":"save_alert_settings","args":{"settings":"{}"}})", false,
             "invalid args `settings` for command `save_alert_settings`: invalid type: string \"{}\", expected a map"},
        Case{"settings as a list", R"({"cmd":"send_alert","args":{"alert":[]}})", false,
             "invalid args `alert` for command `send_alert`: invalid type: sequence, expected a map"},
        Case{"list as a map", R"({"cmd":"generate_reel","args":{"sessionId":1,"clipPaths":{"a":1}}})", false,
             "invalid args `clipPaths` for command `generate_reel`: invalid type: map, expected a sequence"},
        Case{"unicode text survives", R"({"cmd":"push_monitor_stats","args":{"statsJson":"B\u00e4ll\u00ff \ud83d\udc36"}})",
             true, "{\"statsJson\":\"B\xc3\xa4ll\xc3\xbf \xf0\x9f\x90\xb6\"}"},
        // names
        Case{"name differing in case", R"({"cmd":"Get_Reel_Path","args":{"sessionId":1}})", false,
             "Command Get_Reel_Path not found"},
        Case{"unknown name", R"({"cmd":"format_disk","args":{}})", false, "Command format_disk not found"},
        // malformed calls
        Case{"not JSON", R"({"cmd":)", false, "invalid bridge call: The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
        Case{"cmd not a string", R"({"cmd":5,"args":{}})", false,
             "invalid bridge call: expected {\"cmd\": name, \"args\": {...}}"},
        Case{"args not an object", R"({"cmd":"get_reel_path","args":[1]})", false,
             "invalid args for command `get_reel_path`: invalid type: sequence, expected a map"}),
    [](const auto& info) {
        // GoogleTest wants each name once, made of letters, digits and underscores, so two
        // descriptions must still differ after the replacement: "byte -1" becomes byte__1. The
        // cast to unsigned char is needed because isalnum is undefined for negative values other
        // than EOF.
        std::string n = info.param.what;
        for (auto& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(CommandTable, DeclaresEachCommandOnce) {
    std::set<std::string_view> names;
    // insert reports false when the name is already in the set, so a duplicate is named in the
    // failure.
    for (const auto& declared : declared_commands()) EXPECT_TRUE(names.insert(declared.name).second) << declared.name;
    // The page's 27 commands; two the recovery of an interrupted session
    // uses: probe_recording, how much of its recording is readable, and
    // list_recorded_sessions, the sessions whose recording remains; the six
    // of the alerts; five of the desktop's: the computer kept awake,
    // notifications, the window's closing held, the phone link's address;
    // unpair_monitor_phones; save_export and save_trainer_pdf, the trainer's exports;
    // extract_motion_frames, an import's pictures for the motion measure; and
    // get_monitor_watchers, whether any phone takes pictures or sound.
    EXPECT_EQ(names.size(), 45u);
    // The count alone would still pass if one command were swapped for another, so the 45 - 27 =
    // 18 names beyond the page's own are also looked up one by one.
    for (std::string_view name : {"probe_recording", "list_recorded_sessions", "get_alert_settings", "save_alert_settings",
                                  "send_test_alert", "get_alert_deliveries", "send_alert", "publish_session_event",
                                  "get_keep_awake_status", "notify_desktop", "set_close_guard", "list_monitor_addresses",
                                  "set_monitor_interface", "unpair_monitor_phones", "save_export", "save_trainer_pdf",
                                  "extract_motion_frames", "get_monitor_watchers"})
        EXPECT_TRUE(names.contains(name)) << name;
    CommandTable table;
    EXPECT_EQ(table.find("save_clip"), nullptr) << "an unbound command answers like an unknown one";
    // Binding a name that is not declared throws, so a misspelt one such as save_clips surfaces
    // while the table is being filled and not later as a command that cannot be found.
    EXPECT_THROW(table.bind("save_clips", [](const Args&) { return Outcome::null(); }), std::logic_error);
}

TEST(CommandTable, UnboundCommandAnswersNotFound) {
    CommandTable commands;
    PluginRegistry plugins;
    Acl acl;
    // Both executors run the task at once on the thread that hands it over, so this dispatcher
    // starts no thread and needs no main loop for its tasks.
    Dispatcher d(commands, plugins, acl, Executors{[](Task t) { t(); }, [](Task t) { t(); }});
    auto out = test::call(d, R"({"cmd":"get_storage_stats","args":{}})");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.body, "Command get_storage_stats not found");
}

// simdjson's element count saturates at 16,777,215: an array just beyond it
// must still arrive whole, byte for byte, and never be written past its buffer.
TEST(ByteArrays, ArrayBeyondTheParsersCountArrivesWhole) {
    // Ten more than 16'777'215, where the parser's count stops. A buffer sized from that count
    // alone would be ten bytes short.
    constexpr std::size_t kCount = 16'777'225;
    std::string request = R"({"cmd":"save_clip","args":{"sessionId":1,"filename":"a.mp4","data":[)";
    // No element takes more than four characters, three digits and a comma, as the values end at
    // 250. Reserving about 67 MB up front spares the string repeated growth and copying.
    request.reserve(request.size() + kCount * 4);
    for (std::size_t i = 0; i < kCount; ++i) {
        if (i) request += ',';
        // The values run from 0 to 250 and start over. As 251 shares no factor with a power of
        // two, losing or repeating a block of, say, 4096 bytes would shift the pattern by 80 and
        // show up as wrong bytes.
        request += std::to_string(i % 251);
    }
    request += "]}}";

    CommandTable commands;
    PluginRegistry plugins;
    Acl acl;
    std::string received;
    commands.bind("save_clip", [&](const Args& a) {
        received = a.bytes("data");
        return Outcome::null();
    });
    Dispatcher d(commands, plugins, acl, Executors{[](Task t) { t(); }, [](Task t) { t(); }});
    auto out = test::call(d, request);
    ASSERT_TRUE(out.ok) << out.body.substr(0, 200);
    // Must hold before the loop below, which reads `received` at each index up to kCount.
    ASSERT_EQ(received.size(), kCount);
    std::size_t wrong = 0;
    // Counts the mismatches instead of expecting each byte, which could report millions of
    // failures. The cast keeps values above 127 from turning negative where char is signed.
    for (std::size_t i = 0; i < kCount; ++i) wrong += static_cast<unsigned char>(received[i]) != i % 251;
    EXPECT_EQ(wrong, 0u);
}

TEST(ByteArrays, ArraysBeyondTheLimitAreRefused) {
    struct Limit {
        const char* json;
        std::size_t limit;
        const char* reason;  // empty when accepted
    };
    // The limit itself is allowed: four elements pass with a limit of 4. In the fourth row 300
    // stands in fifth place, so the length is refused before its value matters; in the last row it
    // comes second, within the limit, and its value is the reason.
    const Limit cases[] = {
        {"[1,2,3,4]", 4, ""},
        {"[]", 0, ""},
        {"[1,2,3,4,5]", 4, "invalid length: more than 4 elements, expected at most 4 bytes"},
        {"[1,2,3,4,300]", 4, "invalid length: more than 4 elements, expected at most 4 bytes"},
        {"[1,300]", 4, "invalid value: integer `300`, expected u8"},
    };
    for (const auto& c : cases) {
        // The array is a view into the parser's document, so the parser has to stay alive until
        // the bytes are decoded.
        simdjson::dom::parser parser;
        simdjson::dom::array array = parser.parse(std::string_view(c.json)).get_array();
        auto bytes = decode_bytes(array, c.limit);
        // An empty reason marks an accepted row, so decoding must succeed exactly where the
        // expected text is empty.
        EXPECT_EQ(static_cast<bool>(bytes), *c.reason == 0) << c.json;
        EXPECT_EQ(bytes.reason(), c.reason) << c.json;
    }
    EXPECT_GE(kMaxByteArray, std::size_t(16'777'225)) << "the stated limit must admit the largest real pieces";
}

// A result travels under ok and a failure under err. nlohmann's dump throws on invalid UTF-8
// unless told otherwise, so the envelope has to put U+FFFD, the bytes EF BF BD, in place of what
// is broken. A cut-off sequence counts as one: in the last case E2 82 gives a single replacement
// and the x after it stays.
TEST(Outcome, EnvelopeCarriesResultOrFailureText) {
    EXPECT_EQ(Outcome::value(nlohmann::json{1, "a"}).envelope(), R"({"ok":[1,"a"]})");
    EXPECT_EQ(Outcome::null().envelope(), R"({"ok":null})");
    // The raw string needs the delimiter j because the text itself holds a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(Outcome::failure("No such file or directory (os error 2)").envelope(),
              R"j({"err":"No such file or directory (os error 2)"})j");
    // Invalid UTF-8 from a tool's output must not break the envelope.
    EXPECT_EQ(Outcome::failure("bad \xff byte").envelope(), "{\"err\":\"bad \xEF\xBF\xBD byte\"}");
    // Nor may a result: paths are bytes, and one bad name must not fail a whole listing.
    EXPECT_EQ(Outcome::value(nlohmann::json{"/d/clip_\xff.mp4", "/d/\xE2\x82x.webm"}).envelope(),
              "{\"ok\":[\"/d/clip_\xEF\xBF\xBD.mp4\",\"/d/\xEF\xBF\xBDx.webm\"]}");
}

}  // namespace
}  // namespace hl::bridge
