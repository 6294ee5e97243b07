/*
 * Loops over write until nothing is left, dropping the bytes taken from the front and retrying
 * after a signal.
 */
#include "WholeWrites.h"

#include <unistd.h>

#include <cerrno>

bool WriteWhole(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}
