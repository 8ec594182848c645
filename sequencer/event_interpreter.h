// Executes one track's events that fall due on the current tick.
#pragma once

#include <cstdint>

// Runs the event under cursor `index` of the record at state and every event behind it with
// a delta time of 0, handing messages to the senders with sendMode. Returns the delta time to
// the track's next event, or 0 when the track has ended (End of Track, a data byte without
// running status, or the end of its chunk). A channel message's data bytes above 127 go to the
// senders as 127.
uint32_t RunTrackEvents(uint8_t *state, uint16_t index, uint16_t sendMode);
