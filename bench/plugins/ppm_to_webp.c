/* Encodes a binary PPM (P6, 8-bit) as a lossy WebP file at quality 80: the WebP part of the
 * plug-in benchmark's corpus, made with the same libwebp the shipped plug-in reads with.
 *
 *   ppm_to_webp IN.ppm OUT.webp */
#include <stdio.h>
#include <stdlib.h>
#include <webp/encode.h>

int main(int argc, char **argv)
{
    FILE *in, *out;
    int width, height, maximum;
    unsigned char *pixels, *encoded = NULL;
    size_t bytes, size;
    if (argc != 3) {
        fputs("usage: ppm_to_webp IN.ppm OUT.webp\n", stderr);
        return 2;
    }
    in = fopen(argv[1], "rb");
    if (in == NULL || fscanf(in, "P6 %d %d %d", &width, &height, &maximum) != 3 || maximum != 255 ||
        width <= 0 || height <= 0 || width > 16384 || height > 16384 || fgetc(in) == EOF) {
        fprintf(stderr, "ppm_to_webp: %s is no 8-bit binary PPM\n", argv[1]);
        return 1;
    }
    bytes = (size_t)width * (size_t)height * 3;
    pixels = malloc(bytes);
    if (pixels == NULL || fread(pixels, 1, bytes, in) != bytes) {
        fprintf(stderr, "ppm_to_webp: %s ends early\n", argv[1]);
        return 1;
    }
    fclose(in);
    size = WebPEncodeRGB(pixels, width, height, width * 3, 80, &encoded);
    out = fopen(argv[2], "wb");
    if (size == 0 || out == NULL || fwrite(encoded, 1, size, out) != size || fclose(out) != 0) {
        fprintf(stderr, "ppm_to_webp: cannot write %s\n", argv[2]);
        return 1;
    }
    WebPFree(encoded);
    free(pixels);
    return 0;
}
