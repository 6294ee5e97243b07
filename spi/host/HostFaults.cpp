/*
 * Passes allocation and open calls through to the C library and records the ones refused. Each
 * wrapper makes the real call, looks at the result and hands a refusal to Note, which collects
 * fault bits and reports them between BeginCall and EndCall. The state is shared by the whole
 * process, so faults on a plug-in's other threads count too.
 */
#include "HostFaults.h"
#include "Sanitizers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "PluginHostProtocol.h"

namespace {

std::atomic<int> seenFaults{0};
std::atomic<bool> inCall{false};

// Sending takes no allocation, so it is safe from inside a failing malloc.
void Note(THostFault fault)
{
    // fetch_or returns the bits from before, so when two threads meet the same fault at once, only
    // one finds its bit clear and sends. A fault of the other kind is still sent.
    const int before = seenFaults.fetch_or(fault, std::memory_order_relaxed);
    if ((before & fault) != 0 || !inCall.load(std::memory_order_relaxed)) return;
    THostHeader message;
    message.Kind = THostMessage::Fault;
    message.Value = fault;
    SendHostMessage(HostSocketDescriptor, message);
}

// The C library's definition of the function this file stands in for.
template <typename TFunction>
TFunction Next(const char* name)
{
    // RTLD_NEXT searches the objects after this one; a plain lookup could find the wrapper itself
    // and recurse without end.
    return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, name));
}

int NoteRefusal(int result)
{
    // Other errors, such as a file that does not exist, are ordinary answers and not refusals.
    if (result < 0 && errno == EACCES) Note(hfAccessRefused);
    return result;
}

FILE* NoteRefusal(FILE* result)
{
    if (result == nullptr && errno == EACCES) Note(hfAccessRefused);
    return result;
}

// The mode argument is there only when the flags create a file.
mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

void BeginCall()
{
    // Cleared before sending is switched on: a bit left from outside the call would make Note take
    // the call's first fault for a repeat and keep it quiet.
    seenFaults.store(0, std::memory_order_relaxed);
    inCall.store(true, std::memory_order_relaxed);
}

int EndCall()
{
    inCall.store(false, std::memory_order_relaxed);
    return seenFaults.load(std::memory_order_relaxed);
}

extern "C" {

// AddressSanitizer and ThreadSanitizer bring allocation functions of their own, which must not be
// bypassed; a refused allocation there is not told apart.
#if !defined(VESK_ADDRESS_SANITIZER) && !defined(VESK_THREAD_SANITIZER)
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

// Calls the C library's internal name directly, since dlsym may itself allocate and would come
// back here.
void* malloc(size_t size) noexcept
{
    void* block = __libc_malloc(size);
    if (block == nullptr) Note(hfOutOfMemory);
    return block;
}

void* calloc(size_t count, size_t size) noexcept
{
    void* block = __libc_calloc(count, size);
    // A null result for zero bytes is a permitted answer, not a refusal.
    if (block == nullptr && count != 0 && size != 0) Note(hfOutOfMemory);
    return block;
}

void* realloc(void* block, size_t size) noexcept
{
    void* moved = __libc_realloc(block, size);
    // Shrinking to size 0 may free the block and return null, which is no fault. After a real
    // refusal the old block still belongs to the caller.
    if (moved == nullptr && size != 0) Note(hfOutOfMemory);
    return moved;
}
#endif

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    return NoteRefusal(next(path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto next = Next<int (*)(const char*, int, ...)>("open64");
    return NoteRefusal(next(path, flags, mode));
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return NoteRefusal(next(folder, path, flags, mode));
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
    return NoteRefusal(next(folder, path, flags, mode));
}

// Needs its own wrapper, because the C library's fopen does not go through the open defined above.
FILE* fopen(const char* path, const char* mode)
{
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    return NoteRefusal(next(path, mode));
}

FILE* fopen64(const char* path, const char* mode)
{
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
    return NoteRefusal(next(path, mode));
}

}  // extern "C"
