/* The floor of one conversion: a process that reads the picture with one read
 * (as much as the converter reads) and writes a file of the PNG's size with
 * one write.
 *
 *   convert_floor PICTURE OUTPUT BYTES
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

enum { PictureBytes = 34999 };

static unsigned char picture[PictureBytes];

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const long bytes = atol(argv[3]);
    unsigned char* output = malloc(bytes > 0 ? (size_t)bytes : 1);
    int in = open(argv[1], O_RDONLY);
    if (in < 0 || output == NULL) return 1;
    const ssize_t got = read(in, picture, sizeof picture);
    close(in);
    if (got <= 0) return 1;
    for (long i = 0; i < bytes; ++i) output[i] = picture[i % got];
    int out = open(argv[2], O_CREAT | O_TRUNC | O_WRONLY, 0666);
    if (out < 0) return 1;
    const ssize_t written = write(out, output, (size_t)bytes);
    return close(out) == 0 && written == bytes ? 0 : 1;
}
