// The file beneath the wave-audio device, opened for libsndfile to decode.
#pragma once

#include <sndfile.h>

#include <string>

#include "platform/media/mci_string.h"

// Opens a regular file only (a FIFO never waits for a writer); with refuseMidi, a MIDI file is
// refused as a device that is not installed. On success file and info describe it, and the
// caller closes it with sf_close.
legacy::MCIERROR OpenWaveFile(const std::string &path, bool refuseMidi, SNDFILE *&file, SF_INFO &info);
