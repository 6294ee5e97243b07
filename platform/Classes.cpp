/*
 * Lets the source do the copying when the target cannot, and raises EConvertError when neither
 * can.
 */
#include "Classes.h"

#include "Exceptions.h"

void TPersistent::Assign(TPersistent* source)
{
    if (source != nullptr) {
        source->AssignTo(this);
        return;
    }
    RaiseAssignError("nil", ClassName());
}

void TPersistent::AssignTo(TPersistent* dest)
{
    RaiseAssignError(ClassName(), dest->ClassName());
}
