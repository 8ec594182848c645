// The wave-audio device: any file libsndfile decodes, played on its own thread to an audio sink.
#pragma once

#include <memory>
#include <string>

#include "platform/media/mci_device.h"

// The interpreter's opener: a MIDI file finds no device (there is no sequencer device), an
// audio file opens the wave-audio device, anything else is an invalid file.
legacy::MCIERROR OpenMciDeviceForFile(const std::string &path, const std::string &deviceType,
                              std::unique_ptr<MciDevice> &device);
