// The desktop program's entry point.
#include "BuildConfig.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("KORVALIS Control Center %s\n", KORVALIS_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--data-folder") == 0) {
            // For support and packaging checks: where this copy finds its program data.
            std::printf("%s\n", korvalis::ProgramDataFolder().c_str());
            return std::filesystem::is_directory(korvalis::DefaultDataFolder()) ? 0 : 1;
        }
    }
    std::fprintf(stderr, "KORVALIS Control Center %s: the window is not part of this build yet.\n",
                 KORVALIS_VERSION);
    return 1;
}
