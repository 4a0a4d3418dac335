#pragma once
// The screen-orientation plugin: answers the device's orientation and makes the interface ask
// its rotation questions again after the page changed its lock (the page holds the lock in its
// own window.shouldRotateToOrientation), by presenting a ForcedViewController for the requested
// value and dismissing it at once. The interface turns only when a screen comes or goes, so
// the forced screen turns it to an orientation it allows, and its dismissal lets the main
// screen's answers decide.
//
// One forced screen is up at a time, in the order the page asked (the answers come from the
// background queue in any order): a request whose turn has not come, or that arrives while a
// screen is up, waits, so every request gets its own presentation and dismissal.
//
// Threads: the action starts on the main thread; its answer is given on the global queue; the
// forced screen is made, presented and dismissed on the main queue.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "QuorvelLib/Classes/QRLPlugin.h"

class VarnScreenOrientation : public QRLPlugin {
  public:
    std::string className() const override { return "VarnScreenOrientation"; }
    const ActionTable& actionTable() const override;

    /// 1: the requested orientation ("unlocked" or an orientation value; a missing or non-text
    /// one counts as "", all orientations). Answers OK {"device": …}, callback not kept.
    void screenOrientation(const QRLInvokedUrlCommand& command);

    /// The text of a device orientation: "portrait-primary", "portrait-secondary",
    /// "landscape-secondary", "landscape-primary", or "portait" for any other.
    static std::string deviceOrientationText(long deviceOrientation);

  private:
    /// The background part of request `ticket` is done: forces it once those before it were.
    void arrived(std::uint64_t ticket, const std::string& requested);
    /// Presents a forced screen for `requested`, or keeps the value until the one up has gone.
    /// Main queue.
    void force(const std::string& requested);
    void forcedScreenGone();

    bool forcing_ = false;
    std::deque<std::string> waiting_;             // in order, behind the screen that is up
    std::uint64_t nextTicket_ = 0;                // given to each request, on the main thread
    std::uint64_t nextArrival_ = 0;               // the ticket whose turn it is
    std::map<std::uint64_t, std::string> early_;  // arrived before their turn
};
