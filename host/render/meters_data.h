// The 10 ms level frames of a rendered song as data for plotting elsewhere: CSV (a header
// line, then time_ms, ch1..ch16, left, right) or JSON (the same columns, with the title and
// each channel's instrument).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/render/song_levels.h"

enum class MetersDataType { csv, json };

// The type a file name's extension (.csv, .json) names.
std::optional<MetersDataType> MetersDataTypeOf(std::string_view path);

// Writes into file (opened before rendering); false when it cannot be written.
bool WriteMetersData(std::FILE *file, MetersDataType type, const SongLevels &levels);
