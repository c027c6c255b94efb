#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/installer_desktop.h"
#include "support/program_run.h"
#include "support/wait.h"

// What a screen reader sees of a running program, read through tests/support/atspi-tree (which
// sits beside the desktop-session wrapper) inside a desktop session's accessibility bus.
namespace test_support {

struct AccessibleNode {
    std::string role;
    std::string name;
    std::string description;
    std::vector<std::string> states;
    std::optional<double> value;
    std::vector<std::string> actions;
    std::vector<AccessibleNode> children;

    bool operator==(const AccessibleNode&) const = default;
    bool has(const std::string& state) const {
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    // Depth first, this node included.
    const AccessibleNode* find(const std::function<bool(const AccessibleNode&)>& wanted) const {
        if (wanted(*this)) {
            return this;
        }
        for (const AccessibleNode& child : children) {
            if (const AccessibleNode* found = child.find(wanted)) {
                return found;
            }
        }
        return nullptr;
    }
    const AccessibleNode* findShowing(const std::string& nodeRole,
                                      const std::string& nodeName) const {
        return find([&](const AccessibleNode& node) {
            return node.role == nodeRole && node.name == nodeName && node.has("showing");
        });
    }
    // The top-level window (frame or dialog) of that name.
    const AccessibleNode* window(const std::string& title) const {
        for (const AccessibleNode& child : children) {
            if (child.name == title) {
                return &child;
            }
        }
        return nullptr;
    }
};

inline std::string atspiTreePath() {
    const std::string session = BRIVANO_DESKTOP_SESSION_PATH;
    return session.substr(0, session.rfind('/') + 1) + "atspi-tree";
}

inline AccessibleNode accessibleNodeFrom(const nlohmann::json& json) {
    AccessibleNode node;
    node.role = json.at("role").get<std::string>();
    node.name = json.at("name").get<std::string>();
    node.description = json.at("description").get<std::string>();
    node.states = json.at("states").get<std::vector<std::string>>();
    if (!json.at("value").is_null()) {
        node.value = json.at("value").get<double>();
    }
    node.actions = json.at("actions").get<std::vector<std::string>>();
    for (const nlohmann::json& child : json.at("children")) {
        node.children.push_back(accessibleNodeFrom(child));
    }
    return node;
}

// The program's application node, or nothing while it is not on the accessibility bus.
inline std::optional<AccessibleNode> accessibleTree(pid_t pid) {
    const ChildRun run =
        runProgram("/usr/bin/python3", {atspiTreePath(), "--pid", std::to_string(pid)});
    if (run.exitCode() != 0) {
        return std::nullopt;
    }
    // Library warnings may share the output; the tree is the one line that is a JSON object.
    std::size_t start = 0;
    while (start < run.output.size()) {
        const std::size_t end = run.output.find('\n', start);
        const std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line.front() == '{') {
            const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
            if (!parsed.is_discarded()) {
                return accessibleNodeFrom(parsed);
            }
        }
        start = end == std::string::npos ? run.output.size() : end + 1;
    }
    return std::nullopt;
}

// Performs an action of the first showing node so named, inside the named window when one is
// given; the program carries it out once the request returned.
inline ChildRun accessibleAction(pid_t pid, const std::string& name, const std::string& window = {},
                                 const std::string& action = "click") {
    std::vector<std::string> arguments{atspiTreePath(), "--pid", std::to_string(pid), "--do", name,
                                       "--action",      action};
    if (!window.empty()) {
        arguments.insert(arguments.end(), {"--window", window});
    }
    return runProgram("/usr/bin/python3", arguments);
}

// The events a program announces on the accessibility bus, as atspi-tree --listen records them
// while the object lives.
class AccessibleEventLog {
public:
    AccessibleEventLog(pid_t pid, std::string path)
        : path_(std::move(path)),
          listener_({"/usr/bin/python3", atspiTreePath(), "--pid", std::to_string(pid), "--listen",
                     path_}) {}

    // False when the listener did not start listening within the limit.
    bool waitUntilListening(std::chrono::milliseconds limit) const {
        return waitUntil(limit, [&] { return !events().empty(); });
    }
    // Every record so far, the ready line first.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> records;
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line)) {
            const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
            if (!parsed.is_discarded()) {
                records.push_back(parsed);
            }
        }
        return records;
    }
    // Waits for an event of that type (its beginning: "object:state-changed:checked") from a
    // source whose name begins so, or with such a child for children-changed events, and with
    // that first detail when one is given (1 for a state set, 0 for one cleared).
    bool waitFor(const std::string& type, const std::string& name, std::optional<int> detail,
                 std::chrono::milliseconds limit) const {
        return waitUntil(limit, [&] {
            for (const nlohmann::json& event : events()) {
                if (!event.contains("type") ||
                    event["type"].get<std::string>().rfind(type, 0) != 0) {
                    continue;
                }
                const nlohmann::json& named =
                    event["child"].is_string() ? event["child"] : event["name"];
                if (named.is_string() && named.get<std::string>().rfind(name, 0) == 0 &&
                    (!detail || event["detail1"] == *detail)) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::string path_;
    RunningProgram listener_;
};

}  // namespace test_support
