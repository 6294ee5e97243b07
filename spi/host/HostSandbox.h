// The confinement of a plug-in host process once its plug-ins are loaded: no network, no writes,
// no new processes (a seccomp filter), and reads only below the given folders (Landlock). Either
// part may be missing from the kernel; the host then runs with what it has.
#pragma once

#include <string>
#include <vector>

// Applies what the kernel offers and returns the THostSandbox bits in force; a part that cannot
// be had adds a line to warnings.
int EnterSandbox(const std::vector<std::string>& readableFolders, std::vector<std::string>& warnings);
