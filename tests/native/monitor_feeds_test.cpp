// The live feeds: the broadcast channel's lag rules, the MJPEG stream byte
// for byte, and the websocket with several, lagging and slow clients, over
// real loopback sockets.
#include "monitor_server/broadcast.h"
#include "monitor_server/monitor.h"
#include "monitor_server/pairing_key.h"
#include "monitor_server/server.h"
#include "monitor_test_client.h"

namespace hl::monitor_test {
namespace {

using monitor_server::BroadcastChannel;
using Channel = BroadcastChannel<std::string>;
using Kind = Channel::Received::Kind;

std::string text_of(const Channel::Received& r) { return r.kind == Kind::Message ? *r.message : "<none>"; }

// The subscribe call fixes where a reader starts. The first text, published with no subscribers,
// is kept for nobody; "early" then gets a and b, while "late", which joined between them, gets
// only b.
TEST(MonitorBroadcast, SubscribersSeeOnlyWhatIsPublishedAfterThem) {
    auto channel = Channel::create(4);
    channel->publish("nobody listens");
    auto early = channel->subscribe();
    channel->publish("a");
    auto late = channel->subscribe();
    channel->publish("b");

    EXPECT_EQ(text_of(early->next()), "a");
    EXPECT_EQ(text_of(early->next()), "b");
    EXPECT_EQ(early->next().kind, Kind::Empty);
    EXPECT_EQ(text_of(late->next()), "b");
    EXPECT_EQ(late->next().kind, Kind::Empty);
}

TEST(MonitorBroadcast, ASubscriberThatFallsBehindLosesTheOldestAndGoesOn) {
    // The channel keeps four messages. The two readers share it but advance separately, so one can
    // lose messages while the other loses none.
    auto channel = Channel::create(4);
    auto slow = channel->subscribe();
    auto fast = channel->subscribe();
    for (int i = 0; i < 10; ++i) {
        channel->publish(std::to_string(i));
        EXPECT_EQ(text_of(fast->next()), std::to_string(i)) << "a reader that keeps up loses nothing";
    }
    // max_backlog is the distance of the reader furthest behind, and it also counts messages
    // already pushed out. That is why it says 10 although only 4 are kept.
    EXPECT_EQ(channel->max_backlog(), 10u);

    // The loss is reported once, as a result of its own without a message: 10 published less 4
    // kept makes 6 missed. Reading then resumes at the oldest kept message, number 6, and runs to
    // 9.
    auto lag = slow->next();
    EXPECT_EQ(lag.kind, Kind::Lagged);
    EXPECT_EQ(lag.missed, 6u);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(text_of(slow->next()), std::to_string(i));
    EXPECT_EQ(slow->next().kind, Kind::Empty);
    EXPECT_EQ(channel->max_backlog(), 0u);

    channel->publish("after");
    EXPECT_EQ(text_of(slow->next()), "after");
}

TEST(MonitorBroadcast, WakeUpsRunOnceOnPublishAndOnClose) {
    auto channel = Channel::create(2);
    auto sub = channel->subscribe();
    int wakes = 0;
    // A callback given to next() is remembered when there is nothing to read. The publish of "x"
    // runs it and uses it up, so "y" finds none and the count stays at 1.
    EXPECT_EQ(sub->next([&] { ++wakes; }).kind, Kind::Empty);
    channel->publish("x");
    channel->publish("y");
    EXPECT_EQ(wakes, 1) << "a wake-up is used once";
    // A message is waiting here, so it is returned at once and this callback does not add to the
    // count.
    EXPECT_EQ(text_of(sub->next([&] { ++wakes; })), "x");
    EXPECT_EQ(text_of(sub->next()), "y");

    // The queue is empty again, so a new wake-up is armed. Publishing "z" uses it up, which leaves
    // close() nothing to run and takes the count from 1 to 2.
    EXPECT_EQ(sub->next([&] { ++wakes; }).kind, Kind::Empty);
    channel->publish("z");
    channel->close();
    EXPECT_EQ(wakes, 2);
    // What was published before the close is still read, then Closed.
    EXPECT_EQ(text_of(sub->next()), "z");
    EXPECT_EQ(sub->next().kind, Kind::Closed);
    // Closed is final: a later publish adds nothing, and the reader gets the same answer again.
    channel->publish("dropped");
    EXPECT_EQ(sub->next().kind, Kind::Closed);
}

TEST(MonitorBroadcast, UnsubscribingReleasesTheBacklog) {
    auto channel = Channel::create(8);
    // Neither reader takes anything inside the block, so both are five behind. Once "gone" is
    // destroyed only this one counts, and its five reads bring the backlog to 0; a leftover
    // subscription would hold it at 5.
    auto keeps_up = channel->subscribe();
    {
        auto gone = channel->subscribe();
        for (int i = 0; i < 5; ++i) channel->publish(std::string(1000, 'a'));
        EXPECT_EQ(channel->max_backlog(), 5u);
        EXPECT_EQ(channel->subscriber_count(), 2u);
    }
    EXPECT_EQ(channel->subscriber_count(), 1u);
    for (int i = 0; i < 5; ++i) keeps_up->next();
    EXPECT_EQ(channel->max_backlog(), 0u);
}

// An MJPEG client: the response head, then raw body bytes.
class StreamClient {
public:
    // Blocks until the response head has arrived. Body bytes that came along with the head stay in
    // buffer_, so read() must take those before it turns to the socket.
    StreamClient(std::uint16_t port, const std::string& target) : socket_(connect_to(io_, port)) {
        http::request<http::empty_body> req{http::verb::get, target, 11};
        req.set(http::field::host, "127.0.0.1");
        http::write(socket_, req);
        http::read_header(socket_, buffer_, parser_);
    }

