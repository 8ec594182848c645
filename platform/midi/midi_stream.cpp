/*
 * Sizes a message by its status byte: the high nibble decides below F0, the whole byte from there.
 */
#include "platform/midi/midi_stream.h"

int DataBytesAfter(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        break;
    default:
        // A data byte such as 0x45 also lands here and gives 0.
        return status >= 0x80 ? 2 : 0;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}
