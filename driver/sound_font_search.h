// Where the synthesizer finds a General MIDI SoundFont when the settings name none.
#pragma once

#include <string>
#include <vector>

struct SoundFontSearch {
    std::string found;               // empty when no place holds a readable file
    std::vector<std::string> looked; // every place, in the order tried
};

// The synthesizer library's own configured default first, then the usual system places.
std::vector<std::string> SoundFontPlaces(const std::string &synthesizerDefault);

// The first place that holds a readable regular file.
SoundFontSearch SearchSoundFont(const std::vector<std::string> &places);

// The search over SoundFontPlaces with the synthesizer library's configured default.
SoundFontSearch SearchDefaultSoundFont();
