// The real media-control strings: our own interpreter, with the wave-audio device for files.
#include "platform/media/mci_string.h"

#include "platform/media/mci_interpreter.h"
#include "platform/media/wave_device.h"

using namespace legacy;

namespace {

MciInterpreter &RealInterpreter() {
    static MciInterpreter interpreter(OpenMciDeviceForFile);
    return interpreter;
}

MCIERROR RealSendString(const char *command, char *reply, uint16_t replySize, uint16_t) {
    return RealInterpreter().Execute(command, reply, replySize);
}

const MciStringBackend realBackend{RealSendString};

} // namespace

const MciStringBackend &RealMciString() { return realBackend; }
