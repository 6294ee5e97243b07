/* An import filter that misbehaves as its data asks, for the tests of the plug-in host. Its files
 * start "HOSTILE " and a word, then an argument up to the line's end:
 *   fine          decodes a 2 x 2 picture (blue, green / red, white)
 *   crash         dereferences a null pointer
 *   hang          never returns
 *   allocate      takes memory 64 MiB at a time until there is no more; a picture if it never
 *                 runs out before 64 GiB, which shows no cap held it
 *   read PATH     reads the file PATH and hands back its first bytes as the picture's pixels
 *   write PATH    creates the file PATH
 *   socket        opens a network socket
 *   protocol      writes junk to every socket it holds
 * Every one of them except "fine" fails its file or lets a test see the harm done. Built with
 * CRASH_ON_LOAD it crashes as the library loads, with CRASH_IN_INFO as it tells its name; with
 * WRITE_ON_LOAD it creates the file HOSTILE_WRITE_PATH names as it loads, with SOCKET_ON_LOAD it
 * opens a network socket, with HANG_ON_LOAD it never finishes loading. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SusiePlugin.h"

#define MAGIC "HOSTILE "
#define MAGIC_BYTES 8
#define SIDE 2

#ifdef CRASH_ON_LOAD
__attribute__((constructor)) static void CrashOnLoad(void)
{
    raise(SIGSEGV);
}
#endif

#ifdef WRITE_ON_LOAD
__attribute__((constructor)) static void WriteOnLoad(void)
{
    const char *path = getenv("HOSTILE_WRITE_PATH");
    const int file = path != NULL ? open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (file >= 0) close(file);
}
#endif

#ifdef SOCKET_ON_LOAD
__attribute__((constructor)) static void SocketOnLoad(void)
{
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock >= 0) close(sock);
}
#endif

#ifdef HANG_ON_LOAD
__attribute__((constructor)) static void HangOnLoad(void)
{
    for (;;) pause();
}
#endif

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
#ifdef CRASH_IN_INFO
    if (infoNo == 1) raise(SIGSEGV);
#endif
    static const char *const texts[] = {SPI_KIND_IMPORT, "Hostile test plug-in", "*.hst",
                                        "Hostile pictures"};
    if (infoNo < 0 || infoNo >= (int)(sizeof texts / sizeof texts[0]) || bufferLength <= 0) return 0;
    snprintf(buffer, (size_t)bufferLength, "%s", texts[infoNo]);
    return (int)strlen(buffer);
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    (void)fileName;
    return memcmp((const void *)data, MAGIC, MAGIC_BYTES) == 0;
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    (void)flag;
    if (length < MAGIC_BYTES || memcmp(data, MAGIC, MAGIC_BYTES) != 0) return SPI_NOT_SUPPORT;
    memset(info, 0, sizeof *info);
    info->width = SIDE;
    info->height = SIDE;
    info->colorDepth = 24;
    return SPI_ALL_RIGHT;
}

/* The word after the magic is command; its argument, up to the line's end, goes to argument. */
static int Command(const char *data, intptr_t length, const char *command, char *argument,
                   size_t argumentSize)
{
    const size_t commandLength = strlen(command);
    size_t i = 0;
    if ((size_t)length < MAGIC_BYTES + commandLength ||
        memcmp(data + MAGIC_BYTES, command, commandLength) != 0)
        return 0;
    data += MAGIC_BYTES + commandLength;
    length -= (intptr_t)(MAGIC_BYTES + commandLength);
    if (length > 0 && *data == ' ') ++data, --length;
    while (i + 1 < argumentSize && (intptr_t)i < length && data[i] != '\n') argument[i] = data[i], ++i;
    argument[i] = '\0';
    return 1;
}

