#include "status/play_status.h"
// Placeholder until the play status lands.
uint32_t GetPlayStatus(uint8_t *, uint8_t *, uint8_t *) { return 0; }
