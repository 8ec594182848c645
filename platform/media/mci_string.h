// The media-control string interface: one command text in, an error code and a reply text out.
#pragma once

#include <cstdint>

namespace legacy {

using MCIERROR = uint32_t; // 0 = success

constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263; // no device is open under that alias
constexpr MCIERROR MCIERR_UNRECOGNIZED_KEYWORD = 259;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_HARDWARE = 262;
constexpr MCIERROR MCIERR_DEVICE_OPEN = 265; // "all" named as an alias, or the like
constexpr MCIERROR MCIERR_MISSING_COMMAND_STRING = 267;
constexpr MCIERROR MCIERR_PARAM_OVERFLOW = 268; // the reply did not fit the caller's buffer
constexpr MCIERROR MCIERR_BAD_INTEGER = 270;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = 274;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
constexpr MCIERROR MCIERR_OUTOFRANGE = 282;
constexpr MCIERROR MCIERR_DUPLICATE_ALIAS = 289;
constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = 293;
constexpr MCIERROR MCIERR_NO_CLOSING_QUOTE = 294;
constexpr MCIERROR MCIERR_DUPLICATE_FLAGS = 295;
constexpr MCIERROR MCIERR_INVALID_FILE = 296;
constexpr MCIERROR MCIERR_EXTRA_CHARACTERS = 305;
constexpr MCIERROR MCIERR_DEVICE_NOT_INSTALLED = 306;

// Runs one command. The reply text is written into reply (when it is not null and replySize is
// not 0), always terminated and never past replySize; a command without a reply writes the
// empty text. callback (a window to notify) is not used: no command here asks to notify.
MCIERROR mciSendString(const char *command, char *reply, uint16_t replySize, uint16_t callback);

} // namespace legacy

struct MciStringBackend {
    legacy::MCIERROR (*sendString)(const char *command, char *reply, uint16_t replySize, uint16_t callback);
};

// The real backend: our own interpreter with a wave-audio device for audio files.
const MciStringBackend &RealMciString();
// Installs a backend (null: the real one) and returns the one it replaces.
const MciStringBackend *SetMciStringBackend(const MciStringBackend *backend);
