// The monitor server's pure parts: the LAN address choice, the phone page
// template and its filling, the pairing key file and cookie parsing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "base/http_text.h"
#include "monitor_server/lan_address.h"
#include "monitor_server/pairing_key.h"
#include "monitor_server/phone_page.h"
#include "test_support.h"

namespace hl::monitor_server {
namespace {

TEST(MonitorLanAddress, FirstNonLoopbackIpv4InTheSystemsOrder) {
    const InterfaceAddress lo4{"lo", true, true, "127.0.0.1"};
    const InterfaceAddress lo6{"lo", true, false, "::1"};
    const InterfaceAddress eth6{"eth0", false, false, "fe80::1"};
    const InterfaceAddress eth4{"eth0", false, true, "192.168.1.20"};
    const InterfaceAddress wlan4{"wlan0", false, true, "10.0.0.7"};
    const InterfaceAddress public4{"ppp0", false, true, "203.0.113.9"};
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> list;
        std::string expected;
    } cases[] = {
        {"nothing listed", {}, "localhost"},
        {"loopback only", {lo4, lo6}, "localhost"},
        {"IPv6 only besides loopback", {lo4, eth6}, "localhost"},
        {"loopback listed first is skipped", {lo4, lo6, eth6, eth4, wlan4}, "192.168.1.20"},
        {"the system's order decides", {lo4, wlan4, eth4}, "10.0.0.7"},
        {"a public address counts like a private one", {public4, eth4}, "203.0.113.9"},
        {"a loopback-flagged interface with another address is skipped", {{"lo", true, true, "127.0.0.2"}, eth4}, "192.168.1.20"},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_lan_address(c.list), c.expected) << c.name;
}

TEST(MonitorLanAddress, TheOwnersInterfaceWhenItHasAnAddress) {
    const InterfaceAddress lo4{"lo", true, true, "127.0.0.1"};
    const InterfaceAddress eth4{"eth0", false, true, "192.168.1.20"};
    const InterfaceAddress vpn6{"tailscale0", false, false, "fd7a:115c:a1e0::1"};
    const InterfaceAddress vpn4{"tailscale0", false, true, "100.101.102.103"};
    const InterfaceAddress wg4{"wg0", false, true, "10.8.0.2"};
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> list;
        std::string preferred;
        std::string expected;
    } cases[] = {
        {"the chosen VPN over the first", {lo4, eth4, vpn6, vpn4, wg4}, "tailscale0", "100.101.102.103"},
        {"another chosen one", {lo4, eth4, vpn4, wg4}, "wg0", "10.8.0.2"},
        {"a chosen interface that is gone: the first", {lo4, eth4, wg4}, "tailscale0", "192.168.1.20"},
        {"a chosen interface with IPv6 alone: the first", {eth4, vpn6}, "tailscale0", "192.168.1.20"},
        {"loopback is never chosen", {lo4, eth4}, "lo", "192.168.1.20"},
        {"nothing offered", {lo4}, "lo", "localhost"},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_lan_address(c.list, c.preferred), c.expected) << c.name;

    const auto offered = offered_addresses({lo4, eth4, vpn6, vpn4});
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].interface_name, "eth0");
    EXPECT_EQ(offered[1].interface_name, "tailscale0");
}

TEST(MonitorLanAddress, TheMachinesListMarksLoopback) {
    // This host has a loopback interface; whatever else it has, the chosen
    // address is never the loopback one.
    auto list = list_interface_addresses();
    bool loopback_seen = false;
    for (const auto& entry : list)
        if (entry.ipv4 && entry.address == "127.0.0.1") loopback_seen = entry.loopback;
    EXPECT_TRUE(loopback_seen);
    EXPECT_NE(lan_address(), "127.0.0.1");
}

