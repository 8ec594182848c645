/* Plays a MIDI file on the synthesizer with a text level meter, then stops and closes.
 *   play_meter SONG.mid [--seconds N]
 * RERED_AUDIO_SINK=silent plays into a silent, clock-paced sink instead of the sound device. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <rered/rered.h>

static void Bar(char *out, uint8_t level) { /* level 0..127 as 32 characters */
    const int filled = level * 32 / 127;
    for (int i = 0; i < 32; ++i) out[i] = i < filled ? '#' : '.';
    out[32] = '\0';
}

int main(int argc, char **argv) {
    double seconds = 0; /* 0: to the end */
    if (argc == 4 && strcmp(argv[2], "--seconds") == 0) {
        seconds = atof(argv[3]);
    } else if (argc != 2) {
        fprintf(stderr, "usage: %s SONG.mid [--seconds N]\n", argv[0]);
        return 2;
    }
    uint32_t lengthMs = 0;
    if (SQPOPEN(argv[1], &lengthMs) < 0) {
        fprintf(stderr, "%s: cannot be opened as a song\n", argv[1]);
        return 1;
    }
    /* Sends the reset messages first, so the synthesizer starts from General MIDI defaults. */
    if (SQPPLAYSTART(SYNTH_DEVICE, 1) != RERED_OK) {
        fprintf(stderr, "the synthesizer cannot play (is a SoundFont installed?)\n");
        SQPCLOSE();
        return 1;
    }
    const char end = isatty(STDOUT_FILENO) ? '\r' : '\n';
    const struct timespec tenth = {0, 100000000};
    uint8_t channels[16], overall[2], volumes[16], loudest = 0;
    char left[33], right[33];
    /* The song plays in the background; this loop only looks at it ten times a second. */
    while (SQPGETPLAYSTATUS(channels, overall, volumes) == 1) {
        const uint32_t at = SQPGETPLAYINGTIME();
        if (seconds > 0 && at >= seconds * 1000) break;
        if (overall[0] > loudest) loudest = overall[0];
        if (overall[1] > loudest) loudest = overall[1];
        Bar(left, overall[0]);
        Bar(right, overall[1]);
        printf("%3u.%u s  L %s  R %s%c", (unsigned)(at / 1000), (unsigned)(at / 100 % 10), left, right, end);
        fflush(stdout);
        nanosleep(&tenth, NULL);
    }
    const uint32_t playedMs = SQPGETPLAYINGTIME();
    SQPPLAYSTOP();
    SQPCLOSE();
    printf("\nplayed %.1f of %.1f s, loudest level %u\n", playedMs / 1000.0, lengthMs / 1000.0, loudest);
    return 0;
}
