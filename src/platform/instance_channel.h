#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handles.h"

// A datagram socket beside a named mutex's lock file, through which a later start of the same
// program asks the holder of the mutex for something (to show its window). Datagrams, because the
// asking side must never wait: a socket file left behind by a run that crashed refuses at once,
// and a holder that does not read fills its queue, which refuses at once too.
namespace platform {

class InstanceChannel {
    // Only listen() makes one: the socket must be bound first.
    class Passkey {
        friend class InstanceChannel;
        explicit Passkey() = default;
    };

public:
    // Longest message either side handles; a longer one is not sent, or dropped when received.
    static constexpr std::size_t kMaxMessageBytes = 1024;

    // The channel "<name>.sock" in runtimeFolder(fallbackFolderName), for the holder of the mutex
    // of that name only: a socket of ours already there is a crashed run's and is replaced.
    // Nothing when the folder cannot be had, the path is too long for a socket address, or
    // something else is in the way (another user's socket, a link, a file), which is left alone.
    static std::unique_ptr<InstanceChannel> listen(std::wstring_view name,
                                                   std::wstring_view fallbackFolderName);

    InstanceChannel(Passkey, int fd, std::string path);
    // Removes the socket file, unless it is no longer the one this channel bound.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Readable when a message waits: what an event loop watches.
    int fd() const { return socket_.get(); }

    // The messages waiting, oldest first; never blocks. Messages sent by another user's process
    // and messages longer than kMaxMessageBytes are read and dropped.
    std::vector<std::string> receive();

private:
    UniqueFd socket_;
    std::string path_;
    // The socket file this channel bound; nothing else is ever removed.
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Sends one message to the holder's channel of that name. False, without waiting, when there is
// no channel, nobody reads it any more, its queue is full, or the socket file is not a socket of
// this user's.
bool sendToInstanceChannel(std::wstring_view name, std::wstring_view fallbackFolderName,
                           std::string_view message);

}  // namespace platform
