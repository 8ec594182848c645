#include "platform/media/mci_string.h"

#include <atomic>

#include "platform/media/mci_interpreter.h"
#include "platform/media/wave_device.h"

namespace {

MciInterpreter &RealInterpreter() {
    static MciInterpreter interpreter(OpenMciDeviceForFile);
    return interpreter;
}

MCIERROR RealSendString(const char *command, char *reply, uint16_t replySize, uint16_t) {
    return RealInterpreter().Execute(command, reply, replySize);
}

const MciStringBackend realBackend{RealSendString};
std::atomic<const MciStringBackend *> current{&realBackend};

} // namespace

const MciStringBackend &RealMciString() { return realBackend; }

const MciStringBackend *SetMciStringBackend(const MciStringBackend *backend) {
    return current.exchange(backend != nullptr ? backend : &realBackend);
}

MCIERROR mciSendString(const char *command, char *reply, uint16_t replySize, uint16_t callback) {
    return current.load()->sendString(command, reply, replySize, callback);
}
