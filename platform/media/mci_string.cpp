// The front of the media-control strings: the old name forwards to the backend in place.
#include "platform/media/mci_string.h"

#include "platform/kernel/backend_slot.h"

namespace {

BackendSlot<MciStringBackend, RealMciString> slot;

} // namespace

const MciStringBackend *SetMciStringBackend(const MciStringBackend *backend) { return slot.Install(backend); }

namespace legacy {

MCIERROR mciSendString(const char *command, char *reply, uint16_t replySize, uint16_t callback) {
    return slot.Current().sendString(command, reply, replySize, callback);
}

} // namespace legacy