TEST(MonitorPhonePage, TemplateHasItsPlaceholdersAndNoOutsideResources) {
    const std::string page(phone_page_template());
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = page.find(needle); at != std::string::npos; at = page.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("{{PET_NAME}}"), 3u);
    EXPECT_EQ(count("{{PORT}}"), 1u);
    EXPECT_EQ(count("http://"), 0u);
    EXPECT_EQ(count("https://"), 0u);
    EXPECT_EQ(count("src=\"//"), 0u);
    EXPECT_EQ(count("@import"), 0u);
    for (const char* id : {"idleView", "liveView", "remoteStartBtn", "remoteStopBtn", "timer", "feed", "nofeed", "audioBtn",
                           "audioLabel", "vocs", "rate", "quiet", "eventList", "statusDot", "statusText"})
        EXPECT_EQ(count(std::string("id=\"") + id + "\""), 1u) << id;
}

TEST(MonitorPhonePage, PetNameIsEscapedEverywhereAndPortFilledIn) {
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"Rex", "Rex"},
        {"<b>Rex</b> & \"Co\" 'n'", "&lt;b&gt;Rex&lt;/b&gt; &amp; &quot;Co&quot; &#39;n&#39;"},
        {"</title><script>alert(1)</script>", "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"{{PORT}}", "{{PORT}}"},
        {"Ünïcødé 🐕", "Ünïcødé 🐕"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string page = render_phone_page(c.name, 7743);
        EXPECT_NE(page.find("<title>HoundLog — " + c.shown + "</title>"), std::string::npos) << c.name;
        EXPECT_NE(page.find(c.shown + "'s monitor"), std::string::npos) << c.name;
        EXPECT_NE(page.find(c.shown + "'s HoundLog"), std::string::npos) << c.name;
        EXPECT_EQ(page.find("{{PET_NAME}}"), std::string::npos);
        EXPECT_NE(page.find("location.port || \"7743\""), std::string::npos);
        EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    }
    EXPECT_NE(render_phone_page("Rex", 8080).find("location.port || \"8080\""), std::string::npos);
}

TEST(MonitorPairingKey, CreatedOnceKeptPrivateAndReplacedWhenDamaged) {
    test::TempDir dir;
    const auto path = dir.path() / "monitor_pairing_key";
    auto first = load_or_create_pairing_key(path);
    EXPECT_TRUE(first.problem.empty()) << first.problem;
    EXPECT_TRUE(is_pairing_key(first.key)) << first.key;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_or_create_pairing_key(path).key, first.key);

    // A key others could read is tightened, not replaced.
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(load_or_create_pairing_key(path).key, first.key);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const char* damaged : {"", "short", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdef00"}) {
        std::ofstream(path, std::ios::trunc) << damaged;
        auto again = load_or_create_pairing_key(path);
        EXPECT_TRUE(is_pairing_key(again.key)) << damaged;
        EXPECT_EQ(load_or_create_pairing_key(path).key, again.key) << "the replacement is stored";
    }
    EXPECT_NE(new_pairing_key(), new_pairing_key());
}

TEST(MonitorPairingKey, AKeyThatCannotBeStoredIsKeptForThisRunOnly) {
    test::TempDir dir;
    auto loaded = load_or_create_pairing_key(dir.path() / "missing" / "monitor_pairing_key");
    EXPECT_TRUE(is_pairing_key(loaded.key));
    EXPECT_NE(loaded.problem.find("No such file or directory (os error 2)"), std::string::npos) << loaded.problem;
    EXPECT_EQ(loaded.problem.find(loaded.key), std::string::npos) << "the key is never in a message";
}

TEST(MonitorPairingKey, CookieValueIsFoundAmongOthers) {
    struct Case {
        const char* header;
        const char* expected;
    } cases[] = {
        {"houndlog_monitor_key=abc", "abc"},
        {"a=1; houndlog_monitor_key=abc; b=2", "abc"},
        {"a=1;houndlog_monitor_key=abc", "abc"},
        {"houndlog_monitor_key=\"abc\"", "abc"},
        {"xhoundlog_monitor_key=abc", ""},
        {"houndlog_monitor_keyx=abc", ""},
        {"houndlog_monitor_key", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base::cookie_value(c.header, "houndlog_monitor_key"), c.expected) << c.header;
}

}  // namespace
}  // namespace hl::monitor_server
