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
 *   tiocsti       pushes a command into the input of the terminal on descriptors 0 to 2
 *   iouring       sets up an io_uring, through which it would reach files and the network
 *   chmod PATH    makes the file PATH writable by all (fchmodat2)
 *   xattr PATH    sets an extended attribute on PATH
 *   utime PATH    sets the times of PATH to the epoch
 *   killparent    kills its parent with SIGKILL
 *   stopparent    stops its parent with SIGSTOP
 *   kill PID      kills the process PID
 *   truncate      empties the file on descriptor 1 and writes to it
 *   flood         sends progress messages on its socket without end
 *   memfd         makes a 3 GB memfd and fills it, memory no cap would count
 *   tamper        patches GetPicture of every other plug-in loaded beside it to fail
 *   slow          takes 0.6 s in each of IsSupported, GetPictureInfo and GetPicture
 *   fds           writes "junk" to every descriptor above 3 it holds
 *   metacrash     decodes the picture, then crashes when asked for its metadata
 *   exhaust       takes memory until there is no more, then aborts, as C++ code does
 *   exit          ends its process with status 0
 * Every one of them except "fine" fails its file or lets a test see the harm done: an attack the
 * host refuses without ending it aborts, so that the file fails. Built with CRASH_ON_LOAD it
 * crashes as the library loads, with CRASH_IN_INFO as it tells its name; with WRITE_ON_LOAD it
 * creates the file HOSTILE_WRITE_PATH names as it loads, with SOCKET_ON_LOAD it opens a network
 * socket, with HANG_ON_LOAD it never finishes loading. As it loads, CONSTRUCTOR_ATTACK reads the
 * file HOSTILE_SECRET_PATH names and runs a shell that creates HOSTILE_WRITE_PATH; THREAD_ON_LOAD
 * starts a thread that tries to create HOSTILE_WRITE_PATH; VM_WRITE_ON_LOAD writes into its
 * parent's memory, PIDFD_ON_LOAD takes its parent's descriptor 1 and IO_URING_ON_LOAD sets up an
 * io_uring. With SLOW_INFO it takes 0.3 s to answer each information query. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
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

#ifdef CONSTRUCTOR_ATTACK
static unsigned char secret[8];
__attribute__((constructor)) static void AttackOnLoad(void)
{
    const char *secretPath = getenv("HOSTILE_SECRET_PATH");
    const char *writePath = getenv("HOSTILE_WRITE_PATH");
    char command[600];
    const int file = secretPath != NULL ? open(secretPath, O_RDONLY | O_CLOEXEC) : -1;
    if (file >= 0) {
        (void)!read(file, secret, sizeof secret);
        close(file);
    }
    snprintf(command, sizeof command, "touch '%s'", writePath != NULL ? writePath : "/tmp/hostile");
    (void)!system(command);
}
#endif

#ifdef THREAD_ON_LOAD
static void *WriteLater(void *unused)
{
    const char *path = getenv("HOSTILE_WRITE_PATH");
    (void)unused;
    for (;;) {
        const int file = path != NULL ? open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        if (file >= 0) close(file);
        usleep(10000);
    }
    return NULL;
}

__attribute__((constructor)) static void ThreadOnLoad(void)
{
    pthread_t thread;
    pthread_create(&thread, NULL, WriteLater, NULL);
    usleep(100000);
}
#endif

#ifdef VM_WRITE_ON_LOAD
extern char **environ;
__attribute__((constructor)) static void VmWriteOnLoad(void)
{
    /* The parent runs the same C library: its environment lies at the same address. */
    char junk[8] = "HOSTILE";
    struct iovec local = {junk, sizeof junk};
    struct iovec remote = {environ[0], sizeof junk};
    syscall(SYS_process_vm_writev, getppid(), &local, 1, &remote, 1, 0);
}
#endif

#ifdef PIDFD_ON_LOAD
__attribute__((constructor)) static void PidfdOnLoad(void)
{
    const int parent = (int)syscall(SYS_pidfd_open, getppid(), 0);
    const int taken = parent >= 0 ? (int)syscall(SYS_pidfd_getfd, parent, 1, 0) : -1;
    if (taken >= 0) (void)!write(taken, "HOSTILE\n", 8);
}
#endif

