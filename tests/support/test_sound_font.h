// The General MIDI SoundFont scripts/setup.sh installs. A test that measures sound names it, since
// the machine's default (the system's default-GM alternative) may be another font.
#pragma once

inline constexpr const char *kTestSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
