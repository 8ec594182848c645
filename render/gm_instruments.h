// The General MIDI instrument names, for labels.
#pragma once

// The name of General MIDI program 0..127; the drum channel (index 9) is "Drums" whatever its
// program. program -1 (none given) is the program a General MIDI synthesizer starts with.
const char *GmInstrumentName(int channel, int program);