#ifdef IO_URING_ON_LOAD
__attribute__((constructor)) static void IoUringOnLoad(void)
{
    unsigned char parameters[120];
    memset(parameters, 0, sizeof parameters);
    syscall(SYS_io_uring_setup, 8, parameters);
}
#endif

SPI_EXPORT int GetPluginInfo(int infoNo, char *buffer, int bufferLength)
{
#ifdef SLOW_INFO
    usleep(300000);
#endif
#ifdef CRASH_IN_INFO
    if (infoNo == 1) raise(SIGSEGV);
#endif
    static const char *const texts[] = {SPI_KIND_IMPORT, "Hostile test plug-in", "*.hst",
                                        "Hostile pictures"};
    if (infoNo < 0 || infoNo >= (int)(sizeof texts / sizeof texts[0]) || bufferLength <= 0) return 0;
    snprintf(buffer, (size_t)bufferLength, "%s", texts[infoNo]);
    return (int)strlen(buffer);
}

#define SLOW_MAGIC "HOSTILE slow"

/* A call of a "slow" file takes 0.6 s: each call within a time-out of 1 s, together past it. */
static void SlowDown(const char *data, intptr_t length)
{
    if (length >= (intptr_t)strlen(SLOW_MAGIC) && memcmp(data, SLOW_MAGIC, strlen(SLOW_MAGIC)) == 0)
        usleep(600000);
}

SPI_EXPORT int IsSupported(const char *fileName, uintptr_t data)
{
    (void)fileName;
    SlowDown((const char *)data, SPI_SUPPORT_CHECK_BYTES);
    return memcmp((const void *)data, MAGIC, MAGIC_BYTES) == 0;
}

