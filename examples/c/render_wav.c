/* Renders a MIDI file offline into a 16-bit stereo WAV file through the synthesizer driver: the
 * song is stepped 10 ms at a time and 10 ms of audio pulled after each step, so the file is the
 * same however fast the machine is.
 *   render_wav SONG.mid OUT.wav */
#define _GNU_SOURCE /* dladdr */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <rered/rered.h>
#include <rered/rered_driver.h>

/* The driver the library loads: from $RERED_DRIVER_DIR, else beside librered, else in rered/ there. */
static void *LoadDriver(void) {
    char path[4096];
    const char *configured = getenv("RERED_DRIVER_DIR");
    Dl_info library;
    struct stat file;
    if (configured != NULL && configured[0] != '\0') {
        snprintf(path, sizeof path, "%s/%s", configured, RERED_DRIVER_FILE_NAME);
    } else if (dladdr(dlsym(RTLD_DEFAULT, "SQPOPEN"), &library) != 0 && library.dli_fname != NULL) {
        const char *slash = strrchr(library.dli_fname, '/');
        const int folder = slash != NULL ? (int)(slash - library.dli_fname) : 1;
        const char *base = slash != NULL ? library.dli_fname : ".";
        snprintf(path, sizeof path, "%.*s/%s", folder, base, RERED_DRIVER_FILE_NAME);
        if (stat(path, &file) != 0) snprintf(path, sizeof path, "%.*s/rered/%s", folder, base, RERED_DRIVER_FILE_NAME);
    } else {
        return NULL;
    }
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

static void Put(FILE *out, uint32_t value, int bytes) { /* little-endian, as WAV wants */
    for (int i = 0; i < bytes; ++i) fputc((int)(value >> (8 * i)) & 0xFF, out);
}

static void WriteHeader(FILE *out, uint32_t rate, uint32_t frames) {
    fputs("RIFF", out);
    Put(out, 36 + frames * 4, 4);
    fputs("WAVEfmt ", out);
    Put(out, 16, 4), Put(out, 1, 2), Put(out, 2, 2), Put(out, rate, 4), Put(out, rate * 4, 4), Put(out, 4, 2), Put(out, 16, 2);
    fputs("data", out);
    Put(out, frames * 4, 4);
}

/* Pulls count frames and writes them as 16 bits, after dropping the first *skip frames there are:
 * the driver's limiter looks ahead, so its audio lags the MIDI by that much. */
static int PullInto(FILE *out, PullAudioFn pull, uint32_t count, uint32_t *skip, uint64_t *frames) {
    float buffer[2 * 1920]; /* 10 ms at up to 192 kHz */
    if (count > 1920 || pull(buffer, count) != (int32_t)count) return 0;
    for (uint32_t i = *skip < count ? *skip : count; i < count; ++i, ++*frames) {
        for (int c = 0; c < 2; ++c) {
            const float scaled = buffer[2 * i + c] * 32768.0f;
            /* Rounded by hand, so that the program needs no maths library. */
            const int32_t sample = scaled >= 32767.0f    ? 32767
                                   : scaled <= -32768.0f ? -32768
                                                         : (int32_t)(scaled + (scaled < 0.0f ? -0.5f : 0.5f));
            Put(out, (uint16_t)(int16_t)sample, 2);
        }
    }
    *skip -= *skip < count ? *skip : count;
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SONG.mid OUT.wav\n", argv[0]);
        return 2;
    }
    void *driver = LoadDriver();
    /* ISO C has no cast from an object pointer to a function pointer; a union says it. */
    union { void *address; PullAudioFn function; } pull = {driver ? dlsym(driver, RERED_DRIVER_PULL_ENTRY) : NULL};
    union { void *address; HostedSampleRateFn function; } sampleRate = {driver ? dlsym(driver, RERED_DRIVER_RATE_ENTRY) : NULL};
    union { void *address; PullDelayFn function; } pullDelay = {driver ? dlsym(driver, RERED_DRIVER_DELAY_ENTRY) : NULL};
    if (pull.address == NULL || sampleRate.address == NULL || pullDelay.address == NULL) {
        fprintf(stderr, "the synthesizer driver cannot be loaded: %s\n", dlerror());
        return 1;
    }
    uint32_t lengthMs = 0;
    if (SQPOPEN(argv[1], &lengthMs) < 0) {
        fprintf(stderr, "%s: cannot be opened as a song\n", argv[1]);
        return 1;
    }
    MIDISENDSETMWSPEC(0, 0, 0, 0); /* the driver's own sample rate (ZOVAVODU.INI, else 44100) */
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL || SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 1) != RERED_OK) {
        fprintf(stderr, "cannot write %s or start the synthesizer\n", argv[2]);
        SQPCLOSE();
        return 1;
    }
    const uint32_t rate = sampleRate.function(), delay = pullDelay.function();
    WriteHeader(out, rate, 0);
    /* To the song's end (cut 60 s past its length, should it never come), 1.5 s of tail, and
     * the frames the delay still holds back. */
    const uint64_t limitMs = (uint64_t)lengthMs + 60000;
    uint64_t steps = 0, frames = 0;
    uint32_t skip = delay, tailSteps = 0;
    int ended = 0, pulled = 1;
    while (pulled && tailSteps < 150) {
        if (!ended && steps * 10 < limitMs) ended = SQPSEQDRIVE(10) != 0;
        else ++tailSteps;
        pulled = PullInto(out, pull.function, (uint32_t)((steps + 1) * rate / 100 - steps * rate / 100), &skip, &frames);
        ++steps;
    }
    for (uint32_t left = delay, count; pulled && left > 0; left -= count) {
        count = left < 1920 ? left : 1920;
        pulled = PullInto(out, pull.function, count, &skip, &frames);
    }
    SQPPLAYSTOP();
    SQPCLOSE();
    rewind(out);
    WriteHeader(out, rate, (uint32_t)frames);
    fclose(out);
    if (!pulled) {
        fprintf(stderr, "the synthesizer stopped giving audio\n");
        return 1;
    }
    printf("%s: %.2f s at %u Hz\n", argv[2], (double)frames / rate, (unsigned)rate);
    return 0;
}
