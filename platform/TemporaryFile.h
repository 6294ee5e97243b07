// The temporary file a target is written into before it is put in place whole. Where the file
// system allows it the file has no name until then (O_TMPFILE), so a process killed half-way
// leaves nothing behind; elsewhere it gets a short hidden name in the target's folder. Either way
// the temporary file never needs a longer name than the target, so every legal target name can
// be written.
#pragma once

#include <string>

struct TTemporaryFile {
    int Descriptor = -1;  // open for reading and writing; -1 when none could be made
    std::string Name;     // empty while the file has no name
};

// A new empty file in the folder of target, with the permissions a plain create would give it.
// Descriptor is -1 (and errno says why) when the folder cannot take one.
TTemporaryFile CreateTemporaryFor(const std::string& target);
// A short hidden name that is the only way to make one: the unnamed form is not tried. For file
// systems without unnamed files, and for the tests of that case.
TTemporaryFile CreateNamedTemporaryFor(const std::string& target);

// A path that opens the temporary file again, for writers that take a file name.
std::string ReopenPath(const TTemporaryFile& file);

// Puts the complete file (flushed by the caller) in place of target, replacing an existing
// target in one step. False (errno says why) when it cannot; the file then stays temporary.
bool PutInPlace(const TTemporaryFile& file, const std::string& target);

// Removes the name of a temporary file that was not put in place. The caller closes Descriptor.
void DiscardTemporary(const TTemporaryFile& file);
