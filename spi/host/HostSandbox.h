// The confinement of a plug-in host process once its plug-ins are loaded: no network, no writes,
// no new processes (a seccomp filter), and reads only below the given folders (Landlock). Either
// part may be missing from the kernel; the host then runs with what it has.
#pragma once

#include <string>
#include <vector>

// Applies what the kernel offers and returns the THostSandbox bits in force; a part that cannot
// be had adds a line to warnings saying why, Landlock's first.
int EnterSandbox(const std::vector<std::string>& readableFolders, std::vector<std::string>& warnings);
// The part of it a discovery host can enter before it opens the plug-ins: the seccomp filter.
// Reads stay open, since a ruleset cannot widen once entered and each plug-in found may lie in
// another folder. Returns the THostSandbox bits in force.
int EnterCallFilter();
