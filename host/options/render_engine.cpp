/*
 * Wraps the render library's calls for the host: a renderer that frees itself, and a SoundFont
 * text that falls back to the reason for having none.
 */
#include "host/options/render_engine.h"

Renderer LoadRenderer(std::string &why) {
    char said[1024] = {};
    Renderer renderer(rered_render_new(said, sizeof said));
    why = said;
    return renderer;
}

std::string SoundFontText(const rered_renderer *renderer, const std::string &why) {
    if (renderer == nullptr) return "unknown: " + why;
    const std::string path = EngineText([&](char *dest, uint32_t size) { return rered_render_sound_font(renderer, dest, size); });
    return path.empty() ? "none found" : path;
}
