// The trainer's PDF: the page's report read member by member, and one A4 page
// whose text poppler's pdftotext reads back, as a trainer's viewer would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "documents/trainer_report.h"
#include "test_support.h"

namespace hl {
namespace {

using nlohmann::json;

// The valid report that both tests start from. It has three columns and three cells in each row;
// the refusal table below relies on that when it hands in a row of two cells.
json good_report() {
    return json::parse(R"({"dog":"Zoë","range":"Dec 1 – Dec 7, 2026","photoPngBase64":null,
        "figures":[["Sessions","7"],["Below threshold","5"],["Barks","21"]],
        "chart":[{"label":"Dec 1","planned":60,"calm":70},{"label":"Dec 2","planned":90,"calm":45}],
        "columns":["Date","Planned","Outcome"],
        "rows":[["Dec 1 09:00","1:00","below threshold"],["Dec 2 09:00","1:30","over threshold at 0:45"]]})");
}

// Collects standard output only and drops the exit status, so a missing poppler tool shows up as
// empty text in the expectations that follow, not as an error here.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

TEST(TrainerPdf, ReadsTheReportAndNamesWhatIsWrong) {
    auto parsed = documents::read_trainer_report(good_report().dump());
    ASSERT_TRUE(parsed) << parsed.reason();
    EXPECT_EQ(parsed.value().rows.size(), 2u);

    // A JSON pointer, the value put there, and the exact reason expected. Indexes count from 0 in
    // both, so `/rows/1` is the second row and is reported as `report.rows[1]`.
    const std::pair<std::pair<std::string, json>, std::string> refused[] = {
        {{"/dog", 3}, "report.dog: must be a text"},
        {{"/rows/1", json::array({"Dec 2", "1:30"})}, "report.rows[1]: must have 3 cells, one per column"},
        {{"/rows", json(std::vector<json>(15, json::array({"a", "b", "c"})))}, "report.rows: at most 14 fit on the page (got 15)"},
        {{"/chart/0/planned", -1}, "report.chart[0].planned: must be a number of seconds from 0"},
        {{"/figures/0", json::array({"Sessions"})}, "report.figures[0]: must be [label, value]"},
        {{"/photoPngBase64", "not base64!"}, "report.photoPngBase64: is not Base64"},
    };
    for (const auto& row : refused) {
        // A fresh copy for each row keeps the spoiled members from adding up; the reason can then
        // come from one change alone.
        json j = good_report();
        j[json::json_pointer(row.first.first)] = row.first.second;
        auto result = documents::read_trainer_report(j.dump());
        EXPECT_FALSE(result) << row.first.first;
        EXPECT_EQ(result.reason(), row.second) << row.first.first;
    }
    EXPECT_EQ(documents::read_trainer_report("[]").reason(), "the report must be an object");
}

TEST(TrainerPdf, OneA4PageOfRealText) {
    test::TempDir dir;
    auto report = documents::read_trainer_report(good_report().dump()).value();
    // A photo that is not a PNG is left out; the page is still drawn.
    report.photo_png = std::string("\xff\xd8\xff\xe0", 4);
    const std::string pdf = documents::trainer_pdf(report);
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    const auto file = dir.path() / "rex.pdf";
    std::ofstream(file, std::ios::binary) << pdf;

    const std::string info = run("pdfinfo '" + file.string() + "'");
    // The line breaks and the final 1 pin the whole line, so a document of 10 or 11 pages does not
    // match.
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
    // A4 is 210 x 297 mm; at 72 points to 25.4 mm that is 210 / 25.4 * 72 = 595.28 by 841.89
    // points.
    EXPECT_NE(info.find("595.28 x 841.89 pts (A4)"), std::string::npos) << info;
    const std::string text = run("pdftotext -layout '" + file.string() + "' -");
    for (const char* expected : {"Zoë — training report", "Dec 1 – Dec 7, 2026", "Below threshold", "over threshold at 0:45",
                                 "Dec 2 09:00", "1:30", "Planned against calm length"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
}

}  // namespace
}  // namespace hl
