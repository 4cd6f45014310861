// One A4 page, drawn in points (1/72 in). Text goes through pango so that it
// is real, searchable text in the PDF, in any script the system's fonts have.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "documents/trainer_report.h"

namespace hl::documents {

namespace {

// A4 is 210 by 297 mm. Between the margins 595.28 - 2 * 40 = 515.28 points of width remain.
constexpr double kWidth = 595.28, kHeight = 841.89, kMargin = 40;

struct Rgb {
    double r, g, b;
};
constexpr Rgb kInk{0.11, 0.10, 0.09}, kSoft{0.45, 0.43, 0.41}, kRule{0.85, 0.83, 0.80};
// The app's chart colours (planned as the howls' sand, calm as the calm green).
constexpr Rgb kPlanned{0.78, 0.62, 0.40}, kCalm{0.40, 0.58, 0.46}, kPanel{0.97, 0.96, 0.94};

void colour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Callers fill this by position, as in {7, false, kSoft, 26, PANGO_ALIGN_RIGHT}, so the order of
// the fields must stay.
struct Text {
    double size = 10;
    bool bold = false;
    Rgb ink = kInk;
    double width = -1;  // wrap and align within this width; -1 for none
    PangoAlignment align = PANGO_ALIGN_LEFT;
};

using Layout = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

Layout layout_of(cairo_t* cr, const std::string& text, const Text& t) {
    Layout layout(pango_cairo_create_layout(cr), g_object_unref);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size counts in cairo's user units, here points; a plain size would also be
    // scaled by the font map's resolution.
    pango_font_description_set_absolute_size(font, t.size * PANGO_SCALE);
    pango_font_description_set_weight(font, t.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    if (t.width > 0) {
        pango_layout_set_width(layout.get(), static_cast<int>(t.width * PANGO_SCALE));
        // With an end ellipsis and no height set, pango keeps each paragraph to one line and cuts
        // what is too wide, so a long text cannot push the rows below it down.
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        pango_layout_set_alignment(layout.get(), t.align);
    }
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    return layout;
}

// Draws `text` with its top left at (x, y); answers its height.
double draw(cairo_t* cr, const std::string& text, double x, double y, const Text& t) {
    auto layout = layout_of(cr, text, t);
    colour(cr, t.ink);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
    int w = 0, h = 0;
    pango_layout_get_size(layout.get(), &w, &h);
    return double(h) / PANGO_SCALE;
}

// Builds the layout the way draw() does, so the width holds for drawn text of the same size and
// weight. The ink has no influence on it.
double measure(cairo_t* cr, const std::string& text, const Text& t) {
    auto layout = layout_of(cr, text, t);
    int w = 0, h = 0;
    pango_layout_get_size(layout.get(), &w, &h);
    return double(w) / PANGO_SCALE;
}

// Cairo calls this with one piece of the PDF after another. `closure` is the string in
// trainer_pdf(), which has to outlive the surface.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Reading position in the PNG bytes, kept between calls of read_png(). The bytes are borrowed and
// must outlive the load.
struct PngSource {
    const std::string* bytes;
    std::size_t at = 0;
};

// Cairo wants exactly `length` bytes or an error, so data that ends early counts as a failed read
// and not as a short one.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* src = static_cast<PngSource*>(closure);
    if (src->at + length > src->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(src->bytes->data() + src->at, length, data);
    src->at += length;
    return CAIRO_STATUS_SUCCESS;
}

void draw_photo(cairo_t* cr, const std::string& png, double x, double y, double size) {
    PngSource source{&png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &source);
    // Bytes that do not decode give a surface in an error state. Nothing is drawn then, and the
    // space beside the title stays blank.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        const double w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
        // The shorter side fills the circle and the longer one is cut evenly at both ends. A 128
        // by 96 photo at size 64 gets scale 0.667 and is 85.3 wide, so it starts 10.7 points left
        // of the box.
        const double scale = size / std::min(w, h);
        // Save and restore bracket the clip and the scaling; without them all later drawing would
        // be confined to the circle.
        cairo_save(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + size / 2, y + size / 2, size / 2, 0, 2 * M_PI);
        cairo_clip(cr);
        cairo_translate(cr, x + (size - w * scale) / 2, y + (size - h * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_surface_destroy(image);
}

// Grid steps are multiples of half a minute, so one decimal is exact: 13 gives "13m" and 6.5 gives
// "6.5m".
std::string minutes_tick(double minutes) {
    char out[16];
    if (minutes == std::floor(minutes)) std::snprintf(out, sizeof out, "%.0fm", minutes);
    else std::snprintf(out, sizeof out, "%.1fm", minutes);
    return out;
}

// Planned against calm length per session, as the Progress screen's card draws it.
double draw_chart(cairo_t* cr, const TrainerReport& r, double y) {
    // The 30 points left of the plot hold the tick labels, which are 26 wide and right-aligned,
    // leaving a gap of 4. The answer is the y below the legend, or below the notice when there are
    // no points.
    const double x0 = kMargin + 30, width = kWidth - kMargin - x0, height = 150;
    y += draw(cr, "Planned against calm length", kMargin, y, {10.5, true}) + 8;
    if (r.chart.empty()) return y + draw(cr, "No planned sessions yet.", kMargin, y, {9, false, kSoft}) + 10;
    double top = 0;
    for (const auto& p : r.chart) top = std::max({top, p.planned_seconds, p.calm_seconds});
    // Rounds a quarter of the longest time up to the next half minute. For 1500 s that is 25 / 4 =
    // 6.25, so 6.5 per line and 26 at the top. The floor of 0.5 keeps the divisions below defined
    // when every time is 0.
    const double step = std::max(0.5, std::ceil(top / 60 / 4 * 2) / 2);  // minutes per grid line
    const double max_minutes = step * 4;
    cairo_set_line_width(cr, 0.5);
    for (int i = 0; i <= 4; ++i) {
        const double gy = y + height - height * i / 4;
        colour(cr, kRule);
        cairo_move_to(cr, x0, gy);
        cairo_line_to(cr, x0 + width, gy);
        cairo_stroke(cr);
        draw(cr, minutes_tick(step * i), kMargin, gy - 5, {7, false, kSoft, 26, PANGO_ALIGN_RIGHT});
    }
    // The plot is 485.28 wide, so 60 points get slots of 8.09 and bars of 3.07, with a label at
    // every fifth since labels need about 40 points each. With 10 points the bars stop at 12 and
    // each one is labelled.
    const double slot = width / double(r.chart.size());
    const double bar = std::min(12.0, slot * 0.38);
    const std::size_t label_every = std::max<std::size_t>(1, std::size_t(std::ceil(40 / slot)));
    for (std::size_t i = 0; i < r.chart.size(); ++i) {
        const auto& p = r.chart[i];
        const double cx = x0 + slot * (double(i) + 0.5);
        // The top line is at or above the largest value, so the limit of 1.0 only catches
        // rounding.
        const double hp = height * std::min(1.0, p.planned_seconds / 60 / max_minutes);
        const double hc = height * std::min(1.0, p.calm_seconds / 60 / max_minutes);
        colour(cr, kPlanned);
        // y grows downwards, so a bar starts its own height above the baseline. The pair stands
        // either side of the slot's centre with 2 points between them.
        cairo_rectangle(cr, cx - bar - 1, y + height - hp, bar, hp);
        cairo_fill(cr);
        colour(cr, kCalm);
        cairo_rectangle(cr, cx + 1, y + height - hc, bar, hc);
        cairo_fill(cr);
        if (i % label_every == 0) draw(cr, p.label, cx - 25, y + height + 3, {7, false, kSoft, 50, PANGO_ALIGN_CENTER});
    }
    y += height + 16;
    // The legend.
    double lx = x0;
    for (auto [name, c] : {std::pair{"Planned", kPlanned}, std::pair{"Calm", kCalm}}) {
        colour(cr, c);
        cairo_rectangle(cr, lx, y + 2, 7, 7);
        cairo_fill(cr);
        lx += 10;
        draw(cr, name, lx, y, {8, true, kSoft});
        lx += measure(cr, name, {8, true}) + 14;
    }
    return y + 20;
}

// Relies on every row having as many cells as there are columns, which read_trainer_report()
// enforces; the cells are indexed without a check.
double draw_table(cairo_t* cr, const TrainerReport& r, double y) {
    const char* heading = r.rows.size() == 1 ? "The last session" : "The last sessions";
    y += draw(cr, heading, kMargin, y, {10.5, true}) + 6;
    if (r.columns.empty()) return y;
    const Text head{7.5, true, kSoft}, cell{8};
    // Each column as wide as its widest text, then all scaled to the page.
    std::vector<double> widths(r.columns.size(), 0);
    for (std::size_t c = 0; c < r.columns.size(); ++c) {
        widths[c] = measure(cr, r.columns[c], head);
        for (const auto& row : r.rows) widths[c] = std::max(widths[c], measure(cr, row[c], cell));
        // Padding between columns, which also keeps the total above 0 for the division below.
        widths[c] += 8;
    }
    double total = 0;
    for (double w : widths) total += w;
    // Columns are only ever shrunk: a total of 600 gives 515.28 / 600 = 0.86, while a narrow table
    // keeps its measured widths.
    const double scale = std::min(1.0, (kWidth - 2 * kMargin) / total);
    auto draw_row = [&](const std::vector<std::string>& cells, const Text& t) {
        double x = kMargin, h = 0;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            Text fitted = t;
            // Unscaled, this leaves 2 of the 8 points of padding as slack, so a text that was
            // measured to fit is not cut.
            fitted.width = widths[c] * scale - 6;
            h = std::max(h, draw(cr, cells[c], x, y, fitted));
            x += widths[c] * scale;
        }
        return h;
    };
    y += draw_row(r.columns, head) + 4;
    cairo_set_line_width(cr, 0.5);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        if (i % 2 == 0) {
            colour(cr, kPanel);
            cairo_rectangle(cr, kMargin - 3, y - 2, kWidth - 2 * kMargin + 6, 15);
            cairo_fill(cr);
        }
        // The advance is at least the height of the shaded band, so the bands of neighbouring rows
        // do not overlap.
        y += std::max(15.0, draw_row(r.rows[i], cell) + 4);
    }
    return y;
}

}  // namespace

// Lays the page out from top to bottom: `y` is the next free position, and each section answers
// where the following one may start. There is no page break; the limits set when the report is
// read bound the content.
std::string trainer_pdf(const TrainerReport& r) {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, kWidth, kHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, (r.dog + " — training report").c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "HoundLog");
    cairo_t* cr = cairo_create(surface);

