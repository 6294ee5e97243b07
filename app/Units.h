// The units that register picture formats, in the order the program starts them: the PNG
// codec, the DIB engine, the JPEG class, then the plug-in reader, which names the class the
// plug-in collection registers.
#pragma once

#include <vector>

#include "UnitStartup.h"

std::vector<TUnit> ProgramUnits();