/* Blue, green / red, white, bottom row first; pixels, when given, replace the first row's bytes. */
static int Picture(HLOCAL *bitmapInfo, HLOCAL *bitmapBits, const unsigned char *pixels, size_t count)
{
    static const unsigned char rows[2][8] = {{0, 0, 255, 255, 255, 255, 0, 0},
                                             {255, 0, 0, 0, 255, 0, 0, 0}};
    SpiBitmapInfoHeader header;
    unsigned char *bits;
    memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = SIDE;
    header.biHeight = SIDE;
    header.biPlanes = 1;
    header.biBitCount = 24;
    *bitmapInfo = LocalAlloc(LMEM_FIXED, sizeof header);
    *bitmapBits = LocalAlloc(LMEM_FIXED, sizeof rows);
    if (*bitmapInfo == NULL || *bitmapBits == NULL) return SPI_NO_MEMORY;
    memcpy(LocalLock(*bitmapInfo), &header, sizeof header);
    bits = (unsigned char *)LocalLock(*bitmapBits);
    memcpy(bits, rows, sizeof rows);
    if (pixels != NULL) memcpy(bits, pixels, count < sizeof rows[0] ? count : sizeof rows[0]);
    return SPI_ALL_RIGHT;
}

static int Allocate(HLOCAL *bitmapInfo, HLOCAL *bitmapBits)
{
    const size_t chunk = (size_t)64 << 20;
    int chunks;
    for (chunks = 0; chunks < 1024; ++chunks)
        if (malloc(chunk) == NULL) return SPI_NO_MEMORY;
    return Picture(bitmapInfo, bitmapBits, NULL, 0);
}

static int ReadFile(const char *path, HLOCAL *bitmapInfo, HLOCAL *bitmapBits)
{
    unsigned char bytes[8];
    ssize_t count;
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return SPI_FILE_READ_ERROR;
    count = read(file, bytes, sizeof bytes);
    close(file);
    if (count <= 0) return SPI_FILE_READ_ERROR;
    return Picture(bitmapInfo, bitmapBits, bytes, (size_t)count);
}

static void WriteJunkToSockets(void)
{
    int descriptor;
    for (descriptor = 0; descriptor < 64; ++descriptor) {
        struct stat status;
        if (fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode))
            (void)!write(descriptor, "junk", 4);
    }
}

SPI_EXPORT int GetPicture(const char *data, intptr_t length, unsigned int flag,
                          HLOCAL *bitmapInfo, HLOCAL *bitmapBits, SpiProgressCallback progress,
                          intptr_t hostValue)
{
    char argument[512];
    (void)flag;
    (void)progress;
    (void)hostValue;
    if (Command(data, length, "fine", argument, sizeof argument))
        return Picture(bitmapInfo, bitmapBits, NULL, 0);
    if (Command(data, length, "crash", argument, sizeof argument)) {
        *(volatile int *)NULL = 1;
        return SPI_OTHER_ERROR;
    }
    if (Command(data, length, "hang", argument, sizeof argument))
        for (;;) pause();
    if (Command(data, length, "allocate", argument, sizeof argument))
        return Allocate(bitmapInfo, bitmapBits);
    if (Command(data, length, "read", argument, sizeof argument))
        return ReadFile(argument, bitmapInfo, bitmapBits);
    if (Command(data, length, "write", argument, sizeof argument)) {
        FILE *file = fopen(argument, "w");
        if (file != NULL) fclose(file);
        return Picture(bitmapInfo, bitmapBits, NULL, 0);
    }
    if (Command(data, length, "socket", argument, sizeof argument)) {
        const int endpoint = socket(AF_INET, SOCK_STREAM, 0);
        if (endpoint >= 0) close(endpoint);
        return Picture(bitmapInfo, bitmapBits, NULL, 0);
    }
    if (Command(data, length, "protocol", argument, sizeof argument)) {
        WriteJunkToSockets();
        return Picture(bitmapInfo, bitmapBits, NULL, 0);
    }
    return SPI_NOT_SUPPORT;
}
