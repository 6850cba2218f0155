#pragma once
// UUCP lock files, the convention serial programs share on this system: "LCK..ttyUSB0" in the lock
// folder holds the process number of whoever uses /dev/ttyUSB0. Only platform/ and its tests include this;
// Windows keeps no such files, its ports are opened without sharing.

#include <filesystem>
#include <string>

#include "platform/Signals.h"

namespace zv {

// Where the lock files of the ports are honoured and taken: /run/lock unless a test points it into a
// folder of its own. A port whose lock names a live process is busy; the lock is taken while the port is
// held and removed when it is closed; a lock whose process is gone is stale and replaced. Not while
// another thread opens a port.
void SetPortLockFolder(const std::filesystem::path& folder);
const std::filesystem::path& PortLockFolder();

class PortLock {
public:
    enum class Outcome {
        Taken,     // the lock file is ours until Release
        HeldByUs,  // this program's own lock: whether the port is free is for the device to say
        Held,      // a live process holds it: the port is busy
        Unlocked,  // no lock can be taken here (no lock folder, no right to write it): none is taken
    };

    PortLock() : undo_(&PortLock::RemoveOnStop, this) {}
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the device (links followed) in `folder`. A lock of a process that no longer runs
    // is stale and is replaced.
    Outcome Take(const std::filesystem::path& device, const std::filesystem::path& folder);
    // Removes the lock file if this object took it and it still names this process.
    void Release();

    // After Held: who holds it, "process 1234 (/run/lock/LCK..ttyUSB0)".
    const std::string& Holder() const { return holder_; }

private:
    // The lock file a stop removes from now on (empty: none).
    void RemovedOnStop(const std::filesystem::path& lock);
    // Inside a signal handler: removes the lock file if it still names this process.
    static void RemoveOnStop(void* lock) noexcept;

    std::filesystem::path taken_;
    std::string holder_;
    // The lock file a stop removes (empty: none), for a signal handler to read.
    char onStop_[4096] = {};
    UndoOnStop undo_;
};

// "ttyUSB0" for /dev/ttyUSB0, "pts_3" for /dev/pts/3, the file name for a device outside /dev.
std::string LockName(const std::filesystem::path& device);

}  // namespace zv
