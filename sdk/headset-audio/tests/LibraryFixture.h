#pragma once

#include "SoundServer.h"
#include "platform/audio/AudioConfLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace korvalis::audioconf::test {

enum class Build { Sim, Server };

inline std::string BuildName(const testing::TestParamInfo<Build>& info)
{
    return info.param == Build::Sim ? "Simulated" : "SoundServer";
}

// Loads one build of the library the way the program does (AudioLibraryPath), the sound-server
// build on a private sound server.
class LibraryFixture {
public:
    // Empty when loaded; else why the test cannot run here.
    std::string Open(Build build)
    {
        ::unsetenv("KORVALIS_DEMO");
        ::unsetenv("KORVALIS_SIM_SOCKET");
        if (build == Build::Sim) {
            ::setenv("KORVALIS_AUDIO_LIBRARY", "sim", 1);
        } else {
#ifndef KORVALIS_HAVE_AUDIO_SERVER_LIBRARY
            return "the sound-server library was not built (libpulse-dev, libpipewire-0.3-dev or libasound2-dev missing)";
#endif
            ::unsetenv("KORVALIS_AUDIO_LIBRARY");
            server = std::make_unique<PrivateSoundServer>();
            if (std::string why = server->Start(); !why.empty()) {
                return why;
            }
        }
        std::string error;
        library = AudioConfLibrary::Load(AudioLibraryPath(), error);
        if (!library) {
            ADD_FAILURE() << error;
            return error;
        }
        return {};
    }

    std::unique_ptr<PrivateSoundServer> server;
    std::unique_ptr<AudioConfLibrary> library;
};

} // namespace korvalis::audioconf::test
