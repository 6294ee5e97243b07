// Writing a block to a file descriptor whole: the system may take it in parts, and a signal may
// interrupt it.
#pragma once

#include <string_view>

// Writes every byte of bytes; false (errno says why) when the system takes no more.
bool WriteWhole(int descriptor, std::string_view bytes);
