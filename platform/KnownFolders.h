// The folders the program looks in for plug-ins, as absolute paths without a trailing "/"
// (empty when there is none).
#pragma once

#include <string>

// The folder that holds the running program file.
std::string ProgramFolder();
// The process's current folder.
std::string CurrentFolder();
// The folder plug-ins are installed into with the program (<prefix>/lib/veskconv/spi), found from
// the program's own folder (<prefix>/bin) so that an installation works under any prefix; empty
// when the program's folder is unknown.
std::string SystemPluginFolder();
// The user's Susie plug-in folder, named by the environment variable SUSIE_PLUGIN_DIR; empty when
// it is unset or empty. Taken as written.
std::string SusiePluginFolder();
