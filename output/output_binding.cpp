#include "output/output_binding.h"
// Placeholder until the output binding lands.
int16_t OpenOutput(int16_t) { return -1; }
void CloseOutput() {}
void SetMwSpec(uint16_t, uint16_t, uint16_t, uint16_t) {}
