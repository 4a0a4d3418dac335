/*
 * Keeps one record for each popover on screen, found by its controller's address, and turns the
 * controller's requests into GtkPopover calls. Showing lays out the content, draws it with
 * GtkPresenter::drawViewTree and installs a change handler that queues redraws on the main queue.
 * A close reported by GTK also goes through that queue to userClosed, which tells the controller
 * and expects hidePopover in return. The display must be owned by a shared_ptr, because its
 * callbacks hold weak pointers to it.
 */
#include "Platform/Gtk/GtkPopoverDisplay.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace Platform {
namespace {

GtkPositionType gtkPosition(PopoverPosition position) {
    switch (position) {
        case PopoverPosition::above:
            return GTK_POS_TOP;
        case PopoverPosition::right:
            return GTK_POS_RIGHT;
        case PopoverPosition::left:
            return GTK_POS_LEFT;
        default:
            return GTK_POS_BOTTOM;
    }
}

/// Takes a closed popover off its parent once GTK has finished with its surface: unparenting
/// it while the close is still being handled leaves GTK pointing at a surface that is gone.
void unparentLater(GtkWidget* widget) {
    // This reference keeps the widget valid until the timer runs, even if its parent goes first;
    // the parent check below covers that case.
    g_object_ref(widget);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, 50,
        [](gpointer data) -> gboolean {
            auto* popover = GTK_WIDGET(data);
            if (gtk_widget_get_parent(popover)) gtk_widget_unparent(popover);
            g_object_unref(popover);
            return G_SOURCE_REMOVE;
        },
        widget, nullptr);
}

// What the "closed" handler carries. The display is weak so that a widget does not keep it alive,
// and the key is only compared, never dereferenced, since its controller may be gone.
struct ClosedData {
    std::weak_ptr<GtkPopoverDisplay> display;
    const PopoverController* key;
};

}  // namespace

GtkPopoverDisplay::~GtkPopoverDisplay() {
    for (auto& shown : shown_) {
        // A record does not own its controller, so it may already be gone. isViewLoaded is asked
        // first so that view() is not called on content that has no view yet.
        if (auto popover = shown.popover.lock()) {
            if (auto content = popover->contentViewController(); content && content->isViewLoaded())
                content->view()->setChangeHandler(nullptr);
        }
        shown.hiding = true;
        gtk_widget_unparent(GTK_WIDGET(shown.widget));
    }
}

// The result points into shown_, so it is valid only until a record is added or erased.
GtkPopoverDisplay::Shown* GtkPopoverDisplay::find(const PopoverController& popover) {
    const auto it = std::find_if(shown_.begin(), shown_.end(),
                                 [&](const Shown& shown) { return shown.key == &popover; });
    return it == shown_.end() ? nullptr : &*it;
}

void* GtkPopoverDisplay::widgetOfPopover(const PopoverController& popover) const {
    for (const auto& shown : shown_)
        if (shown.key == &popover) return shown.widget;
    return nullptr;
}

void GtkPopoverDisplay::place(Shown& shown, const PopoverController& popover) {
    const Rect rect = popover.anchorRect();
    // Rounds to whole pixels and keeps both sides at least 1, so that an empty anchor still leaves
    // something to point at: a width of 0.3 rounds to 0 and becomes 1.
    const GdkRectangle area{static_cast<int>(std::lround(rect.x)),
                            static_cast<int>(std::lround(rect.y)),
                            std::max(1, static_cast<int>(std::lround(rect.width))),
                            std::max(1, static_cast<int>(std::lround(rect.height)))};
    auto* widget = GTK_POPOVER(shown.widget);
    gtk_popover_set_pointing_to(widget, &area);
    gtk_popover_set_position(
        widget, gtkPosition(popoverPositionForArrowDirections(popover.permittedArrowDirections())));
}

