// The units the program starts, in order: the metafile renderer, then those that register
// picture formats: the PNG codec (which also decodes PNG pictures inside icons), the DIB
// engine, the JPEG class, then the plug-in reader, which names the class the plug-in collection
// registers.
#pragma once

#include <vector>

#include "UnitStartup.h"

std::vector<TUnit> ProgramUnits();