    const http::response<http::empty_body>& head() { return parser_.get(); }

    // Exactly `n` body bytes, or fewer when the deadline passes first.
    std::string read(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // Bytes left over from an earlier read come first, or the stream would be returned out of
        // order. The buffer is emptied here, and whatever exceeds n is put back below: with 50
        // bytes buffered and n = 20, the last 30 return to it.
        std::string out = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (out.size() >= n) {
            buffer_.commit(asio::buffer_copy(buffer_.prepare(out.size() - n), asio::buffer(out.data() + n, out.size() - n)));
            out.resize(n);
            return out;
        }
        // Only the shortfall is asked of the socket. The read is asynchronous because run_for can
        // then bound the wait, which a blocking read would not allow.
        std::string more(n - out.size(), '\0');
        std::size_t got = 0;
        asio::async_read(socket_, asio::buffer(more), [&](beast::error_code, std::size_t k) { got = k; });
        // An io_context that ran out of work stays stopped, and a further run would return at once
        // without this restart.
        io_.restart();
        io_.run_for(timeout);
        // After a timeout the read is still pending and refers to the locals "more" and "got".
        // Cancelling it and running its handler ends that before they go out of scope, and also
        // delivers the count of bytes that did arrive.
        if (got < more.size()) {
            socket_.cancel();
            io_.restart();
            io_.run();
        }
        // The result is cut to what arrived, so a caller sees a timeout or an ended stream as a
        // string shorter than n. With 30 bytes buffered, 100 wanted and 20 more received, it gets
        // 50.
        return out + more.substr(0, got);
    }

