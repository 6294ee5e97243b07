/*
 * Reads the batch's folder, naming and clash options into TTreeOptions and works out which policy
 * settles a clash. ReadTreeOption takes one option at a time, CheckTreeOptions then judges the
 * combination, and the two policy functions fill in defaults for what was not given. Bad input is
 * raised as EUsage.
 */
#include "TreeOptions.h"

#include "CliOptions.h"
#include "Translate.h"

namespace {

TCollision CollisionArgument(const std::string& text)
{
    // Compares with CollisionName, so the accepted words and the printed ones cannot drift apart.
    for (const TCollision collision : {TCollision::Fail, TCollision::Number, TCollision::Overwrite, TCollision::Skip})
        if (text == CollisionName(collision)) return collision;
    throw EUsage(Format(Tr("veskconv-cli", "--collision: expected fail, number, overwrite or skip, got \"%s\""),
                        text.c_str()));
}

TNameTemplate NameArgument(const std::string& text)
{
    try {
        return TNameTemplate::Parse(text);
    } catch (const ENameTemplate& refused) {
        // Rethrown as EUsage with the offending text, so a bad template is handled like other bad
        // options.
        throw EUsage(Format(Tr("veskconv-cli", "--name \"%s\": %s"), text.c_str(), refused.what()));
    }
}

}  // namespace

bool ReadTreeOption(const std::string& option, const std::function<const std::string&()>& value,
                    TTreeOptions& tree)
{
    // value() is called only for --name and --collision, so a plain switch never asks for a value.
    if (option == "-r" || option == "--recursive") tree.Recursive = true;
    else if (option == "--hidden") tree.Hidden = true;
    else if (option == "--dry-run") tree.DryRun = true;
    else if (option == "--keep-dates") tree.KeepDates = true;
    else if (option == "--name") tree.Name = NameArgument(value());
    else if (option == "--collision") tree.Collision = CollisionArgument(value());
    else return false;
    return true;
}

void CheckTreeOptions(const TTreeOptions& tree, bool copiesFiles)
{
    if (copiesFiles && tree.Name && tree.Name->UsesSize())
        throw EUsage(Tr("veskconv-cli", "--to lz copies files: --name cannot use {w} or {h}"));
}

TCollision InBatchCollision(const TTreeOptions& tree)
{
    return tree.Collision.value_or(TCollision::Fail);
}

TCollision ExistingCollision(const TTreeOptions& tree, bool existOverwrites)
{
    // With --collision number alone the result is Number; once --exist is given too,
    // existOverwrites decides.
    if (tree.ExistGiven || !tree.Collision) return existOverwrites ? TCollision::Overwrite : TCollision::Skip;
    return *tree.Collision;
}

const char* CollisionName(TCollision collision)
{
    switch (collision) {
    case TCollision::Fail: return "fail";
    case TCollision::Number: return "number";
    case TCollision::Overwrite: return "overwrite";
    case TCollision::Skip: return "skip";
    }
    return "";
}
