#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job/job_environment.h"
#include "toolkit/headless_host.h"
#include "ui/message_box_wnd.h"

namespace ui_test {

// The job's machine of the test's own: home, registry store, data and temporary folders, and the
// settings put back afterwards.
using InstallerEnvironment = job_test::JobEnvironment;

// What a prompt showed when it was answered.
struct SeenPrompt {
    std::wstring layout;   // as the caller named it, e.g. "ExitTipWnd.xml"
    std::wstring caption;  // the text of captionLbl; empty for prompts without one
    std::wstring text;     // the text of textLbl; empty for prompts without one
    bool ownerEnabled = true;
};

// One answer: the control a user clicks (empty: the prompt is closed without a click, as Alt+F4
// does), and what the test does first, while the prompt is still open.
struct PromptAnswer {
    std::wstring control;
    std::function<void()> before;
};

// Answers the prompts a scenario opens, in the order they open, from inside each prompt's modal
// loop (an idle action of the host). While no unanswered prompt is open it sleeps until something
// is posted, so a loop that waits for the pipeline does not spin; when nothing comes within the
// host's stall limit it gives up and leaves the stall to the loop.
class PromptAnswerer {
public:
    PromptAnswerer(SkinUI::HeadlessHost& host, std::vector<PromptAnswer> answers)
        : state_(std::make_shared<State>()) {
        state_->answers = std::move(answers);
        if (!state_->answers.empty()) {
            host.whenIdle([&host, state = state_] { act(host, state); });
        }
    }
    ~PromptAnswerer() { state_->cancelled = true; }
    PromptAnswerer(const PromptAnswerer&) = delete;
    PromptAnswerer& operator=(const PromptAnswerer&) = delete;

    const std::vector<SeenPrompt>& seen() const { return state_->seen; }
    bool allAnswered() const { return state_->seen.size() == state_->answers.size(); }

private:
    struct State {
        std::vector<PromptAnswer> answers;
        std::vector<SeenPrompt> seen;
        std::uint64_t lastAnsweredId = 0;
        bool cancelled = false;
    };

    static std::wstring textOf(const SkinUI::Window& window, std::wstring_view name) {
        const SkinUI::Control* control = window.findControl(name);
        return control != nullptr ? control->text() : std::wstring();
    }

    static void act(SkinUI::HeadlessHost& host, const std::shared_ptr<State>& state) {
        if (state->cancelled || state->seen.size() >= state->answers.size()) {
            return;
        }
        auto* prompt = dynamic_cast<CMessageBoxWnd*>(host.newestWindow());
        if (prompt != nullptr && prompt->isAlive() && prompt->id() != state->lastAnsweredId) {
            const PromptAnswer& answer = state->answers[state->seen.size()];
            const SkinUI::Window* owner = prompt->owner();
            state->seen.push_back({prompt->skinFile(), textOf(*prompt, L"captionLbl"),
                                   textOf(*prompt, L"textLbl"),
                                   owner == nullptr || owner->isEnabled()});
            state->lastAnsweredId = prompt->id();
            if (answer.before) {
                answer.before();
            }
            if (answer.control.empty()) {
                prompt->close(SkinUI::kCloseButtonResult);
            } else if (!host.click(*prompt, answer.control)) {
                ADD_FAILURE() << "the prompt has no clickable control of that name";
                prompt->close(SkinUI::kCloseButtonResult);
            }
        } else if (!host.queue()->waitFor(SkinUI::HeadlessHost::kStallLimitMs)) {
            return;
        }
        if (state->seen.size() < state->answers.size()) {
            host.whenIdle([&host, state] { act(host, state); });
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace ui_test