bool GtkPopoverDisplay::showPopover(const std::shared_ptr<PopoverController>& popover) {
    // A popover already listed keeps its widget, handlers and content; only its rectangle and side
    // are set again.
    if (Shown* shown = find(*popover)) {
        place(*shown, *popover);  // a move
        return true;
    }
    GtkWidget* anchor = nullptr;
    if (auto* webView = dynamic_cast<GtkWebView*>(popover->anchorView().get()))
        anchor = static_cast<GtkWidget*>(webView->widget());
    if (!anchor && fallbackAnchor_) anchor = static_cast<GtkWidget*>(fallbackAnchor_());
    const auto content = popover->contentViewController();
    // Nothing has been created or recorded yet, so a refusal here leaves nothing to undo.
    if (!anchor || !content) return false;

    auto view = content->view();
    // The frame comes before the layout call, and both before drawing, because drawing copies the
    // frames into widget sizes and positions.
    view->setFrame({0, 0, kContentWidth, kContentHeight});
    content->viewWillLayoutSubviews();
    GtkWidget* widget = gtk_popover_new();
    gtk_widget_set_name(widget, "popover");
    gtk_popover_set_autohide(GTK_POPOVER(widget), TRUE);
    gtk_popover_set_child(GTK_POPOVER(widget),
                          static_cast<GtkWidget*>(GtkPresenter::drawViewTree(view)));
    gtk_widget_set_parent(widget, anchor);
    shown_.push_back({popover, popover.get(), widget});
    place(shown_.back(), *popover);

    const PopoverController* key = popover.get();
    // The closure owns the ClosedData: its notify function deletes it when the handler goes away,
    // at the latest with the widget.
    g_signal_connect_data(
        widget, "closed", G_CALLBACK(+[](GtkPopover*, gpointer data) {
            auto* closed = static_cast<ClosedData*>(data);
            // Handled on the next turn: the popover is unparented there, not inside its signal.
            dispatchMain([display = closed->display, key = closed->key] {
                if (auto self = display.lock()) self->userClosed(key);
            });
        }),
        new ClosedData{weak_from_this(), key},
        [](gpointer data, GClosure*) { delete static_cast<ClosedData*>(data); }, GConnectFlags(0));
    std::weak_ptr<GtkPopoverDisplay> weak = weak_from_this();
    view->setChangeHandler([weak, key] {
        auto self = weak.lock();
        if (!self) return;
        for (auto& shown : self->shown_) {
            if (shown.key != key || shown.redrawQueued) continue;
            // Gathers changes: of three made before the next turn, the first sets the flag and
            // queues a redraw, and the other two find it set and are skipped.
            shown.redrawQueued = true;
            dispatchMain([weak, key] {
                if (auto display = weak.lock()) display->redraw(key);
            });
        }
    });
    gtk_popover_popup(GTK_POPOVER(widget));
    return true;
}

void GtkPopoverDisplay::redraw(const PopoverController* key) {
    for (auto& shown : shown_) {
        if (shown.key != key) continue;
        // Cleared before drawing, so that a change made while the tree is being built queues
        // another redraw instead of being lost.
        shown.redrawQueued = false;
        auto popover = shown.popover.lock();
        if (!popover || shown.hiding) return;
        gtk_popover_set_child(GTK_POPOVER(shown.widget),
                              static_cast<GtkWidget*>(GtkPresenter::drawViewTree(
                                  popover->contentViewController()->view())));
        return;
    }
}

void GtkPopoverDisplay::userClosed(const PopoverController* key) {
    for (auto& shown : shown_) {
        // After a hide asked for by the program the record is already erased, so the queued call
        // finds nothing here and no dismissal is reported.
        if (shown.key != key || shown.hiding) continue;
        if (auto popover = shown.popover.lock()) {
            // This may erase the record that `shown` refers to, so the loop must return without
            // touching it again.
            popover->userDidDismiss();  // comes back as hidePopover
            return;
        }
        // The controller is gone: only its widget is left to take away.
        GtkWidget* widget = GTK_WIDGET(shown.widget);
        // The widget is copied out first because erasing invalidates `shown`. The pointer
        // difference gives the record's index, for example 2 for the third one.
        shown_.erase(shown_.begin() + (&shown - shown_.data()));
        unparentLater(widget);
        return;
    }
}

void GtkPopoverDisplay::hidePopover(const PopoverController& popover) {
    const auto it = std::find_if(shown_.begin(), shown_.end(),
                                 [&](const Shown& shown) { return shown.key == &popover; });
    if (it == shown_.end()) return;
    it->hiding = true;
    if (const auto content = popover.contentViewController(); content && content->isViewLoaded())
        content->view()->setChangeHandler(nullptr);
    GtkWidget* widget = GTK_WIDGET(it->widget);
    // Erased before the popdown below, which makes GTK emit "closed": the userClosed call that
    // follows then has no record to act on.
    shown_.erase(it);
    gtk_popover_popdown(GTK_POPOVER(widget));
    unparentLater(widget);
}

}  // namespace Platform
