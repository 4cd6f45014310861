/*
 * Runs ffprobe over a recording and keeps the latest packet end among the lines it prints.
 */
#include "recording_probe.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "page_driver.h"

namespace hl::test {

double stream_end(const std::filesystem::path& file, char kind) {
    std::istringstream lines(command_output(std::string("ffprobe -v error -select_streams ") + kind +
                                            " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file.string() + "'"));
    double end = -1;
    for (std::string line; std::getline(lines, line);) {
        double pts = 0, duration = 0;
        // "12.5,0.02" gives 12.52; a duration that does not parse counts as 0. Packets need not
        // come in time order, hence the maximum.
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) >= 1) end = std::max(end, pts + duration);
    }
    return end;
}

}  // namespace hl::test
