/* A library named like a plug-in that has none of a plug-in's entry points. */
int NotAPluginEntryPoint(void)
{
    return 0;
}