    // Body bytes that arrive within `wait`.
    std::size_t pending_after(std::chrono::milliseconds wait) {
        // Counts both what was read along with the head and what the socket holds, and consumes
        // neither, so a later read() still starts at the same byte.
        std::this_thread::sleep_for(wait);
        return buffer_.size() + socket_.available();
    }

private:
    // Must stay declared before socket_, which is constructed on it and has to be destroyed first.
    asio::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    http::response_parser<http::empty_body> parser_;
};

json bytes_json(const std::string& bytes) {
    // The loop goes through unsigned char so that a byte such as 0xff becomes 255; a signed char
    // would put -1 into the array.
    json out = json::array();
    for (unsigned char b : bytes) out.push_back(b);
    return out;
}

std::string part_of(const std::string& image) {
    // The length covers the image alone, not the CR LF that closes the part: a 12-byte image is
    // announced as 12 and followed by 14 bytes.
    return "--houndlogframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(image.size()) + "\r\n\r\n" +
           image + "\r\n";
}

// One whole part as it arrives, read by its own Content-Length.
std::string read_part(StreamClient& client) {
    static const std::string prefix = "--houndlogframe\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    // Anything but the expected prefix, including a short read, is returned as it is, so the
    // caller's comparison fails and shows what came instead.
    std::string head = client.read(prefix.size());
    if (head != prefix) return head;
    std::string digits;
    // The number of digits is not known ahead, so they are read one byte at a time. The loop ends
    // at the CR, which it consumes, or when a read returns nothing because of a timeout or an
    // ended stream.
    for (std::string c = client.read(1); c.size() == 1 && c != "\r"; c = client.read(1)) digits += c;
    if (digits.empty()) return head;
    // The CR eaten by the loop is put back into the result. For a 12-byte image the final read
    // asks for 3 + 12 + 2 = 17 bytes, which ends exactly at the next boundary.
    return head + digits + "\r" + client.read(3 + std::stoul(digits) + 2);  // "\n\r\n", the image, CR LF
}

TEST(MonitorStream, PartsAreSentByteForByteAndRepeatTheNewestImage) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    // Bytes a text-minded writer would mangle: CR LF, NUL, a fake boundary.
    const std::string image("\xff\xd8\xff\xe0\x00\r\n--houndlogframe\r\n\x00\xff\xd9", 26);
    // The frame is stored before the client connects, so the stream has an image to send from its
    // first part on.
    bridge.call("push_video_frame", {{"data", bytes_json(image)}});

    StreamClient client(port, "/stream?key=" + key);
    EXPECT_EQ(client.head().result(), http::status::ok);
    EXPECT_EQ(client.head()[http::field::content_type], "multipart/x-mixed-replace; boundary=houndlogframe");
    EXPECT_EQ(client.head()[http::field::cache_control], "no-cache, no-store");
    const std::string part = part_of(image);
    EXPECT_EQ(client.read(part.size()), part);
    // The same image again while no new one arrives, then the replacement.
    EXPECT_EQ(client.read(part.size()), part);
    const std::string next("\xff\xd8 second \xff\xd9", 12);
    bridge.call("push_video_frame", {{"data", bytes_json(next)}});
    std::string seen = read_part(client);
    // Parts with the old image may already be on their way, so up to ten more of them are skipped.
    // Reading whole parts keeps the position aligned; any part that differs from the old one ends
    // the loop and is compared below.
    for (int i = 0; i < 10 && seen == part; ++i) seen = read_part(client);
    EXPECT_EQ(seen, part_of(next));
}

TEST(MonitorStream, NothingButHeadersUntilThereIsAnImage) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));

    // The constructor returns only once the head is here, which shows that the server answers
    // before it has any image.
    StreamClient client(port, "/stream?key=" + key);
    EXPECT_EQ(client.head().result(), http::status::ok);
    EXPECT_EQ(client.pending_after(std::chrono::milliseconds(600)), 0u) << "no part before the first frame";

    bridge.call("push_video_frame", {{"data", json::array()}});
    // The count is cumulative because nothing has been read in between: 0 still means that no body
    // byte has arrived since the head.
    EXPECT_EQ(client.pending_after(std::chrono::milliseconds(600)), 0u) << "an empty frame sends nothing";

    const std::string image = "\xff\xd8jpeg\xff\xd9";
    bridge.call("push_video_frame", {{"data", bytes_json(image)}});
    // The first body bytes must be this part, so neither the wait nor the empty frame left
    // anything in front of it.
    EXPECT_EQ(client.read(part_of(image).size()), part_of(image));
}

