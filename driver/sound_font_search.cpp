/*
 * Builds a list of candidate SoundFont paths and takes the first that is a readable regular file.
 * The default search asks FluidSynth's settings for their own path, puts it ahead of the built-in
 * ones and probes in order. No file is opened or parsed here, so a found one may still be refused
 * on loading.
 */
#include "driver/sound_font_search.h"

#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Debian's defaults (sf3 first, which the synthesizer library itself names), then fonts that
// other packages and distributions install under their own names.
const char *const usualPlaces[] = {
    "/usr/share/sounds/sf3/default-GM.sf3",   "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf3/FluidR3_GM.sf3",   "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf3/MuseScore_General.sf3", "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/soundfonts/default.sf2",      "/usr/share/soundfonts/FluidR3_GM.sf2",
};

bool ReadableFile(const std::string &path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a font counts; a folder or a dangling link does
    // not.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string ConfiguredDefault() {
    fluid_settings_t *settings = new_fluid_settings();
    if (settings == nullptr) return {};
    char *text = nullptr;
    std::string configured;
    // The copy is the caller's to free; without a default the result stays empty and
    // SoundFontPlaces skips it.
    if (fluid_settings_dupstr(settings, "synth.default-soundfont", &text) == FLUID_OK && text != nullptr) configured = text;
    fluid_free(text);
    delete_fluid_settings(settings);
    return configured;
}

} // namespace

std::vector<std::string> SoundFontPlaces(const std::string &synthesizerDefault) {
    std::vector<std::string> places;
    if (!synthesizerDefault.empty()) places.push_back(synthesizerDefault);
    for (const char *place : usualPlaces) {
        if (std::find(places.begin(), places.end(), place) == places.end()) places.emplace_back(place);
    }
    return places;
}

SoundFontSearch SearchSoundFont(const std::vector<std::string> &places) {
    SoundFontSearch search;
    for (const std::string &place : places) {
        // Recorded before the test, so the found place is the last one in the list.
        search.looked.push_back(place);
        if (ReadableFile(place)) {
            search.found = place;
            break;
        }
    }
    return search;
}

SoundFontSearch SearchDefaultSoundFont() { return SearchSoundFont(SoundFontPlaces(ConfiguredDefault())); }
