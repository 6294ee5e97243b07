// The options that say where a batch's targets go and what a run may do to them: folder trees
// (-r, --hidden), names of the user's choosing (--name), clashes of names (--collision), the dry
// run and kept dates. They are read apart from the other options, here.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "NameTemplate.h"

// What happens when two sources, or a source and an existing file, meet one target name.
enum class TCollision {
    Fail,       // the later source fails, naming the earlier one (or the existing file)
    Number,     // the later source's name gets " (2)", " (3)" ... before its extension
    Overwrite,  // the later source's target wins: earlier sources of the batch are skipped
    Skip,       // the earlier source's target (or the existing file) is kept; the later is skipped
};

struct TTreeOptions {
    // Folders among the sources convert the pictures below them, their sub-folders mirrored.
    bool Recursive = false;
    // Hidden files and folders (names starting with ".") are taken too.
    bool Hidden = false;
    // --name: the target's path below the destination (and its mirrored sub-folder).
    std::optional<TNameTemplate> Name;
    // --collision as given; none keeps the earlier behaviour: a later source of the batch fails,
    // an existing file goes by --exist.
    std::optional<TCollision> Collision;
    // --exist was given: it decides for existing files, whatever --collision says.
    bool ExistGiven = false;
    // Nothing is written: the plan is listed.
    bool DryRun = false;
    // Each target gets its source's modification time.
    bool KeepDates = false;
};

// Reads one of the options above; false when option is none of them. value gives the option's
// value (raising EUsage when there is none). Raises EUsage for a bad value.
bool ReadTreeOption(const std::string& option, const std::function<const std::string&()>& value,
                    TTreeOptions& tree);

// Raises EUsage for options that cannot go together: {w} or {h} for targets that are copies of
// their sources (--to lz).
void CheckTreeOptions(const TTreeOptions& tree, bool copiesFiles);

// What settles a clash between two sources of the batch.
TCollision InBatchCollision(const TTreeOptions& tree);
// What settles a clash with an existing file: --exist when given (skip or overwrite), else
// --collision, else skip.
TCollision ExistingCollision(const TTreeOptions& tree, bool existOverwrites);

// The command-line name of a policy.
const char* CollisionName(TCollision collision);
