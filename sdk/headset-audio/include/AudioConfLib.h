#pragma once

// The calling contract of the headset audio configuration library. The program loads the
// library at run time (dlopen) and looks up the five entry points below by name; nothing else
// is exported. Both builds of the library (the sound-server one and the simulated one) and the
// program's loader use this header, so the contract is written down once.
//
// Value slots: each value argument points at a caller buffer of kAudioConfSlotBytes bytes that
// the caller zeroes.
//  - A read (direction 0) answers value 1 as NUL-terminated UTF-16 decimal text ("1", "0.57",
//    "-12"; "GetSupportFeature" answers comma-separated decimal items).
//  - A write (direction 1) passes value 1 binary in the first four bytes: an int32_t, or an IEEE
//    float for the level scalars ("VolumeScalarControl", "AAVolumeScalarControl",
//    "VolumeControl", "AAVolumeControl").
//  - Value 2 may be null. Where given it is an int32_t: the channel of a level, -1 for all
//    channels (the program passes -1 with the microphone levels, 0 with the monitoring levels);
//    for "VirtualSurroundEffectControl" a block of three int32_t (the program passes 4, -1, 0).
// Every entry point answers 0 for success and a negative AudioConfResult otherwise.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kAudioConfSlotBytes = 1024 };

enum AudioConfFlow { kAudioConfOutput = 0, kAudioConfInput = 1 };
enum AudioConfDirection { kAudioConfRead = 0, kAudioConfWrite = 1 };

enum AudioConfResult {
    kAudioConfOk = 0,
    kAudioConfBadArgument = -1,    // null slot, bad flow or direction, value out of range
    kAudioConfUnknownProperty = -2, // no such property, or not one of this device's flow
    kAudioConfNoDevice = -3,       // the record names no device of the current list
    kAudioConfUnavailable = -4,    // the device lacks the function (no hardware sidetone, …)
    kAudioConfServerFailed = -5,   // the sound server refused or did not answer
    kAudioConfNotInitialised = -6, // ConfLibInit has not succeeded
};

// Device types in the record's second value. Outputs: the KORVALIS headset matched by its USB
// vendor:product is type 1; any other USB headset type 12. Inputs: every headset microphone
// is type 2, the KORVALIS one listed first.
enum AudioConfDeviceType {
    kAudioConfHeadsetOutput = 1,
    kAudioConfHeadsetInput = 2,
    kAudioConfOtherUsbOutput = 12,
};

// Bits of the first "GetSupportFeature" item.
enum AudioConfFeature {
    kAudioConfFeatureMute = 0x1,
    kAudioConfFeatureLevel = 0x2,
    kAudioConfFeatureSidetone = 0x4,
    kAudioConfFeatureEqualiser = 0x100,
    kAudioConfFeatureVoiceEffects = 0x20000,
};

// One device of the list, passed by value: (id, type, ALSA card number or -1, state 1 when the
// device is present and usable).
typedef struct AudioConfDevice {
    int32_t id;
    int32_t type;
    int32_t card;
    int32_t state;
} AudioConfDevice;

typedef int (*AudioConfLibInitFn)(void);
typedef int (*AudioConfCreateDeviceListFn)(void);
typedef int (*AudioConfGetDeviceCountFn)(int flow, int* count);
typedef int (*AudioConfGetDeviceByIdFn)(int flow, int index, AudioConfDevice* device);
typedef int (*AudioConfPropertyControlFn)(AudioConfDevice device, const uint16_t* name, void* value1,
                                          void* value2, int direction);

#ifdef __cplusplus
}
#endif
