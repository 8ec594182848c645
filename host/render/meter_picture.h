// The levels of a whole song as a picture: a labelled row per channel that sounds (number and
// instrument), the left and right totals, an m:ss time axis, a colour scale in dBFS with its
// legend, and the title.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/render/song_levels.h"

struct MeterRow {
    int channel; // 0..15; -1 the left total, -2 the right total
    std::string label;
    double top;
};

struct MeterLayout {
    int width = 0;
    int height = 0;
    std::string heading;
    std::vector<MeterRow> rows; // channels that sound, in order, then left and right
    std::vector<int> silentChannels; // left out of the picture, 0..15
};

MeterLayout LayOutMeters(const SongLevels &levels);

// Draws the picture as PNG into file (opened before rendering, so a bad path is found first);
// false with why filled when it cannot be written.
bool WriteMeterPicture(std::FILE *file, const SongLevels &levels, std::string &why);
