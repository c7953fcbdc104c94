/*
 * Keeps the program's IShellPlatform in one file-local pointer, null until SetShellPlatform stores
 * one.
 */
#include "app/ShellPlatform.h"

namespace korvalis {

namespace {
IShellPlatform* g_platform = nullptr;
}

IShellPlatform* GetShellPlatform()
{
    return g_platform;
}

void SetShellPlatform(IShellPlatform* platform)
{
    g_platform = platform;
}

} // namespace korvalis
