/* A library named like a plug-in that leaves a marker file as soon as it is loaded, before any
 * of its entry points could be asked for: the file named by VESK_PLUGIN_MARKER. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void LeaveMarker(void)
{
    const char *marker = getenv("VESK_PLUGIN_MARKER");
    FILE *file = marker != NULL ? fopen(marker, "w") : NULL;
    if (file != NULL) fclose(file);
}
