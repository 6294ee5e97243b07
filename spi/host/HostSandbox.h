// The confinement a plug-in host enters before any plug-in code runs in it: reads only below the
// given folders, no writes, no network, no signals to other processes (Landlock, as far as the
// kernel has it), and only the system calls a decoder needs (a seccomp allow-list, synchronised to
// every thread). Either part may be missing from the kernel; the host then runs with what it has.
#pragma once

#include <string>
#include <vector>

// Applies what the kernel offers and returns the THostSandbox bits in force; a part that cannot
// be had adds a line to warnings saying why, Landlock's first.
int EnterSandbox(const std::vector<std::string>& readableFolders, std::vector<std::string>& warnings);
// Whether the process runs one thread only: a thread started before confinement would escape it.
bool SingleThreaded();
