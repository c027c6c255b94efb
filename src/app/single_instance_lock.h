#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/named_mutex.h"

// Keeps a second installer from running while one is at work: two would download into and run
// the same package file. The second start ends, but first asks the running installer to show its
// window, which the user has most likely lost behind others or minimised.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(std::wstring baseName);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock (also when it already did).
    bool Acquire();
    // Stops listening, then lets the next installer have the lock.
    void Release();

    bool held() const { return mutex_.has_value(); }

    // While the lock is held: each time a later start asks, onShowRequest runs with the desktop
    // startup id that start was launched with (empty without one). It runs on the thread that
    // iterates GLib's default main context, which is the window's loop, so it may touch the
    // window. False when no channel could be opened; the lock holds all the same.
    bool ListenForShowRequests(std::function<void(const std::string& startupId)> onShowRequest);

    // From a start that did not get the lock: asks the holder to show itself, passing this
    // process's desktop startup id on. Never waits; false when the holder could not be asked.
    bool AskHolderToShow() const;

private:
    class ShowRequestWatch;

    std::wstring name_;
    std::optional<platform::NamedMutex> mutex_;
    // Declared after the mutex so that it goes first: nobody may find the channel of a holder
    // that no longer holds the lock.
    std::unique_ptr<ShowRequestWatch> watch_;
};

inline constexpr wchar_t kInstallerLockBaseName[] = L"Installer_BrivanoPhotoEditor";
