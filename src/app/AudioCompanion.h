#pragma once

#include "app/MessageBusServer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>
#include <string>
#include <sys/types.h>

namespace korvalis {

struct WorkerParam;

// The audio companion as the main window sees it: the program korvalis-audio-capture, started
// hidden, kept alive by the watchdog of worker slot 1, and driven by the recorder commands over
// the message bus. The companion window of other desktops is the bus peer
// kAudioCompanionPeer; its single-instance mutex is the lock "KORVALISControlCenterAudioRecord".
class AudioCompanion {
public:
    static constexpr const char* kInstanceName = "KORVALISControlCenterAudioRecord";
    static constexpr const char* kStartFailedText = "Record open failed!";

    // The program to start: KORVALIS_AUDIO_CAPTURE when set ("off" starts nothing), else the
    // one beside the running program, else the one of the build tree.
    static std::string ProgramPath();

    // busPath: the bus the companion is to connect to.
    explicit AudioCompanion(std::string busPath);
    ~AudioCompanion();
    AudioCompanion(const AudioCompanion&) = delete;
    AudioCompanion& operator=(const AudioCompanion&) = delete;

    // Starts the program hidden (no terminal, standard input closed); false when it could not be
    // started. Any thread.
    bool Start();
    // Whether a companion holds its single-instance lock now. Any thread.
    bool IsRunning() const;
    // Collects the companions of ours that ended. Any thread.
    void Reap();

    // The start-up commands (attach to window, reset, start) and the shutdown commands (stop,
    // detach, quit); nothing when no companion is connected. UI thread.
    static void SendStartupCommands(IBusPeers& peers, int64_t window);
    static void SendShutdownCommands(IBusPeers& peers);

    // The watchdog of slot 1: every second, when no companion runs, starts one, waits 500 ms and
    // calls started (which sends the start-up commands on the UI thread); a failed start calls
    // failed. Ends with "AudioDaemonThreadPrc stop" when the slot's stop event is signalled.
    void RunWatchdog(WorkerParam& param, const std::function<void()>& started,
                     const std::function<void()>& failed);

    uint64_t Starts() const { return m_starts.load(); }

private:
    std::string m_busPath;
    std::string m_folder; // the runtime folder of the lock
    std::mutex m_childLock;
    std::vector<pid_t> m_children; // started and not yet collected
    std::atomic<uint64_t> m_starts{0};
};

} // namespace korvalis
