/*
 * Finds folders from the running program, the process and the environment, answering an empty
 * string where the lookup fails.
 */
#include "KnownFolders.h"

#include <cstdlib>
#include <filesystem>

#ifndef VESK_SYSTEM_PLUGIN_DIR
#error "VESK_SYSTEM_PLUGIN_DIR names the installed plug-in folder, relative to the programs' folder"
#endif

std::string ProgramFolder()
{
    std::error_code error;
    // The link leads to the program file itself, whatever the current folder is.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program.parent_path().string();
}

std::string CurrentFolder()
{
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string() : current.string();
}

std::string SystemPluginFolder()
{
    const std::string programs = ProgramFolder();
    if (programs.empty()) return {};
    // With "/usr/bin" and a setting of "../lib/veskconv/spi", normalising removes "bin/.." and
    // leaves "/usr/lib/veskconv/spi".
    return (std::filesystem::path(programs) / VESK_SYSTEM_PLUGIN_DIR).lexically_normal().string();
}

std::string SusiePluginFolder()
{
    const char* value = std::getenv("SUSIE_PLUGIN_DIR");
    return value == nullptr ? std::string() : std::string(value);
}