// Subscriptions start when the upgrade completes on the server, a moment after
// the client's handshake returns. Probes are published until every client
// has one, then a marker drains the extra probes.
void until_subscribed(MonitorBridge& bridge, std::vector<std::unique_ptr<WsClient>>& clients) {
    std::atomic<bool> done{false};
    // Publishing needs its own thread because read() below blocks. A probe sent before a client is
    // subscribed is lost to that client, hence the repetition.
    std::thread prober([&] {
        while (!done) {
            bridge.call("push_monitor_stats", {{"statsJson", "probe"}});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Failures are collected instead of asserted on the spot: an ASSERT would return while the
    // thread is still joinable, and destroying such a thread terminates the program.
    bool all = true;
    for (auto& c : clients) {
        auto m = c->read();
        all = all && m && m->data == "probe";
    }
    done = true;
    prober.join();
    ASSERT_TRUE(all) << "a client never subscribed";
    // Sent after the join, so no probe can follow it. Reading up to it leaves each client's queue
    // empty for the messages the test itself sends.
    bridge.call("push_monitor_stats", {{"statsJson", "sync"}});
    for (auto& c : clients)
        for (auto m = c->read(); m && m->data != "sync"; m = c->read()) ASSERT_EQ(m->data, "probe");
}

TEST(MonitorWebsocket, EveryClientReceivesEveryMessageUnchanged) {
    MonitorBridge bridge;
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    std::vector<std::unique_ptr<WsClient>> clients;
    clients.push_back(std::make_unique<WsClient>(port, "/ws?key=" + key));
    // The phone page's way in: its own origin and the pairing cookie.
    clients.push_back(std::make_unique<WsClient>(
        port, "/ws", 0, "http://127.0.0.1:" + std::to_string(port),
        std::vector<std::pair<http::field, std::string>>{
            {http::field::cookie, std::string(monitor_server::kPairingCookie) + "=" + key}}));
    until_subscribed(bridge, clients);

    const std::string stats = R"({"timer":"1:05","vocalizations":3,"rate":2.8,"quietStreak":12})";
    std::string audio(192000, '\0');
    // Multiplying by 7 and keeping the low byte runs through all 256 values before repeating, NUL
    // and bytes above 127 included, so altered or shifted audio shows up.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7);
    bridge.call("push_monitor_stats", {{"statsJson", stats}});
    bridge.call("push_audio_chunk", {{"data", bytes_json(audio)}});
    // The text is not valid JSON and is still expected unchanged: the feed passes strings on
    // without parsing them.
    bridge.call("push_monitor_stats", {{"statsJson", "not json {"}});
    // Going active sends nothing, while each of the two calls with false sends its own end
    // message, even though the second changes nothing. With the two stats texts that makes the
    // four awaited below.
    bridge.call("set_session_active", {{"active", true}});
    bridge.call("set_session_active", {{"active", false}});
    bridge.call("set_session_active", {{"active", false}});

    for (auto& c : clients) {
        // Texts keep their order, and so does audio; between the two feeds
        // the order is free.
        std::vector<std::string> texts;
        std::vector<std::string> binaries;
        while (texts.size() < 4 || binaries.size() < 1) {
            auto m = c->read();
            ASSERT_TRUE(m) << "missing message after " << texts.size() << " texts";
            (m->text ? texts : binaries).push_back(m->data);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{stats, "not json {", R"({"session_ended":true})", R"({"session_ended":true})"}));
        ASSERT_EQ(binaries.size(), 1u);
        EXPECT_TRUE(binaries[0] == audio) << "audio bytes changed";
    }
}

// The feeds' state directly, for the tests that need to see a subscriber's
// backlog on the server side.
struct DirectMonitor {
    // The order of these members matters, since they are initialised from top to bottom: the
    // monitor needs the folder and the runtime, the key comes from starting the server on the
    // port, and the state is fetched after that start.
    test::TempDir dir;
    platform::Runtime runtime{2, 2};
    monitor_server::Monitor monitor{dir.path(), runtime.io(), [](const std::string&) { return std::string("127.0.0.1"); }};
    std::uint16_t port = free_port();
    std::string key = MonitorBridge::key_of(monitor.start("Rex", port));
    std::shared_ptr<monitor_server::MonitorState> state = monitor.state();

    std::unique_ptr<WsClient> connect(int receive_buffer = 0) {
        // Taken before connecting, so the wait below can see the count rise by one. Without that
        // wait a publish right after connect() could precede the subscription and be missed.
        // Clients must therefore be connected one at a time.
        const std::size_t before = state->stats_feed->subscriber_count();
        auto c = std::make_unique<WsClient>(port, "/ws?key=" + key, receive_buffer);
        EXPECT_TRUE(eventually([&] { return state->stats_feed->subscriber_count() == before + 1; }));
        return c;
    }
};

// A text far larger than the socket buffers on both ends: its write stays
// pending while the client reads nothing.
const std::string kHuge(16u << 20, 'h');

TEST(MonitorWebsocket, AClientFarBehindGetsTheNewest128AfterALagAndContinues) {
    DirectMonitor m;
    // The small receive buffer helps the big text stall, since little of it can leave the server
    // while the client is not reading.
    auto client = m.connect(4096);
    auto& feed = *m.state->stats_feed;
    feed.publish(kHuge);
    // A backlog of 0 means the server has taken the big text out of the feed and is busy writing
    // it. Only then do the 200 small texts queue up behind it by themselves.
    ASSERT_TRUE(eventually([&] { return feed.max_backlog() == 0; })) << "the connection took the big text";
    for (int i = 0; i < 200; ++i) feed.publish("m" + std::to_string(i));
    EXPECT_EQ(feed.max_backlog(), 200u) << "the write is still pending";

    // Reading the big text lets the stalled write finish, after which the server goes back to the
    // feed and meets the lag.
    auto big = client->read(std::chrono::seconds(20));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->data.size(), kHuge.size());
    // The feed keeps 128 messages, so of m0 to m199 the first 200 - 128 = 72 are gone and m72
    // comes next. The lag itself is not shown to the client.
    for (int i = 72; i < 200; ++i) {
        auto got = client->read();
        ASSERT_TRUE(got) << "missing m" << i;
        ASSERT_EQ(got->data, "m" + std::to_string(i));
    }
    feed.publish("after the lag");
    auto after = client->read();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->data, "after the lag");
}

