#include "mci/mci_player.h"
// Placeholder until the fallback lands.
int16_t MciTryOpen(const char *, uint32_t *, int16_t nativeResult) { return nativeResult; }
int16_t MciCloseSong() { return -1; }
int16_t MciPlayStart() { return -2; }
int16_t MciPlayStop() { return 0; }
int16_t MciLocate(uint32_t) { return -1; }
uint32_t MciGetPlayingTime() { return 0; }
int16_t MciGetTempo() { return -1; }
void MciSetTempo(uint16_t) {}
uint32_t MciGetPlayStatus(uint8_t *, uint8_t *, uint8_t *) { return 0; }
