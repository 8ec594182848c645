#include "sequencer/scheduler.h"
// Placeholder until the scheduler lands.
uint32_t SequencerStateSize() { return SEQUENCER_STATE_SIZE; }
int16_t ResetSequencer(const uint8_t *, uint32_t, uint32_t, uint8_t *, const uint8_t *, int16_t) { return 0; }
int16_t AdvanceStep(uint8_t *) { return 1; }
