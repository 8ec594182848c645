// Command texts through the media-control parser and interpreter (one command a line, on a
// device that only answers), and the same bytes as a reply read for its number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mci/mci_reply.h"
#include "platform/media/mci_interpreter.h"

using namespace legacy;

namespace {

struct AnsweringDevice final : MciDevice {
    uint32_t LengthMs() override { return 4294967295u; }
    uint32_t PositionMs() override { return 0; }
    const char *Mode() override { return "stopped"; }
    MCIERROR Play(std::optional<uint32_t>, std::optional<uint32_t>) override { return 0; }
    MCIERROR Stop() override { return 0; }
    MCIERROR Pause() override { return 0; }
    MCIERROR Resume() override { return 0; }
    MCIERROR Seek(uint32_t, bool) override { return 0; }
    MCIERROR Tempo(uint32_t &bpm) override {
        bpm = 120;
        return 0;
    }
    MCIERROR SetTempo(uint32_t) override { return 0; }
};

MCIERROR OpenAnswering(const std::string &, const std::string &, std::unique_ptr<MciDevice> &device) {
    device = std::make_unique<AnsweringDevice>();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    MciReplyToNumber(text, size);
    if (size == 0) return 0;
    // The first byte sizes the reply buffer, so cut replies are exercised too.
    const uint16_t replySize = data[0] % 40;
    MciInterpreter interpreter(OpenAnswering);
    std::string line;
    for (size_t at = 1; at <= size; ++at) {
        if (at == size || data[at] == '\n') {
            char reply[40];
            interpreter.Execute(line.c_str(), replySize == 0 ? nullptr : reply, replySize);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[at]));
        }
    }
    return 0;
}
