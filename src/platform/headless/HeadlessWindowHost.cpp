/*
 * Records window actions in the shared event log and plays scripted mouse and key events into the
 * overlay handler. Each ShowOverlayModal uses one script, in the order ScriptOverlay queued them.
 * Anything that does not go as scripted is kept as a problem string rather than raised.
 */
#include "platform/headless/HeadlessWindowHost.h"

#include "platform/core/Screen.h"
#include "platform/headless/EventLog.h"

namespace plat::headless {

void THeadlessWindowHost::ShowMainWindow() {
    visible_ = true;
    if (log_) log_->Add("show main window");
}

void THeadlessWindowHost::HideMainWindow() {
    visible_ = false;
    if (log_) log_->Add("hide main window");
}

void THeadlessWindowHost::CloseMainWindow() {
    visible_ = false;
    closed_ = true;
    if (log_) log_->Add("close main window");
}

void THeadlessWindowHost::ScriptOverlay(std::vector<TMouseEvent> events) {
    scripts_.push_back(std::move(events));
}

void THeadlessWindowHost::ShowOverlayModal(IOverlayHandler& handler) {
    if (log_) log_->Add("overlay shown");
    // Without a script the handler is never shown or painted, and the call returns at once.
    if (scripts_.empty()) {
        problems_.push_back("overlay shown without a mouse script");
        return;
    }
    const std::vector<TMouseEvent> script = std::move(scripts_.front());
    scripts_.pop_front();
    // The borderless window covers the screen from its origin.
    overlay_.SetSize(0, 0);
    // The overlay takes its size from the active screen's description.
    overlay_.SetSize(Screen().Width, Screen().Height);
    overlayOpen_ = true;
    handler.FormShow();
    handler.FormPaint();
    size_t i = 0;
    // Stops as soon as a handler call reaches CloseOverlay, which clears overlayOpen_.
    for (; i < script.size() && overlayOpen_; ++i) {
        const TMouseEvent& e = script[i];
        switch (e.Kind) {
        case TMouseEvent::Down:
            handler.FormMouseDown(e.Button, e.X, e.Y);
            break;
        case TMouseEvent::Move:
            handler.FormMouseMove(e.X, e.Y);
            break;
        case TMouseEvent::Up:
            handler.FormMouseUp();
            break;
        case TMouseEvent::KeyDown:
            handler.FormKeyDown(e.Key);
            break;
        }
        // afterEvent_ receives the index of the event just played.
        if (afterEvent_) afterEvent_(i);
    }
    if (overlayOpen_) {
        problems_.push_back("the mouse script ended with the overlay still open");
        overlayOpen_ = false;
    } else if (i < script.size()) {
        problems_.push_back(std::to_string(script.size() - i) +
                            " mouse events left after the overlay closed");
    }
}

void THeadlessWindowHost::CloseOverlay() {
    // Only the first close of a showing is logged.
    if (overlayOpen_ && log_) log_->Add("overlay closed");
    overlayOpen_ = false;
}

std::vector<std::string> THeadlessWindowHost::Problems() const {
    std::vector<std::string> problems = problems_;
    // Each script still queued counts as one problem.
    for (size_t i = 0; i < scripts_.size(); ++i)
        problems.push_back("unused mouse script");
    return problems;
}

} // namespace plat::headless
