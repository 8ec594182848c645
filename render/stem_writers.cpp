/*
 * Splits a render into stems and sends each one that sounds to a file of its own or to the
 * caller's function. Write takes the blocks in order; a stem is started at its first block with a
 * sample that is not zero, after silence for the frames_ already gone by, so that the started
 * stems line up. Finish must follow the last block: it hands over what is still held, closes the
 * files and gives them their names. Files that have not got that far are discarded by the
 * destructor.
 */
#include "render/stem_writers.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/gm_instruments.h"

namespace {

constexpr uint32_t effectsStem = RERED_RENDER_STEMS - 1;
constexpr size_t silenceFrames = 4096;
constexpr size_t handedFrames = 16384;

// Lower case letters and digits, each run of anything else one hyphen.
std::string FileWord(const char *text) {
    std::string word;
    for (const char *c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (std::isalnum(byte) != 0) {
            word += static_cast<char>(std::tolower(byte));
        } else if (!word.empty() && word.back() != '-') {
            word += '-';
        }
    }
    // "Lead 1 (square)" gives "lead-1-square": the hyphen that the closing bracket left is taken
    // off.
    if (!word.empty() && word.back() == '-') word.pop_back();
    return word;
}

} // namespace

std::string StemName(uint32_t stem, int program) {
    if (stem >= effectsStem) return "effects";
    char number[4];
    std::snprintf(number, sizeof number, "%02u", stem + 1);
    return std::string(number) + "-" + FileWord(GmInstrumentName(static_cast<int>(stem), program));
}

StemWriters::StemWriters(const StemsAsked &asked, const StemNames &names, int rate)
    : asked_(asked), names_(names), rate_(rate) {}

StemWriters::~StemWriters() { Discard(); }

bool StemWriters::Write(const float *stems, size_t frames) {
    for (uint32_t stem = 0; stem < RERED_RENDER_STEMS; ++stem) {
        // The stems lie one after another, each 2 * frames floats long: with 512 frames, stem 2
        // starts at float 2048.
        const float *audio = stems + 2 * stem * frames;
        const bool sounded = (sounded_ >> stem & 1u) != 0;
        if (!sounded) {
            // Only a stem not yet started may skip a silent block; after that, silence is handed
            // on too, or later sound would come early.
            if (std::all_of(audio, audio + 2 * frames, [](float sample) { return sample == 0.0f; })) continue;
            if (!Start(stem)) return false;
        }
        if (!Hand(stem, audio, frames)) return false;
    }
    // Counted after the stems have had the block: Start fills in only the frames before it, and
    // Write then hands over the block itself.
    frames_ += frames;
    return true;
}

bool StemWriters::Start(uint32_t stem) {
    sounded_ |= 1u << stem;
    if (!asked_.folder.empty()) {
        File &file = files_[stem];
        const std::string name = names_[stem] + AudioFileExtension(static_cast<int32_t>(asked_.format.type));
        file.path = asked_.folder + "/" + name;
        // Under a name of its own until it is whole, so no one finds half a stem under its name.
        file.written = asked_.folder + "/." + name + "." + std::to_string(::getpid()) + ".part";
        std::string why;
        file.writer = AudioFileWriter::Open(file.written, asked_.format, rate_, why);
        if (!file.writer) {
            error_ = file.path + ": " + why;
            return false;
        }
    }
    const std::vector<float> silence(2 * std::min<uint64_t>(frames_, silenceFrames), 0.0f);
    // 10000 frames go as 4096, 4096 and 1808, all from the one buffer.
    for (uint64_t left = frames_; left > 0;) {
        const size_t take = std::min<uint64_t>(left, silenceFrames);
        if (!Hand(stem, silence.data(), take)) return false;
        left -= take;
    }
    return true;
}

bool StemWriters::Hand(uint32_t stem, const float *interleaved, size_t frames) {
    if (asked_.samples != nullptr) {
        std::vector<float> &held = held_[stem];
        held.insert(held.end(), interleaved, interleaved + 2 * frames);
        // Waits for at least 16384 frames before a call; a call may carry more, as what is held
        // goes over whole.
        return held.size() < 2 * handedFrames || HandHeld(stem);
    }
    File &file = files_[stem];
    if (file.writer->Write(interleaved, frames)) return true;
    error_ = file.path + ": " + file.writer->Error();
    return false;
}

bool StemWriters::HandHeld(uint32_t stem) {
    std::vector<float> &held = held_[stem];
    // Without this, Finish would call the function with no frames for a stem that never sounded.
    if (held.empty()) return true;
    stopped_ = asked_.samples(asked_.samplesUser, stem, held.data(), static_cast<uint32_t>(held.size() / 2)) != 0;
    held.clear();
    return !stopped_;
}

bool StemWriters::Finish() {
    for (uint32_t stem = 0; asked_.samples != nullptr && stem < RERED_RENDER_STEMS; ++stem) {
        if (!HandHeld(stem)) return false;
    }
    // All files are closed before the first is renamed, so a failed Close gives no stem its final
    // name.
    for (File &file : files_) {
        if (!file.writer) continue;
        if (!file.writer->Close()) {
            error_ = file.path + ": " + file.writer->Error();
            return false;
        }
    }
    for (File &file : files_) {
        if (!file.writer) continue;
        if (std::rename(file.written.c_str(), file.path.c_str()) != 0) {
            error_ = "cannot name " + file.path + ": " + std::strerror(errno);
            return false;
        }
        // Lets go of the writer, so that Discard passes over a stem that has its name, even when a
        // later rename fails.
        file.writer.reset();
    }
    return true;
}

void StemWriters::Discard() {
    for (File &file : files_) {
        if (!file.writer) continue;
        file.writer->Discard();
        file.writer.reset();
    }
}