    double y = kMargin;
    const double photo = 64;
    // With a photo the title and range give up its 64 points and a gap of 12, leaving 439.28, so
    // they end before it.
    const double text_width = kWidth - 2 * kMargin - (r.photo_png ? photo + 12 : 0);
    y += draw(cr, r.dog + " — training report", kMargin, y, {20, true, kInk, text_width});
    y += draw(cr, r.range, kMargin, y + 2, {10.5, false, kSoft, text_width}) + 2;
    if (r.photo_png) draw_photo(cr, *r.photo_png, kWidth - kMargin - photo, kMargin, photo);
    // The next section starts at 118 or lower, even without a photo, which clears the circle
    // ending at 104.
    y = std::max(y + 18, kMargin + photo + 14);

    // The figures, in a row of equal boxes.
    if (!r.figures.empty()) {
        const double box = (kWidth - 2 * kMargin) / double(r.figures.size());
        for (std::size_t i = 0; i < r.figures.size(); ++i) {
            const double x = kMargin + box * double(i);
            draw(cr, r.figures[i].second, x, y, {14, true, kInk, box - 6});
            draw(cr, r.figures[i].first, x, y + 19, {7.5, false, kSoft, box - 6});
        }
        y += 44;
    }
    y = draw_chart(cr, r, y) + 8;
    draw_table(cr, r, y);

    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF through append(), so `out` is complete only after
    // this, and the status has to be read afterwards to cover those last writes too.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cannot draw the PDF: ") + cairo_status_to_string(status));
    return out;
}

}  // namespace hl::documents