TEST(MonitorWebsocket, ASlowClientDoesNotHoldBackAFastOne) {
    DirectMonitor m;
    // Never read from in this test, so its connection stays stuck in the write of the big text.
    auto slow = m.connect(4096);
    auto fast = m.connect();
    auto& feed = *m.state->stats_feed;
    feed.publish(kHuge);
    ASSERT_TRUE(eventually([&] { return feed.max_backlog() == 0; })) << "both connections took the big text";

    auto big = fast->read(std::chrono::seconds(20));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->data.size(), kHuge.size());
    // Fifty texts stay under the 128 that the stats feed keeps, so the fast client may fall behind
    // for a moment without losing any.
    for (int i = 0; i < 50; ++i) {
        feed.publish("n" + std::to_string(i));
        m.state->audio_feed->publish(std::string(4000, char(i)));
    }
    int texts = 0, chunks = 0;
    while (texts < 50 || chunks < 50) {
        auto got = fast->read();
        ASSERT_TRUE(got) << "the fast client stalled after " << texts << " texts and " << chunks << " chunks";
        // Each feed has its own counter, because order holds within a feed but not between the
        // two. The counter advances only when a message of its kind arrives, so a gap or a swap
        // fails at once.
        if (got->text) EXPECT_EQ(got->data, "n" + std::to_string(texts++));
        else EXPECT_EQ(got->data, std::string(4000, char(chunks++)));
    }
    // All the while the slow one has not even taken its first message's end.
    EXPECT_EQ(feed.max_backlog(), 50u);
    // The audio queues up too, although the stalled write is a text: one pending write holds back
    // both feeds of that connection. The fast client has read everything, so these 50 belong to
    // the slow one.
    EXPECT_EQ(m.state->audio_feed->max_backlog(), 50u);
}

