/*
 * Turns the level frames of a song into a PNG with cairo. LayOutMeters first decides which rows
 * there are and where each one lies, without drawing; DrawPicture then makes a surface of that
 * size and paints heading, rows, time axis and legend from top to bottom. Rows and legend take
 * their colours from the same scale, so the legend stays true when the scale is changed.
 * WriteMeterPicture wraps the drawing and clears the font caches once the cairo objects are gone.
 */
#include "host/render/meter_picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "render/gm_instruments.h"

namespace {

// Sizes are in pixels of the finished picture. The layout and the drawing both use them, so a
// change here moves both together.
constexpr double margin = 16;
constexpr double labelWidth = 210;
constexpr double plotWidth = 1200;
constexpr double headingHeight = 40;
constexpr double rowHeight = 16;
constexpr double rowGap = 3;
constexpr double totalsGap = 12; // between the channels and the left and right totals
constexpr double axisHeight = 28;
constexpr double legendHeight = 46;
constexpr double plotLeft = margin + labelWidth;
// The totals have negative numbers to stay clear of the channel indices 0 to 15.
constexpr int leftTotal = -1;
constexpr int rightTotal = -2;
// The quietest level above silence (1 of 127) lies just below this.
constexpr double floorDb = -42.0;

// Each part runs from 0 to 1, as cairo takes them.
struct Rgb {
    double r, g, b;
};

constexpr Rgb background{1, 1, 1};
constexpr Rgb silence{0.13, 0.13, 0.15};
constexpr Rgb ink{0.1, 0.1, 0.1};

// Dark violet through blue and green to yellow: the steps stay apart in lightness, so quiet and
// loud remain apart in print and for colour-blind readers.
constexpr std::array<Rgb, 5> scale{{{0.27, 0.00, 0.33}, {0.23, 0.32, 0.55}, {0.13, 0.57, 0.55},
                                    {0.37, 0.79, 0.38}, {0.99, 0.91, 0.15}}};

// Blends between the two nearest colours of the scale; positions outside 0 to 1 are clamped. With
// five colours, 0.6 becomes 2.4: the third colour with 0.4 of the way to the fourth.
Rgb ScaleColour(double position) {
    position = std::clamp(position, 0.0, 1.0) * (scale.size() - 1);
    // Stops at the last but one colour so that low + 1 exists. Position 1.0 becomes 4, low is held
    // at 3 and t is 1, which gives the last colour exactly.
    const size_t low = std::min(static_cast<size_t>(position), scale.size() - 2);
    const double t = position - static_cast<double>(low);
    const Rgb &a = scale[low];
    const Rgb &b = scale[low + 1];
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Level 127 is 0 dB, 64 about -6 and 1 about -42.1. Level 0 would give minus infinity, so
// LevelColour handles it first.
double Decibels(uint8_t level) { return 20.0 * std::log10(level / 127.0); }

Rgb LevelColour(uint8_t level) {
    if (level == 0) return silence;
    // Maps floorDb..0 dB onto 0..1. Level 64 gives about (-6 + 42) / 42 = 0.86; level 1 falls just
    // under 0 and is clamped to the darkest colour. A level above 127 counts as 127.
    return ScaleColour((Decibels(std::min<uint8_t>(level, 127)) - floorDb) / -floorDb);
}

// The totals must be tested first: their negative numbers would index far outside the channel
// array.
uint8_t LevelOf(const LevelFrame &frame, int channel) {
    if (channel == leftTotal) return frame.left;
    if (channel == rightTotal) return frame.right;
    return frame.channels[static_cast<size_t>(channel)];
}

// Whole seconds, with the rest cut off: 65400 ms gives 1:05 and 3725000 ms gives 1:02:05. Hours
// appear only from 3600 seconds on.
std::string Clock(uint64_t ms) {
    const uint64_t seconds = ms / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

uint64_t SongMs(const SongLevels &levels) { return uint64_t{levelFrameMs} * levels.frames.size(); }

// Paints nothing by itself: it sets the colour that the next fill, stroke or text uses.
void Fill(cairo_t *cr, const Rgb &colour) { cairo_set_source_rgb(cr, colour.r, colour.g, colour.b); }

// y is the baseline of the letters, not their top, and the colour is the one last set with Fill.
void Text(cairo_t *cr, double x, double y, const std::string &text, double size, bool bold = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void DrawRow(cairo_t *cr, const SongLevels &levels, const MeterRow &row) {
    Fill(cr, ink);
    Text(cr, margin, row.top + rowHeight - 4, row.label, 12);
    // The whole row is laid down as silence first, so columns at level 0 can be skipped below.
    Fill(cr, silence);
    cairo_rectangle(cr, plotLeft, row.top, plotWidth, rowHeight);
    cairo_fill(cr);
    const size_t frames = levels.frames.size();
    // Without frames the column width below would divide by zero; the row stays wholly silent.
    if (frames == 0) return;
    // Each column shows the loudest of the frames it covers.
    const size_t perColumn = (frames + static_cast<size_t>(plotWidth) - 1) / static_cast<size_t>(plotWidth);
    // Rounding up keeps the columns to at most 1200. 3000 frames give 3 per column, so 1000
    // columns of 1.2 pixels; 600 frames give 1 per column, each 2 pixels wide.
    const double columnWidth = plotWidth * static_cast<double>(perColumn) / static_cast<double>(frames);
    for (size_t first = 0, column = 0; first < frames; first += perColumn, ++column) {
        uint8_t level = 0;
        // The last column may cover fewer frames than the others, hence the min.
        for (size_t f = first; f < std::min(frames, first + perColumn); ++f) level = std::max(level, LevelOf(levels.frames[f], row.channel));
        if (level == 0) continue;
        Fill(cr, LevelColour(level));
        // A hair wider than the column, so no seams show between neighbours.
        cairo_rectangle(cr, plotLeft + static_cast<double>(column) * columnWidth, row.top, columnWidth + 0.5, rowHeight);
        cairo_fill(cr);
    }
}

void DrawTimeAxis(cairo_t *cr, const SongLevels &levels, double top) {
    // An empty song counts as 1 ms, which keeps the division for x below from being by zero.
    const uint64_t totalMs = std::max<uint64_t>(SongMs(levels), 1);
    const uint64_t steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // The longest step stands when none in the list is coarse enough.
    uint64_t stepMs = steps[std::size(steps) - 1] * 1000;
    for (const uint64_t step : steps) {
        // Takes the first step that fits at most 12 times, so there are at most 13 marks. For 200
        // s, 15 s fits 13 times and is passed over; 30 s fits 6 times and is taken.
        if (totalMs / (step * 1000) <= 12) {
            stepMs = step * 1000;
            break;
        }
    }
    cairo_set_line_width(cr, 1);
    for (uint64_t ms = 0; ms <= totalMs; ms += stepMs) {
        // A line one pixel wide is centred on its x, so the half pixel makes it fill one pixel
        // column instead of blurring over two.
        const double x = std::round(plotLeft + plotWidth * static_cast<double>(ms) / static_cast<double>(totalMs)) + 0.5;
        Fill(cr, ink);
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, top + 5);
        cairo_stroke(cr);
        Text(cr, x - 10, top + 18, Clock(ms), 11);
    }
}

void DrawLegend(cairo_t *cr, const MeterLayout &layout, double top) {
    constexpr double barWidth = 300;
    const double left = plotLeft + plotWidth - barWidth - 40; // room for the unit on the right
    for (int x = 0; x < static_cast<int>(barWidth); ++x) {
        // Divides by barWidth - 1 so that the last strip reaches position 1, the brightest colour.
        Fill(cr, ScaleColour(x / (barWidth - 1)));
        cairo_rectangle(cr, left + x, top, 1, 12);
        cairo_fill(cr);
    }
    Fill(cr, silence);
    cairo_rectangle(cr, left - 60, top, 24, 12);
    cairo_fill(cr);
    Fill(cr, ink);
    Text(cr, left - 98, top + 10, "silent", 11);
    for (int db = -40; db <= 0; db += 10) {
        // The same mapping as in LevelColour, so each number stands under its own colour: -40 lies
        // 300 * 2 / 42, about 14 pixels, from the left, and 0 at the right end.
        const double x = left + barWidth * (db - floorDb) / -floorDb;
        Text(cr, x - 10, top + 26, std::to_string(db), 11);
    }
    Text(cr, left + barWidth + 6, top + 10, "dBFS", 11);
    Text(cr, margin, top + 10, "peak level per 10 ms", 11);
    if (!layout.silentChannels.empty()) {
        std::string silent = "silent, left out: channel";
        if (layout.silentChannels.size() > 1) silent += "s";
        for (size_t i = 0; i < layout.silentChannels.size(); ++i) {
            // Channels are held from 0 and shown from 1: 3 and 9 read as "channels 4, 10".
            silent += (i == 0 ? " " : ", ") + std::to_string(layout.silentChannels[i] + 1);
        }
        Text(cr, margin, top + 26, silent, 11);
    }
}

// Called by cairo for each piece of the PNG. A short write is returned as an error, which makes
// the whole PNG call in DrawPicture fail.
cairo_status_t WriteToFile(void *closure, const unsigned char *data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE *>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                      : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

// Places the channels that sound from y = 56 downwards, 19 pixels apart, then both totals. The
// totals are added even for a silent or empty song, so rows is never empty and ends with the right
// total, which DrawPicture relies on.
MeterLayout LayOutMeters(const SongLevels &levels) {
    MeterLayout layout;
    layout.heading = (levels.title.empty() ? std::string("(untitled)") : levels.title) + "  (" + Clock(SongMs(levels)) + ")";
    double top = margin + headingHeight;
    for (int channel = 0; channel < 16; ++channel) {
        const bool sounds = std::any_of(levels.frames.begin(), levels.frames.end(),
                                        [&](const LevelFrame &frame) { return frame.channels[static_cast<size_t>(channel)] > 0; });
        if (!sounds) {
            layout.silentChannels.push_back(channel);
            continue;
        }
        // One blank before a single-digit number, to bring it nearer in line with 10 to 16.
        std::string number(channel < 9 ? 1 : 0, ' ');
        number.append(std::to_string(channel + 1)).append("  ");
        layout.rows.push_back({channel, number + GmInstrumentName(channel, levels.programs[static_cast<size_t>(channel)]), top});
        top += rowHeight + rowGap;
    }
    top += totalsGap;
    layout.rows.push_back({leftTotal, "Left (mix)", top});
    top += rowHeight + rowGap;
    layout.rows.push_back({rightTotal, "Right (mix)", top});
    top += rowHeight + rowGap;
    layout.width = static_cast<int>(plotLeft + plotWidth + margin);
    // top already stands below the last row, so only the axis, the legend and the margin are
    // added. With all channels silent this gives 106 + 28 + 46 + 16 = 196.
    layout.height = static_cast<int>(top + axisHeight + legendHeight + margin);
    return layout;
}

namespace {

bool DrawPicture(std::FILE *file, const SongLevels &levels, std::string &why) {
    const MeterLayout layout = LayOutMeters(levels);
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t *)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height), cairo_surface_destroy);
    // Declared after the surface, so the context is destroyed before the surface it draws on.
    const std::unique_ptr<cairo_t, void (*)(cairo_t *)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_t *cr = context.get();
    Fill(cr, background);
    cairo_paint(cr);
    Fill(cr, ink);
    Text(cr, margin, margin + 20, layout.heading, 16, true);
    for (const MeterRow &row : layout.rows) DrawRow(cr, levels, row);
    const double axisTop = layout.rows.back().top + rowHeight + 2;
    DrawTimeAxis(cr, levels, axisTop);
    DrawLegend(cr, layout, axisTop + axisHeight);
    cairo_surface_flush(surface.get());
    // A cairo context keeps its first error and ignores later drawing, so one check after all of
    // it is enough.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        why = std::string("the picture cannot be drawn: ") + cairo_status_to_string(cairo_status(cr));
        return false;
    }
    // The flush brings out what stdio still holds, so a full disk is noticed here and not after
    // success was reported.
    if (cairo_surface_write_to_png_stream(surface.get(), WriteToFile, file) != CAIRO_STATUS_SUCCESS ||
        std::fflush(file) != 0) {
        why = std::string("the picture cannot be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool WriteMeterPicture(std::FILE *file, const SongLevels &levels, std::string &why) {
    // The surface and context live inside DrawPicture, so they are gone when it returns. The reset
    // below needs that: cairo must have no live objects then. Fontconfig goes last, after cairo
    // has let go of its fonts.
    const bool written = DrawPicture(file, levels, why);
    // The fonts cairo and fontconfig keep for later pictures are given back: a render draws one.
    cairo_debug_reset_static_data();
    FcFini();
    return written;
}
