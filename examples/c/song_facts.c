/* Opens a song with librered and prints its length and title.
 *   song_facts SONG.mid */
#include <stdio.h>

#include <rered/rered.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SONG.mid\n", argv[0]);
        return 2;
    }
    uint32_t lengthMs = 0;
    const int16_t opened = SQPOPEN(argv[1], &lengthMs);
    if (opened < 0) {
        fprintf(stderr, "%s: the library refused it (%d)\n", argv[1], opened);
        return 1;
    }
    char title[128];
    SQPGETSEQNAME(title, sizeof title);
    printf("length %u ms (%u:%02u), title \"%s\"\n", (unsigned)lengthMs, (unsigned)(lengthMs / 60000),
           (unsigned)(lengthMs / 1000 % 60), title);
    SQPCLOSE();
    return 0;
}
