// A renderer of the engine's C face on the test SoundFont, with a folder of its own and no
// profile of the user's, for the engine's tests; and a samples function that keeps them all.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rered/rered_render.h>
#include "tests/support/test_sound_font.h"

inline int32_t Collect(void *user, const float *interleaved, uint32_t frames) {
    auto &samples = *static_cast<std::vector<float> *>(user);
    samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
    return 0;
}

class RenderEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("rered_render_engine_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::setenv("RERED_CONFIG_DIR", folder_.c_str(), 1); // no profile of the user's
        ::setenv("RERED_AUDIO_SINK", "silent", 1);
        char why[1024] = {};
        renderer_ = rered_render_new(why, sizeof why);
        ASSERT_NE(renderer_, nullptr) << why;
        ASSERT_EQ(rered_render_set(renderer_, "SoundFont", kTestSoundFont), RERED_RENDER_OK) << rered_render_error(renderer_);
    }
    void TearDown() override {
        rered_render_free(renderer_);
        std::filesystem::remove_all(folder_);
    }
    std::string Write(const std::string &name, const std::string &bytes) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Path(const std::string &name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
    rered_renderer *renderer_ = nullptr;
};
