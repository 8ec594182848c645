/* Renders a MIDI file offline into a 16-bit stereo WAV file of its own making, through the
 * render engine: the engine steps the song 10 ms at a time and hands over the samples, so the
 * file is the same however fast the machine is. (The engine writes WAV, FLAC, Ogg and Opus
 * files itself; this program takes the samples to show how an application gets them.)
 *   render_wav SONG.mid OUT.wav */
#include <stdio.h>

#include <rered/rered_render.h>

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

/* The engine's samples as 16 bits; a failed write stops the render. */
static int32_t WriteSamples(void *user, const float *interleaved, uint32_t frames) {
    FILE *out = user;
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        const float scaled = interleaved[i] * 32768.0f;
        /* Rounded by hand, so that the program needs no maths library. */
        const int32_t sample = scaled >= 32767.0f    ? 32767
                               : scaled <= -32768.0f ? -32768
                                                     : (int32_t)(scaled + (scaled < 0.0f ? -0.5f : 0.5f));
        Put(out, (uint16_t)(int16_t)sample, 2);
    }
    return ferror(out);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SONG.mid OUT.wav\n", argv[0]);
        return 2;
    }
    char why[1024];
    rered_renderer *renderer = rered_render_new(why, sizeof why);
    if (renderer == NULL) {
        fprintf(stderr, "%s\n", why);
        return 1;
    }
    if (rered_render_open(renderer, argv[1]) != RERED_RENDER_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], rered_render_error(renderer));
        rered_render_free(renderer);
        return 1;
    }
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        rered_render_free(renderer);
        return 1;
    }
    WriteHeader(out, 0, 0); /* room for the header, written once the length is known */
    /* To the song's end (cut 60 s past its length, should it never come) and 1.5 s of tail. */
    const rered_render_output output = {NULL, RERED_FORMAT_WAV, 0, WriteSamples, out};
    const rered_render_job job = {1500, 0, 0, 0, NULL, NULL};
    rered_render_result result;
    const int32_t rendered = rered_render_run(renderer, &output, &job, &result);
    rewind(out);
    WriteHeader(out, result.rate, (uint32_t)result.frames);
    const int closed = fclose(out) == 0 && rendered == RERED_RENDER_OK;
    if (!closed) {
        fprintf(stderr, "%s: %s\n", argv[2], rendered == RERED_RENDER_OK || rendered == RERED_RENDER_STOPPED ? "cannot be written" : rered_render_error(renderer));
    } else {
        printf("%s: %.2f s at %u Hz\n", argv[2], (double)result.frames / result.rate, (unsigned)result.rate);
    }
    rered_render_free(renderer);
    return closed ? 0 : 1;
}
