// Start-up tracing: the marks the cold-start benchmark reads from standard
// error, the core's own and the page's (startup|report), only while
// HOUNDLOG_STARTUP_TRACE is set.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "serve_process.h"
#include "test_support.h"

namespace hl {
namespace {

using nlohmann::json;

// The mark lines of a standard-error text, as name and wall-clock ms, in order.
std::vector<std::pair<std::string, double>> marks_in(const std::string& text) {
    std::vector<std::pair<std::string, double>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag, name;
        double ms;
        if (words >> tag >> name >> ms && tag == "houndlog-startup") out.emplace_back(name, ms);
    }
    return out;
}

bool has(const std::vector<std::pair<std::string, double>>& marks, const std::string& name) {
    for (const auto& m : marks)
        if (m.first == name) return true;
    return false;
}

TEST(StartupTrace, ReportChecksItsMarksAndWritesThemInTimeOrderOnlyWhileTracing) {
    test::TempDir d;
    test::Houndlog app(d.path(), d.path() / "stderr.txt", {"HOUNDLOG_STARTUP_TRACE=1"});
    unsigned short port = app.wait_for_port();
    ASSERT_NE(port, 0) << app.stderr_text();
    test::Bridge page(port);

    struct Case {
        const char* what;
        json args;
        const char* failure;  // nullptr: accepted
    } cases[] = {
        {"no marks", json::object(), "missing or invalid `marks`"},
        {"marks not an object", {{"marks", json::array({1, 2})}}, "missing or invalid `marks`"},
        // A name is written into a line of its own: nothing may break the line or forge another mark.
        {"a line break in a name", {{"marks", {{"x\nhoundlog-startup interactive", 1.0}}}}, "invalid `marks`: a name is not a mark name"},
        {"a space in a name", {{"marks", {{"a b", 1.0}}}}, "invalid `marks`: a name is not a mark name"},
        {"an empty name", {{"marks", {{"", 1.0}}}}, "invalid `marks`: a name is not a mark name"},
        {"a name of 41 characters", {{"marks", {{std::string(41, 'a'), 1.0}}}}, "invalid `marks`: a name is not a mark name"},
        {"a text value", {{"marks", {{"interactive", "soon"}}}}, "invalid `marks`: `interactive` is not a number"},
        {"33 marks", {{"marks", [] {
             json m = json::object();
             for (int i = 0; i < 33; ++i) m["m" + std::to_string(i)] = i;
             return m;
         }()}}, "invalid `marks`: at most 32 marks"},
        {"three good marks, out of time order", {{"marks", {{"interactive", 3000.5}, {"app_start", 1000.25}, {"splash_hidden", 2000.0}}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json reply = page.call("plugin:startup|report", c.args);
        if (c.failure) EXPECT_EQ(reply, json({{"err", c.failure}}));
        else EXPECT_EQ(reply, json({{"ok", nullptr}}));
    }

    app.signal(SIGTERM);
    app.wait_exit();
    auto marks = marks_in(app.stderr_text());
    for (const char* core : {"main", "db_open", "db_ready", "host_built"}) EXPECT_TRUE(has(marks, core)) << core;
    // The page's marks, and only the accepted ones, sorted by time: a reader may stop at the last.
    std::vector<std::pair<std::string, double>> page_marks;
    for (const auto& m : marks)
        if (m.second < 1e6) page_marks.push_back(m);
    EXPECT_EQ(page_marks, (std::vector<std::pair<std::string, double>>{
                              {"app_start", 1000.25}, {"splash_hidden", 2000.0}, {"interactive", 3000.5}}));
}

TEST(StartupTrace, WritesNothingWithoutTheSwitch) {
    for (const char* value : {"", "0"}) {
        SCOPED_TRACE(std::string("HOUNDLOG_STARTUP_TRACE=") + value);
        test::TempDir d;
        test::Houndlog app(d.path(), d.path() / "stderr.txt", {std::string("HOUNDLOG_STARTUP_TRACE=") + value});
        unsigned short port = app.wait_for_port();
        ASSERT_NE(port, 0) << app.stderr_text();
        test::Bridge page(port);
        EXPECT_EQ(page.call("plugin:startup|report", {{"marks", {{"interactive", 3000.5}}}}), json({{"ok", nullptr}}));
        app.signal(SIGTERM);
        app.wait_exit();
        EXPECT_TRUE(marks_in(app.stderr_text()).empty()) << app.stderr_text();
    }
}

}  // namespace
}  // namespace hl
