// The render engine as the host holds it: a renderer freed on every way out, and its texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rered/rered_render.h>

struct RendererFree {
    void operator()(rered_renderer *renderer) const { rered_render_free(renderer); }
};
using Renderer = std::unique_ptr<rered_renderer, RendererFree>;

// A renderer on the driver the library loads; null, with why, when the driver cannot be loaded.
Renderer LoadRenderer(std::string &why);

// A text the engine copies out (its calls take a buffer and its size, and return the length).
template <typename Copy> std::string EngineText(Copy copy) {
    std::string text(copy(nullptr, 0), '\0');
    copy(text.data(), static_cast<uint32_t>(text.size() + 1));
    return text;
}

// The SoundFont the synthesizer plays with, for a person: the path, "none found", or why the
// driver is not there.
std::string SoundFontText(const rered_renderer *renderer, const std::string &why);
