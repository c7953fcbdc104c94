/* A stand-in audio configuration library for the start-up paths the simulated one never takes:
 * a failing ConfLibInit (KORVALIS_TEST_AUDIO_INIT=fail), a short feature text
 * (KORVALIS_TEST_AUDIO_FEATURES), no output device (KORVALIS_TEST_AUDIO_OUTPUTS=0). One output of
 * type 1 and one input of type 2 otherwise; every other property reads "0" and takes any write. */
#include "AudioConfLib.h"

#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static const char* Env(const char* name, const char* fallback)
{
    const char* v = getenv(name);
    return v ? v : fallback;
}

static int SameName(const uint16_t* wide, const char* ascii)
{
    while (*ascii && *wide == (uint16_t)(unsigned char)*ascii) {
        ++wide;
        ++ascii;
    }
    return *ascii == 0 && *wide == 0;
}

static void PutText(void* slot, const char* text)
{
    uint16_t* out = (uint16_t*)slot;
    size_t i = 0;
    for (; text[i] && i + 1 < kAudioConfSlotBytes / 2; ++i) {
        out[i] = (uint16_t)(unsigned char)text[i];
    }
    out[i] = 0;
}

EXPORT int ConfLibInit(void)
{
    return strcmp(Env("KORVALIS_TEST_AUDIO_INIT", "ok"), "fail") == 0 ? kAudioConfServerFailed : kAudioConfOk;
}

EXPORT int CreateDeviceList(void)
{
    return kAudioConfOk;
}

EXPORT int GetDeviceCount(int flow, int* count)
{
    *count = flow == kAudioConfOutput ? atoi(Env("KORVALIS_TEST_AUDIO_OUTPUTS", "1")) : 1;
    return kAudioConfOk;
}

EXPORT int GetDeviceById(int flow, int index, AudioConfDevice* device)
{
    (void)index;
    device->id = 0;
    device->type = flow == kAudioConfOutput ? kAudioConfHeadsetOutput : kAudioConfHeadsetInput;
    device->card = 0;
    device->state = 1;
    return kAudioConfOk;
}

EXPORT int PropertyControl(AudioConfDevice device, const uint16_t* name, void* value1, void* value2, int direction)
{
    (void)device;
    (void)value2;
    if (direction == kAudioConfWrite) {
        return kAudioConfOk;
    }
    PutText(value1, SameName(name, "GetSupportFeature") ? Env("KORVALIS_TEST_AUDIO_FEATURES", "131079,2,3,1,10,4,1")
                                                        : "0");
    return kAudioConfOk;
}
