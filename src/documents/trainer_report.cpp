/*
 * Turns the page's JSON into a TrainerReport, checking every member before it is used. The helpers
 * throw Refused at the first rule broken, so read() has no error paths of its own and a report is
 * either complete or not given at all. read_trainer_report() catches it and answers the reason as
 * a refused Parsed value. The limits on list lengths and the equal row lengths are what the
 * drawing code counts on.
 */
#include "documents/trainer_report.h"

#include <nlohmann/json.hpp>

#include "base/base64.h"

namespace hl::documents {

using nlohmann::json;

namespace {

// Used only inside this namespace to leave the nested helpers; it is not a std::exception, so it
// must be caught by its own type.
struct Refused {
    std::string reason;
};

[[noreturn]] void refuse(const std::string& field, const std::string& rule) { throw Refused{"report." + field + ": " + rule}; }

// `name` is the key looked up, while `field` is the full path for the message, such as
// "chart[3].label". The answer refers into `object` and lives as long as it does.
const json& member(const json& object, const char* name, const std::string& field) {
    auto it = object.find(name);
    if (it == object.end()) refuse(field, "missing");
    return *it;
}

std::string text(const json& v, const std::string& field) {
    if (!v.is_string()) refuse(field, "must be a text");
    return v.get<std::string>();
}

double seconds(const json& v, const std::string& field) {
    // Accepts 0 up to and including 288000. The type is tested first, as get<double>() would throw
    // json's own exception on a text.
    if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 8 * 3600 * 10) refuse(field, "must be a number of seconds from 0");
    return v.get<double>();
}

// The list must be present but may be empty; more than `most` entries are refused, not cut.
const json& list(const json& root, const char* name, std::size_t most) {
    const json& v = member(root, name, name);
    if (!v.is_array()) refuse(name, "must be a list");
    if (v.size() > most) refuse(name, "at most " + std::to_string(most) + " fit on the page (got " + std::to_string(v.size()) + ")");
    return v;
}

TrainerReport read(const json& root) {
    if (!root.is_object()) throw Refused{"the report must be an object"};
    TrainerReport r;
    r.dog = text(member(root, "dog", "dog"), "dog");
    r.range = text(member(root, "range", "range"), "range");
    auto photo = root.find("photoPngBase64");
    // A missing photo and a null one mean the same. Only the Base64 is checked here, so bytes that
    // are no PNG pass and are dealt with when drawn.
    if (photo != root.end() && !photo->is_null()) {
        std::string bytes;
        if (!photo->is_string() || !base::base64_decode(photo->get<std::string>(), bytes)) refuse("photoPngBase64", "is not Base64");
        r.photo_png = std::move(bytes);
    }
    const json& figures = list(root, "figures", 12);
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const std::string at = "figures[" + std::to_string(i) + "]";
        const json& f = figures[i];
        if (!f.is_array() || f.size() != 2) refuse(at, "must be [label, value]");
        r.figures.emplace_back(text(f[0], at), text(f[1], at));
    }
    const json& chart = list(root, "chart", kMaxChartPoints);
    for (std::size_t i = 0; i < chart.size(); ++i) {
        const std::string at = "chart[" + std::to_string(i) + "]";
        if (!chart[i].is_object()) refuse(at, "must be an object");
        r.chart.push_back({text(member(chart[i], "label", at + ".label"), at + ".label"),
                           seconds(member(chart[i], "planned", at + ".planned"), at + ".planned"),
                           seconds(member(chart[i], "calm", at + ".calm"), at + ".calm")});
    }
    // Columns are read before the rows because each row is measured against them: with 5 columns,
    // a third row of 4 cells is refused as "report.rows[2]: must have 5 cells, one per column".
    const json& columns = list(root, "columns", 12);
    for (std::size_t i = 0; i < columns.size(); ++i) r.columns.push_back(text(columns[i], "columns[" + std::to_string(i) + "]"));
    const json& rows = list(root, "rows", kMaxRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string at = "rows[" + std::to_string(i) + "]";
        if (!rows[i].is_array() || rows[i].size() != r.columns.size())
            refuse(at, "must have " + std::to_string(r.columns.size()) + " cells, one per column");
        std::vector<std::string> cells;
        for (const auto& cell : rows[i]) cells.push_back(text(cell, at));
        r.rows.push_back(std::move(cells));
    }
    return r;
}

}  // namespace

base::Parsed<TrainerReport> read_trainer_report(std::string_view json_text) {
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::exception&) {
        return base::Parsed<TrainerReport>::refused("the report is not valid JSON");
    }
    try {
        return base::Parsed<TrainerReport>::ok(read(root));
    } catch (const Refused& r) {
        return base::Parsed<TrainerReport>::refused(r.reason);
    }
}

}  // namespace hl::documents
