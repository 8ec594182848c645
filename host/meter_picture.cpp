/*
 * Draws the channel levels as a PNG. WriteMeterPicture first fills an RGB buffer, one band of rows
 * per channel, taking each pixel's colour from Colour, and then hands the rows to libpng. The file
 * is not opened until the buffer is complete, and each failure sets why before returning false.
 */
#include "host/meter_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t rowHeight = 12;
constexpr size_t separator = 1; // a dark line between channels
constexpr size_t maxWidth = 2400;

struct Rgb {
    uint8_t r, g, b;
};

// Dark blue for silence through green and yellow to red at full level, on a logarithmic
// scale as a level meter shows it.
Rgb Colour(uint8_t level) {
    // Level 0 gives log2(1) = 0, and 127 gives about 255.8, cut to 254. Level 10 gives about
    // 140.5, so v is 140 and the colour {165, 230, 0}. The ranges of v below keep each component
    // within 0..255, so the casts lose nothing.
    const double loudness = 32.0 * std::log2(2.0 * std::min<int>(level, 127) + 1.0); // 0..256
    const int v = std::min(static_cast<int>(loudness), 254);
    if (v == 0) return {12, 14, 30};
    if (v < 85) return {0, static_cast<uint8_t>(60 + v * 2), static_cast<uint8_t>(90 - v)};
    if (v < 170) return {static_cast<uint8_t>((v - 85) * 3), 230, 0};
    return {255, static_cast<uint8_t>(230 - (v - 170) * 2), 0};
}

} // namespace

bool WriteMeterPicture(const std::string &path, const std::vector<LevelFrame> &frames, std::string &why) {
    if (frames.empty()) {
        why = "no levels to draw";
        return false;
    }
    // Each column shows the loudest of the frames it covers.
    const size_t framesPerColumn = (frames.size() + maxWidth - 1) / maxWidth;
    // Both divisions round up: 5000 frames give 3 per column and 1667 columns, the last one
    // holding just 2 frames.
    const size_t width = (frames.size() + framesPerColumn - 1) / framesPerColumn;
    const size_t height = 16 * (rowHeight + separator);
    // Zeroed, so the separator rows that the loops skip stay black.
    std::vector<uint8_t> pixels(width * height * 3, 0);
    for (size_t x = 0; x < width; ++x) {
        for (size_t ch = 0; ch < 16; ++ch) {
            uint8_t level = 0;
            for (size_t f = x * framesPerColumn; f < std::min(frames.size(), (x + 1) * framesPerColumn); ++f) {
                level = std::max(level, frames[f][ch]);
            }
            const Rgb colour = Colour(level);
            for (size_t y = ch * (rowHeight + separator); y < ch * (rowHeight + separator) + rowHeight; ++y) {
                uint8_t *pixel = &pixels[(y * width + x) * 3];
                pixel[0] = colour.r;
                pixel[1] = colour.g;
                pixel[2] = colour.b;
            }
        }
    }

    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        why = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A null info covers both failed allocations; png may be null here too.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        why = "out of memory for the picture";
        return false;
    }
    std::vector<png_bytep> rows(height);
    // The rows point into pixels, which must not be resized until writing is done.
    for (size_t y = 0; y < height; ++y) rows[y] = &pixels[y * width * 3];
    // libpng reports failures by jumping back here; nothing with a destructor is created below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        why = "cannot write " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
