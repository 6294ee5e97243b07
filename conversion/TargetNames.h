// A target's path below its destination as a name template makes it, for the command line's
// --name and the window's name template alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ConversionRequest.h"
#include "NameTemplate.h"

// folder and name with one "/" between them.
std::string JoinedPath(const std::string& folder, const std::string& name);

// What the template's fields stand for when request converts its source as the counter-th file
// of a batch: {w} and {h} the target's planned size, {date} the EXIF date taken, else the file's
// modification day. Raises what reading the source raises when the size is needed, and when
// neither date can be read.
TNameValues NameValuesOf(const TNameTemplate& name, const TConversionRequest& request, uint64_t counter);

// The target the template names below folder. Raises when a field's value makes of it no path
// below folder (a source named "..jpg" under "{name}").
std::string TemplateTarget(const std::string& folder, const TNameTemplate& name, const TNameValues& values);

// Makes the folders a target in a mirrored sub-folder, or in a template's, goes into; why not when
// they cannot be made.
std::optional<std::string> MakeTargetFolder(const std::string& target);