// Phones that leave without a word (walked out of Wi-Fi range, tab killed,
// stopped reading) must not hold their connections for the rest of the run.
// The server here runs with short timeouts; the app's are the same rules.
class FeedDepartures : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_shared<monitor_server::MonitorState>("Rex", 0, std::string(32, 'a'));
        // Set before the launch, so that every connection runs with the short limits.
        state->timeouts = {std::chrono::milliseconds(700), std::chrono::milliseconds(700)};
        // Port 0 lets the system choose a free port; the real one is read back from the server
        // below.
        server = monitor_server::Server::launch(runtime.io(), state, 0);
        ASSERT_TRUE(server);
        port = server->port();
    }
    // The server is stopped while the runtime and the state it was given still exist.
    void TearDown() override { server->stop(); }

    // Connections the server holds at this moment. They come and go on its own threads, so tests
    // mostly poll this with eventually().
    std::size_t open() const { return server->connections()->size(); }
    std::string key() const { return state->pairing_key.get(); }

    platform::Runtime runtime{2, 1};
    std::shared_ptr<monitor_server::MonitorState> state;
    std::shared_ptr<monitor_server::Server> server;
    std::uint16_t port = 0;
};

TEST_F(FeedDepartures, StreamEndsWhenThePhoneClosesEvenWithNoImageToSend) {
    {
        StreamClient client(port, "/stream?key=" + key());
        ASSERT_EQ(client.head().result(), http::status::ok);
        // The connection has to be seen open first; otherwise the later wait for 0 could succeed
        // before the server had counted it.
        ASSERT_TRUE(eventually([&] { return open() == 1; }));
    }
    // No frame was ever stored, so no failing write can reveal that the client left. The server
    // has to notice the closed socket without one.
    EXPECT_TRUE(eventually([&] { return open() == 0; }, std::chrono::seconds(3)));
}

