#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/loopback_port.h"
#include "support/spawned_program.h"
#include "support/wait.h"

namespace test_support {

// A server program (nginx, squid) that listens on loopback ports named in its configuration.
// The ports are chosen here; when another process takes one before the server binds it, the
// server ends at once and is started again on fresh ones.
class ServerProgram {
public:
    // Writes the configuration for these ports and returns the command line that starts the
    // server in the foreground.
    using Launch = std::function<std::vector<std::string>(const std::vector<int>& ports)>;

    // Starts the server and waits until it accepts connections on every port; false when it did
    // not (the output file, and the server's own logs, say why).
    bool start(std::size_t portCount, const Launch& launch, const std::string& outputFile,
               std::chrono::milliseconds limit) {
        for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
            ports_.clear();
            for (std::size_t index = 0; index < portCount; ++index) {
                ports_.push_back(unusedLoopbackPort());
            }
            program_ = std::make_unique<SpawnedProgram>(launch(ports_),
                                                        SpawnedProgram::Options{{}, outputFile});
            const bool answered = waitUntil(limit, [this] {
                if (!program_->running()) {
                    return true;
                }
                for (const int port : ports_) {
                    if (!acceptsConnections(port)) {
                        return false;
                    }
                }
                return true;
            });
            if (answered && program_->running()) {
                return true;
            }
            program_.reset();
        }
        return false;
    }

    // Sends `number`, waits up to `grace`, then kills.
    void stop(int number, std::chrono::milliseconds grace) {
        if (program_) {
            program_->stop(number, grace);
            program_.reset();
        }
    }

    const std::vector<int>& ports() const { return ports_; }

private:
    static constexpr int kStartAttempts = 5;

    std::vector<int> ports_;
    std::unique_ptr<SpawnedProgram> program_;
};

}  // namespace test_support
