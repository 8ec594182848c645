/* Opens a song with librered and prints its length and title.
 *   song_facts SONG.mid
 * Titles are bytes as the file holds them: UTF-8 is printed as it is, anything else is taken to
 * be Windows-1252, as older editors wrote it; control characters become '?'. */
#include <stdio.h>
#include <string.h>

#include <rered/rered.h>

/* Windows-1252's 0x80..0x9F as code points; 0 where the code page leaves the byte undefined. */
static const unsigned short windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

/* Whether text is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF). */
static int IsUtf8(const unsigned char *text) {
    while (*text != 0) {
        const unsigned char lead = *text;
        int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                    : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0) return 0;
        for (int i = 1; i < length; ++i) {
            if ((text[i] & 0xC0) != 0x80) return 0;
        }
        if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] > 0x9F) || (lead == 0xF0 && text[1] < 0x90) ||
            (lead == 0xF4 && text[1] > 0x8F)) {
            return 0;
        }
        text += length;
    }
    return 1;
}

static void PutCodePoint(unsigned codePoint) {
    if (codePoint < 0x80) {
        putchar((int)codePoint);
    } else if (codePoint < 0x800) {
        putchar((int)(0xC0 | codePoint >> 6));
        putchar((int)(0x80 | (codePoint & 0x3F)));
    } else {
        putchar((int)(0xE0 | codePoint >> 12));
        putchar((int)(0x80 | (codePoint >> 6 & 0x3F)));
        putchar((int)(0x80 | (codePoint & 0x3F)));
    }
}

static void PrintTitle(const char *title) {
    const unsigned char *text = (const unsigned char *)title;
    const int utf8 = IsUtf8(text);
    for (; *text != 0; ++text) {
        unsigned codePoint = *text;
        if (codePoint < 0x20 || codePoint == 0x7F) {
            codePoint = '?';
        } else if (!utf8 && codePoint >= 0x80) {
            codePoint = codePoint <= 0x9F ? windows1252High[codePoint - 0x80] : codePoint;
            if (codePoint == 0) codePoint = '?';
        } else if (utf8 && codePoint >= 0x80) {
            putchar((int)codePoint); /* a byte of a UTF-8 sequence, as it is */
            continue;
        }
        PutCodePoint(codePoint);
    }
}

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
    printf("length %u ms (%u:%02u), title \"", (unsigned)lengthMs, (unsigned)(lengthMs / 60000), (unsigned)(lengthMs / 1000 % 60));
    PrintTitle(title);
    printf("\"\n");
    SQPCLOSE();
    return 0;
}
