#pragma once
// The trainer's one-page summary as the page words it: the dog, the date
// range, the figures, the plan chart's points and the table of the latest
// sessions. The page owns every word; the core lays them out on A4 as real
// text (cairo's PDF surface, pango for the text), so a trainer can search
// and copy it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/parsed.h"

namespace hl::documents {

struct PlanPoint {
    std::string label;
    double planned_seconds = 0;
    double calm_seconds = 0;
};

struct TrainerReport {
    std::string dog;
    std::string range;                           // "Dec 1 – Dec 19, 2026"
    std::optional<std::string> photo_png;        // the dog's photo, PNG bytes
    std::vector<std::pair<std::string, std::string>> figures;  // ("Sessions", "7"), …
    std::vector<PlanPoint> chart;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // each as long as `columns`
};

// The most the table shows: one page holds them.
inline constexpr std::size_t kMaxRows = 14;
inline constexpr std::size_t kMaxChartPoints = 60;

// Reads the page's report; a refusal names the member ("report.rows[2]: …").
base::Parsed<TrainerReport> read_trainer_report(std::string_view json_text);

// The report as a one-page A4 PDF. Throws std::runtime_error when cairo
// cannot draw it (a photo that is not a PNG is left out, not refused).
std::string trainer_pdf(const TrainerReport&);

}  // namespace hl::documents
