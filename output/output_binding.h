// One MIDI output at a time, bound through the OutputTable by device id.
#pragma once

#include <cstdint>

// 0 open; -1 the output cannot be opened; -2 the long-message buffer cannot be set up.
int16_t OpenOutput(int16_t device);
void CloseOutput();
void SetMwSpec(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth);