TEST_F(FeedDepartures, StreamEndsWhenThePhoneStopsReading) {
    asio::io_context io;
    // This socket is never read, not even for the response head, and its receive buffer is small
    // so that it fills soon.
    tcp::socket socket = connect_to(io, port, 4096);
    http::request<http::empty_body> req{http::verb::get, "/stream?key=" + key(), 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(socket, req);
    // Large images and no reads: the socket buffers fill and a write stalls.
    std::atomic<bool> done{false};
    std::thread camera([&] {
        for (int i = 0; !done; ++i) {
            // A new 512 KiB image every 50 ms gives the stream far more to send than the buffers
            // can absorb.
            state->latest_frame.store(std::string(512 * 1024, char(i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // These two checks are EXPECTs so that a failure still reaches the join below.
    EXPECT_TRUE(eventually([&] { return open() == 1; }));
    EXPECT_TRUE(eventually([&] { return open() == 0; }, std::chrono::seconds(10)))
        << "a stalled write must end the stream";
    done = true;
    camera.join();
}

TEST_F(FeedDepartures, SilentWebsocketIsDroppedAndALiveOneStays) {
    // A phone whose page still runs answers pings and keeps its feed.
    WsClient live(port, "/ws?key=" + key());
    // One that went away without a close: its socket stays open but nothing
    // answers (a raw handshake, then silence).
    asio::io_context io;
    // Plain HTTP on a bare stream: with no websocket layer on this side, nothing replies to the
    // server's pings.
    beast::tcp_stream gone(connect_to(io, port));
    http::request<http::empty_body> upgrade{http::verb::get, "/ws?key=" + key(), 11};
    upgrade.set(http::field::host, "127.0.0.1");
    upgrade.set(http::field::upgrade, "websocket");
    upgrade.set(http::field::connection, "upgrade");
    upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    upgrade.set(http::field::sec_websocket_version, "13");
    http::write(gone, upgrade);
    beast::flat_buffer buffer;
    http::response<http::empty_body> switched;
    http::read(gone, buffer, switched);
    ASSERT_EQ(switched.result(), http::status::switching_protocols);
    // Both must be counted before the wait begins, so that the final 1 means a connection was
    // dropped and not that one never opened.
    ASSERT_TRUE(eventually([&] { return open() == 2; }));

    // The live client reads (and so answers pings) for several idle periods.
    std::atomic<bool> done{false};
    // The ticks give the live client something to read every 100 ms. They go to the silent one as
    // well, but are small enough for the socket buffers to absorb, so only the missing answers
    // give it away.
    std::thread ticker([&] {
        while (!done) {
            state->stats_feed->publish("tick");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    bool fed = true;
    // 3500 ms is five times the 700 ms limit, time enough for the silent connection to be dropped
    // and for the live one to prove that it lasts.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (fed && std::chrono::steady_clock::now() < until) fed = live.read(std::chrono::seconds(2)).has_value();
    done = true;
    ticker.join();
    EXPECT_TRUE(fed) << "the live phone lost its feed";
    // The silent socket is still open on this side, so it was the server that ended it.
    EXPECT_EQ(open(), 1u) << "the silent phone must be dropped, the live one kept";
}

// The page draws pictures and builds sound only while someone takes them:
// the counts must follow phones in and out, however they leave.
TEST(MonitorWatchers, CountOpenStreamsAndSocketsUntilTheyLeaveOrAreUnpaired) {
    MonitorBridge bridge;
    // Asked anew at each call, because the counts change on the server's side some time after a
    // client connects or leaves.
    auto watchers = [&] { return bridge.call("get_monitor_watchers"); };
    const json none = {{"pictures", 0}, {"sound", 0}};
    EXPECT_EQ(watchers(), none) << "no server yet";
    const std::uint16_t port = free_port();
    const std::string key = MonitorBridge::key_of(bridge.start("Rex", port));
    EXPECT_EQ(watchers(), none);

    auto first = std::make_unique<StreamClient>(port, "/stream?key=" + key);
    auto second = std::make_unique<StreamClient>(port, "/stream?key=" + key);
    auto socket = std::make_unique<WsClient>(port, "/ws?key=" + key);
    // Streams count as pictures and websockets as sound, each connection separately, so two
    // streams with the same key make 2.
    EXPECT_TRUE(eventually([&] { return watchers() == json{{"pictures", 2}, {"sound", 1}}; })) << watchers();
    {
        // A refused phone watches nothing.
        StreamClient refused(port, "/stream?key=" + std::string(32, '0'));
        EXPECT_EQ(refused.head().result(), http::status::unauthorized);
        EXPECT_EQ(watchers(), (json{{"pictures", 2}, {"sound", 1}}));
    }

    first.reset();
    EXPECT_TRUE(eventually([&] { return watchers() == json{{"pictures", 1}, {"sound", 1}}; })) << watchers();
    socket.reset();
    EXPECT_TRUE(eventually([&] { return watchers() == json{{"pictures", 1}, {"sound", 0}}; })) << watchers();
    // Connecting again shows that the count also rises after a departure and is not stuck at 0.
    socket = std::make_unique<WsClient>(port, "/ws?key=" + key);
    EXPECT_TRUE(eventually([&] { return watchers() == json{{"pictures", 1}, {"sound", 1}}; })) << watchers();

    // One stream and one websocket are still held open here, so the counts can fall to zero only
    // because the server ends them.
    bridge.call("unpair_monitor_phones");
    EXPECT_TRUE(eventually([&] { return watchers() == none; })) << "unpairing ends every connection: " << watchers();
}

}  // namespace
}  // namespace hl::monitor_test
