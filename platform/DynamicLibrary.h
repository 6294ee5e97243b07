// Dynamic libraries loaded at run time: load by name, look up an entry point, ask the loaded
// file's name, release. The system counts loads of one file; each load needs its own release.
#pragma once

#include <string>

using HMODULE = void*;

// The loaded library, or null when the file does not load (missing, not a library, cut short,
// or with symbols it needs and cannot find). A name without a folder means a file in the current folder,
// never one found along the system's library path.
HMODULE LoadLibrary(const std::string& fileName);
void FreeLibrary(HMODULE module);
// The named entry point, or null.
void* GetProcAddress(HMODULE module, const std::string& name);
// The absolute path of the file the loader loaded for module; empty when it names none.
std::string GetModuleFileName(HMODULE module);
