#include "driver/synthesizer_messages.h"

#include <fluidsynth.h>
#include <glib.h>

namespace {

void QuietLog(int, const char *, void *) {}
void QuietGLib(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// Everything below an error, which GLib ends the process for whatever a handler does.
constexpr auto loaderLevels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                          G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);

} // namespace

void QuietSynthesizer() {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, QuietLog, nullptr);
}

// A handler set last is asked first.
QuietSoundFontLoader::QuietSoundFontLoader() : handler_(g_log_set_handler(nullptr, loaderLevels, QuietGLib, nullptr)) {}

QuietSoundFontLoader::~QuietSoundFontLoader() { g_log_remove_handler(nullptr, handler_); }
