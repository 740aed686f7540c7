/* Renders ten seconds of "bonfire" from the pad's centre into a 32-bit float
 * stereo WAV with Kivander's C interface:
 *   cc -std=c99 render-wav.c $(pkg-config --cflags --libs kivander) -o render-wav
 *   ./render-wav bonfire.wav */
#include <kivander.h>
#include <stdio.h>
#include <string.h>

/* Writes v as four bytes, lowest first, which is the little-endian order every WAV header field
   uses. */
static void put32(FILE* f, unsigned v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    fwrite(b, 1, 4, f);
}

static void put16(FILE* f, unsigned v) {
    unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    fwrite(b, 1, 2, f);
}

int main(int argc, char** argv) {
    enum { RATE = 48000, BLOCK = 512, SECONDS = 10 };
    static float block[BLOCK * 2];
    /* With 48000 Hz and 10 seconds, frames is 480000 and bytes is 480000 × 2 channels × 4 bytes =
       3840000, the size of the data chunk. */
    const unsigned frames = RATE * SECONDS, bytes = frames * 2 * 4;
    unsigned done;
    int program;
    FILE* out;
    kivander_instance* k;

    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
        return 2;
    }
    k = kivander_create(RATE, BLOCK, 7);
    if (k == NULL) return 1;
    /* Each program named "bonfire" is selected in turn. If none has that name,
       kivander_set_program is never called. */
    for (program = 0; program < kivander_program_count(); ++program)
        if (strcmp(kivander_program_name(program), "bonfire") == 0) kivander_set_program(k, program);
    kivander_set_parameter(k, kivander_parameter_index("x"), 0.5f);
    kivander_set_parameter(k, kivander_parameter_index("y"), 0.5f);

    out = fopen(argv[1], "wb");
    if (out == NULL) {
        perror(argv[1]);
        kivander_destroy(k);
        return 1;
    }
    /* The RIFF size counts everything after its own field: 36 bytes for "WAVE", the 24-byte fmt
       chunk and the data chunk's 8-byte header, plus the samples. */
    fwrite("RIFF", 1, 4, out), put32(out, 36 + bytes), fwrite("WAVEfmt ", 1, 8, out);
    /* The fmt chunk is 16 bytes: format 3 (IEEE float), 2 channels, the rate, a byte rate of RATE
       × 8 (2 channels × 4 bytes), a block align of 8 and 32 bits per sample. */
    put32(out, 16), put16(out, 3), put16(out, 2), put32(out, RATE), put32(out, RATE * 8), put16(out, 8), put16(out, 32);
    fwrite("data", 1, 4, out), put32(out, bytes);
    for (done = 0; done < frames; done += BLOCK) {
        /* 480000 frames is 937.5 blocks of 512, so the last call renders 480000 − 937 × 512 = 256
           frames. */
        const int n = frames - done < BLOCK ? (int)(frames - done) : BLOCK;
        kivander_render_interleaved(k, block, n);
        fwrite(block, sizeof(float), (size_t)n * 2, out); /* little-endian floats, as on x86 and ARM */
    }
    kivander_destroy(k);
    /* The exit status comes from fclose, so a failed final flush still reports failure. */
    return fclose(out) == 0 ? 0 : 1;
}
