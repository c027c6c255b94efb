#include "platform/instance_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/environment.h"
#include "platform/path.h"

namespace platform {

namespace {

constexpr wchar_t kSocketSuffix[] = L".sock";

// The socket path in the channel's folder; nothing when there is no folder or the path does not
// fit a socket address (a long $TMPDIR): then there is no channel, and a second start only ends.
std::optional<sockaddr_un> channelAddress(std::wstring_view name,
                                          std::wstring_view fallbackFolderName) {
    const std::wstring folder = runtimeFolder(fallbackFolderName);
    if (folder.empty()) {
        return std::nullopt;
    }
    const std::string path = nativePath(joinPath(folder, std::wstring(name) + kSocketSuffix));
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A socket, not a link to one, of the effective user: the only kind either side talks through.
bool isOurSocket(const struct stat& info) {
    return S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

const sockaddr* asSockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

std::unique_ptr<InstanceChannel> InstanceChannel::listen(std::wstring_view name,
                                                         std::wstring_view fallbackFolderName) {
    const std::optional<sockaddr_un> address = channelAddress(name, fallbackFolderName);
    if (!address) {
        return nullptr;
    }
    const char* path = address->sun_path;
    struct stat existing {};
    if (lstat(path, &existing) == 0) {
        if (!isOurSocket(existing) || unlink(path) != 0) {
            return nullptr;
        }
    }
    auto channel = std::make_unique<InstanceChannel>(
        Passkey(), ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), path);
    // The kernel then attaches each sender's credentials, so messages of other users are told
    // apart even where the folder's permissions would let them in (root's).
    const int on = 1;
    const int fd = channel->fd();
    struct stat bound {};
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        bind(fd, asSockaddr(*address), sizeof(*address)) != 0 || lstat(path, &bound) != 0) {
        return nullptr;
    }
    channel->device_ = bound.st_dev;
    channel->inode_ = bound.st_ino;
    return channel;
}

InstanceChannel::InstanceChannel(Passkey, int fd, std::string path)
    : socket_(fd), path_(std::move(path)) {}

InstanceChannel::~InstanceChannel() {
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
        unlink(path_.c_str());
    }
}

std::vector<std::string> InstanceChannel::receive() {
    std::vector<std::string> messages;
    for (;;) {
        // One byte more than the longest message, so that an overlong one shows as such.
        char buffer[kMaxMessageBytes + 1];
        iovec part{buffer, sizeof(buffer)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        const ssize_t length = recvmsg(socket_.get(), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            break;
        }
        const cmsghdr* credentials = CMSG_FIRSTHDR(&header);
        bool fromUs = false;
        if (credentials != nullptr && credentials->cmsg_level == SOL_SOCKET &&
            credentials->cmsg_type == SCM_CREDENTIALS) {
            ucred sender{};
            std::memcpy(&sender, CMSG_DATA(credentials), sizeof(sender));
            fromUs = sender.uid == geteuid();
        }
        if (fromUs && static_cast<std::size_t>(length) <= kMaxMessageBytes &&
            (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0) {
            messages.emplace_back(buffer, static_cast<std::size_t>(length));
        }
    }
    return messages;
}

bool sendToInstanceChannel(std::wstring_view name, std::wstring_view fallbackFolderName,
                           std::string_view message) {
    if (message.size() > InstanceChannel::kMaxMessageBytes) {
        return false;
    }
    const std::optional<sockaddr_un> address = channelAddress(name, fallbackFolderName);
    struct stat info {};
    if (!address || lstat(address->sun_path, &info) != 0 || !isOurSocket(info)) {
        return false;
    }
    const UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return false;
    }
    ssize_t sent;
    do {
        sent = sendto(socket.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                      asSockaddr(*address), sizeof(*address));
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(message.size());
}

}  // namespace platform
