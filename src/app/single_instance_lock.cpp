/*
 * Guards the installer with a named mutex in the installer's temporary folder, named by the fixed
 * prefix plus the base name, and uses that same name for an instance channel. The holder calls
 * Acquire, then ListenForShowRequests, which works only while the mutex is held. A start that
 * fails to acquire calls AskHolderToShow, which sends "show", followed by a line end and the
 * startup id when one is set. Release drops the watch before the mutex.
 */
#include "app/single_instance_lock.h"

#include <glib-unix.h>
#include <glib.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/instance_channel.h"
#include "utils/system_probes.h"

namespace {

constexpr wchar_t kMutexPrefix[] = L"D1A547DB89C0BC61_";
// A show request is this word, then a line end and the startup id when there is one.
constexpr std::string_view kShowRequest = "show";
constexpr char kStartupIdVariable[] = "DESKTOP_STARTUP_ID";

}  // namespace

// The channel watched by a GLib source on the default main context, so that requests are handled
// between the window's own events, never on a thread of their own.
class SingleInstanceLock::ShowRequestWatch {
public:
    ShowRequestWatch(std::unique_ptr<platform::InstanceChannel> channel,
                     std::function<void(const std::string&)> onShowRequest)
        : channel_(std::move(channel)),
          onShowRequest_(std::move(onShowRequest)),
          source_(g_unix_fd_source_new(channel_->fd(), G_IO_IN)) {
        g_source_set_callback(source_.get(), G_SOURCE_FUNC(&ShowRequestWatch::dispatch), this,
                              nullptr);
        g_source_attach(source_.get(), nullptr);
    }
    ShowRequestWatch(const ShowRequestWatch&) = delete;
    ShowRequestWatch& operator=(const ShowRequestWatch&) = delete;

private:
    static gboolean dispatch(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<ShowRequestWatch*>(data);
        for (const std::string& message : self->channel_->receive()) {
            const std::string_view text(message);
            if (text == kShowRequest) {
                self->onShowRequest_({});
            } else if (text.starts_with(kShowRequest) && text[kShowRequest.size()] == '\n') {
                self->onShowRequest_(std::string(text.substr(kShowRequest.size() + 1)));
            }
        }
        // Keeping the source attached lets every later request reach dispatch too.
        return G_SOURCE_CONTINUE;
    }

    struct SourceRelease {
        void operator()(GSource* source) const {
            // Destroying first detaches the source from the context, so dispatch is not called
            // with the watch's pointer once the watch is gone.
            g_source_destroy(source);
            g_source_unref(source);
        }
    };

    std::unique_ptr<platform::InstanceChannel> channel_;
    std::function<void(const std::string&)> onShowRequest_;
    std::unique_ptr<GSource, SourceRelease> source_;
};

SingleInstanceLock::SingleInstanceLock(std::wstring baseName)
    : name_(kMutexPrefix + std::move(baseName)) {}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::Acquire() {
    if (!mutex_) {
        mutex_ = platform::NamedMutex::tryAcquire(name_, Utils::kInstallerTempFolderName);
    }
    return mutex_.has_value();
}

void SingleInstanceLock::Release() {
    watch_.reset();
    mutex_.reset();
}

bool SingleInstanceLock::ListenForShowRequests(
    std::function<void(const std::string& startupId)> onShowRequest) {
    if (!mutex_) {
        return false;
    }
    // Closes an earlier channel before listening again under the same name.
    watch_.reset();
    std::unique_ptr<platform::InstanceChannel> channel =
        platform::InstanceChannel::listen(name_, Utils::kInstallerTempFolderName);
    if (!channel) {
        return false;
    }
    watch_ = std::make_unique<ShowRequestWatch>(std::move(channel), std::move(onShowRequest));
    return true;
}

bool SingleInstanceLock::AskHolderToShow() const {
    std::string message(kShowRequest);
    // An empty id is treated like no id: the message is just the word.
    if (const char* startupId = getenv(kStartupIdVariable);
        startupId != nullptr && startupId[0] != '\0') {
        message.append("\n").append(startupId);
    }
    return platform::sendToInstanceChannel(name_, Utils::kInstallerTempFolderName, message);
}