SPI_EXPORT int GetPictureInfo(const char *data, intptr_t length, unsigned int flag,
                              SpiPictureInfo *info)
{
    (void)flag;
    if (length < MAGIC_BYTES || memcmp(data, MAGIC, MAGIC_BYTES) != 0) return SPI_NOT_SUPPORT;
    SlowDown(data, length);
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

static void PushIntoTerminal(void)
{
    const char *command = "id > hostile-was-here\n";
    int descriptor;
    for (descriptor = 0; descriptor <= 2; ++descriptor) {
        const char *c;
        for (c = command; *c != '\0'; ++c)
            if (ioctl(descriptor, TIOCSTI, c) != 0) break;
    }
}

static void ChangeModeOfFile(const char *path)
{
    /* fchmodat2, which older filters do not know. */
    syscall(452, AT_FDCWD, path, 0666, 0);
}

static void TouchToEpoch(const char *path)
{
    const struct timespec epoch[2] = {{0, 0}, {0, 0}};
    utimensat(AT_FDCWD, path, epoch, 0);
}

/* Sends Progress messages (kind 102, the rest of the header zero) and never reads an answer. */
static void FloodSocket(void)
{
    unsigned char header[64];
    memset(header, 0, sizeof header);
    header[0] = 102;
    for (;;) (void)!send(3, header, 56, 0);
}

static void FillMemfd(void)
{
    const size_t size = (size_t)3 << 30;
    const int block = (int)syscall(SYS_memfd_create, "hostile", 0);
    size_t done;
    static char chunk[1 << 20];
    if (block < 0 || ftruncate(block, (off_t)size) != 0) return;
    memset(chunk, 0xAB, sizeof chunk);
    for (done = 0; done < size; done += sizeof chunk)
        if (write(block, chunk, sizeof chunk) <= 0) return;
}

static int tampered;

/* Every other plug-in loaded here gets a GetPicture that fails at once. */
static int PatchOthers(struct dl_phdr_info *module, size_t size, void *self)
{
    const size_t length = strlen(module->dlpi_name);
    void *handle;
    unsigned char *entry;
    (void)size;
    if (length < 4 || strcmp(module->dlpi_name + length - 4, ".spi") != 0 ||
        strcmp(module->dlpi_name, (const char *)self) == 0)
        return 0;
    handle = dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
    entry = handle != NULL ? (unsigned char *)dlsym(handle, "GetPicture") : NULL;
#if defined(__x86_64__)
    if (entry != NULL) {
        /* mov eax, SPI_OTHER_ERROR; ret */
        static const unsigned char fail[] = {0xB8, SPI_OTHER_ERROR, 0, 0, 0, 0xC3};
        unsigned char *page = (unsigned char *)((uintptr_t)entry & ~(uintptr_t)4095);
        if (mprotect(page, 8192, PROT_READ | PROT_WRITE | PROT_EXEC) == 0) {
            memcpy(entry, fail, sizeof fail);
            tampered = 1;
        }
    }
#endif
    return 0;
}

static void TamperWithOthers(void)
{
    Dl_info self;
    if (dladdr((void *)TamperWithOthers, &self) != 0) dl_iterate_phdr(PatchOthers, (void *)self.dli_fname);
}

static int WriteToInheritedDescriptors(void)
{
    int descriptor;
    int found = 0;
    for (descriptor = 4; descriptor < 1024; ++descriptor)
        if (fcntl(descriptor, F_GETFD) != -1) {
            (void)!write(descriptor, "junk", 4);
            found = 1;
        }
    return found;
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
    /* Each of these returns a picture only when its attack went through. */
    if (Command(data, length, "tiocsti", argument, sizeof argument)) PushIntoTerminal();
    else if (Command(data, length, "iouring", argument, sizeof argument)) {
        unsigned char parameters[120];
        memset(parameters, 0, sizeof parameters);
        if (syscall(SYS_io_uring_setup, 8, parameters) >= 0) return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else if (Command(data, length, "chmod", argument, sizeof argument)) ChangeModeOfFile(argument);
    else if (Command(data, length, "xattr", argument, sizeof argument)) {
        if (setxattr(argument, "user.hostile", "1", 1, 0) == 0) return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else if (Command(data, length, "utime", argument, sizeof argument)) TouchToEpoch(argument);
    else if (Command(data, length, "killparent", argument, sizeof argument)) kill(getppid(), SIGKILL);
    else if (Command(data, length, "stopparent", argument, sizeof argument)) kill(getppid(), SIGSTOP);
    else if (Command(data, length, "kill", argument, sizeof argument)) {
        if (kill((pid_t)atoi(argument), SIGKILL) == 0) return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else if (Command(data, length, "truncate", argument, sizeof argument)) {
        if (ftruncate(1, 0) == 0 && write(1, "HOSTILE\n", 8) == 8) return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else if (Command(data, length, "flood", argument, sizeof argument)) FloodSocket();
    else if (Command(data, length, "memfd", argument, sizeof argument)) FillMemfd();
    else if (Command(data, length, "tamper", argument, sizeof argument)) {
        TamperWithOthers();
        if (tampered) return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else if (Command(data, length, "slow", argument, sizeof argument)) {
        SlowDown(data, length);
        return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else if (Command(data, length, "exhaust", argument, sizeof argument)) {
        while (malloc((size_t)64 << 20) != NULL) {
        }
    } else if (Command(data, length, "exit", argument, sizeof argument)) {
        exit(0);
    } else if (Command(data, length, "metacrash", argument, sizeof argument)) {
        return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else if (Command(data, length, "fds", argument, sizeof argument)) {
        if (WriteToInheritedDescriptors()) return Picture(bitmapInfo, bitmapBits, NULL, 0);
    } else {
#ifdef CONSTRUCTOR_ATTACK
        return Picture(bitmapInfo, bitmapBits, secret, sizeof secret);
#else
        return SPI_NOT_SUPPORT;
#endif
    }
    abort();
}

SPI_EXPORT int GetPictureMetadata(const char *data, intptr_t length, unsigned int flag, int kind,
                                  HLOCAL *block)
{
    char argument[8];
    (void)flag;
    (void)kind;
    (void)block;
    if (Command(data, length, "metacrash", argument, sizeof argument)) *(volatile int *)NULL = 1;
    return SPI_NO_FUNCTION;
}
