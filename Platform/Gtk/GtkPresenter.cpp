/*
 * Keeps two lists, screens and alerts, whose entries each own their object and name its layer in
 * the window's overlay. A change in a shown view goes through scheduleRedraw to redraw, which
 * updates that screen's widget tree on a later turn. A new size of the content area takes a
 * similar detour from containerResized to a fresh layout. The window is held weakly, so each path
 * asks for the overlay again and copes with its absence. Callbacks hold the presenter weakly too,
 * and so may run after it has gone.
 */
#include "Platform/Gtk/GtkPresenter.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Gtk/GtkViewTree.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace Platform {
namespace {

/// Runs `task` on a later turn of the main loop.
void later(std::function<void()> task) {
    if (MainQueue::isInstalled()) {
        MainQueue::shared().async(std::move(task));
        return;
    }
    // Without a main queue the task runs from a GLib idle source. It is moved to the heap because
    // the source outlives this call, and the destroy notify frees it whether or not it ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

/// The look of alerts on `display`, given once: the layer dims what lies beneath, so the card
/// stands out from the screen it covers.
void styleAlerts(GdkDisplay* display) {
    static GdkDisplay* styled = nullptr;
    // Providers add up on a display, so a second alert on the same display must not add the sheet
    // again.
    if (!display || display == styled) return;
    styled = display;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    "#alertLayer { background-color: rgba(0, 0, 0, 0.3); }"
                                    "#alert { border-radius: 12px;"
                                    "  box-shadow: 0 2px 12px rgba(0, 0, 0, 0.35); }",
                                    -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider, so the style stays in force after this
    // one is dropped.
    g_object_unref(provider);
}

// Builds the widgets of one alert and returns the layer without a parent; showAlert puts it in the
// overlay, which then owns it. The names given here are the ones the style sheet in styleAlerts
// selects by.
GtkWidget* alertLayer(const std::shared_ptr<AlertView>& alert) {
    // A layer over everything that takes every click, with the alert's card in its middle.
    GtkWidget* layer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(layer, "alertLayer");
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_name(card, "alert");
    gtk_widget_add_css_class(card, "background");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    // A vertical box gives a child only its natural height, at the top, unless the child expands.
    // With the expansion the card is allotted the full height, and its centre alignment then has
    // room to work in.
    gtk_widget_set_vexpand(card, TRUE);
    gtk_widget_set_size_request(card, 270, -1);

    GtkWidget* title = gtk_label_new(nullptr);
    // The title is set as markup to make it bold, so characters such as & and < must be escaped or
    // the label would refuse the text. The message below is plain text and needs none of this.
    char* markup = g_markup_printf_escaped("<b>%s</b>", alert->title().c_str());
    gtk_label_set_markup(GTK_LABEL(title), markup);
    g_free(markup);
    gtk_widget_set_name(title, "alertTitle");
    gtk_label_set_wrap(GTK_LABEL(title), TRUE);
    gtk_box_append(GTK_BOX(card), title);
    GtkWidget* message = gtk_label_new(alert->message().c_str());
    gtk_widget_set_name(message, "alertMessage");
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_box_append(GTK_BOX(card), message);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
    const auto& titles = alert->buttonTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        GtkWidget* button = gtk_button_new_with_label(titles[i].c_str());
        const std::string name = "alertButton" + std::to_string(i);
        gtk_widget_set_name(button, name.c_str());
        struct Tap {
            std::weak_ptr<AlertView> alert;
            long index;
        };
        // Each button owns a Tap with its position in the titles, so the second button reports
        // index 1. The alert is held weakly, so that widgets don't keep it alive, and the
        // closure's notify deletes the Tap when the handler is disconnected.
        g_signal_connect_data(
            button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                const auto& tap = *static_cast<Tap*>(data);
                // The locked pointer keeps the alert alive until the call returns, even if the
                // presenter drops its own reference during the dismissal.
                if (auto shown = tap.alert.lock()) shown->dismissWithClickedButtonIndex(tap.index);
            }),
            new Tap{alert, static_cast<long>(i)},
            [](gpointer data, GClosure*) { delete static_cast<Tap*>(data); }, GConnectFlags(0));
        gtk_box_append(GTK_BOX(buttons), button);
    }
    gtk_box_append(GTK_BOX(card), buttons);
    // Room inside the card around its texts and buttons.
    for (GtkWidget* part : {title, message, buttons}) {
        gtk_widget_set_margin_start(part, 16);
        gtk_widget_set_margin_end(part, 16);
    }
    gtk_widget_set_margin_top(title, 16);
    gtk_widget_set_margin_bottom(buttons, 16);
    gtk_box_append(GTK_BOX(layer), card);
    return layer;
}

}  // namespace

// Two steps are needed because weak_from_this() yields nothing until a shared_ptr owns the object,
// so the root controller and the size watcher can't be set up in the constructor.
std::shared_ptr<GtkPresenter> GtkPresenter::make(std::weak_ptr<GtkWindowHost> window) {
    std::shared_ptr<GtkPresenter> presenter(new GtkPresenter(std::move(window)));
    presenter->root_ = std::make_shared<ViewController>();
    presenter->root_->attachToPresenter(presenter);
    presenter->watchContainerSize();
    return presenter;
}

GtkPresenter::~GtkPresenter() {
    // Shown screens go with the presenter; the window may already be gone.
    void* layerParent = overlay();
    // The layers are children of the overlay, not of this object, and would stay on view in a
    // window that outlives the presenter. A null overlay means the window has gone, and the stored
    // pointers are then not touched.
    if (layerParent && sizeWatcher_)
        gtk_overlay_remove_overlay(GTK_OVERLAY(layerParent), GTK_WIDGET(sizeWatcher_));
    for (const auto& shown : screens_)
        if (layerParent)
            gtk_overlay_remove_overlay(GTK_OVERLAY(layerParent), GTK_WIDGET(shown.layer));
    for (const auto& shown : alerts_)
        if (layerParent)
            gtk_overlay_remove_overlay(GTK_OVERLAY(layerParent), GTK_WIDGET(shown.layer));
}

void* GtkPresenter::overlay() const {
    const auto window = window_.lock();
    return window ? window->overlay() : nullptr;
}

void* GtkPresenter::drawViewTree(const std::shared_ptr<View>& view) {
    return GtkViewTree::draw(view);
}

void GtkPresenter::watchContainerSize() {
    auto* parent = static_cast<GtkWidget*>(overlay());
    // Called from make() and again from showScreen(): if there was no overlay the first time, the
    // watcher is added later, and sizeWatcher_ keeps it from being added twice.
    if (sizeWatcher_ || !parent) return;
    // GTK 4 tells a widget's new size only to the widget itself: an empty drawing area that
    // covers the whole content hears each one. It draws nothing and takes no input.
    GtkWidget* watcher = gtk_drawing_area_new();
    gtk_widget_set_name(watcher, "containerSizeWatcher");
    gtk_widget_set_can_target(watcher, FALSE);
    gtk_widget_set_can_focus(watcher, FALSE);
    gtk_accessible_update_state(GTK_ACCESSIBLE(watcher), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    // The handler's data is a weak pointer on the heap, deleted with the connection, so a resize
    // heard after the presenter has gone does nothing.
    g_signal_connect_data(
        watcher, "resize", G_CALLBACK(+[](GtkDrawingArea*, int, int, gpointer data) {
            if (auto self = static_cast<std::weak_ptr<GtkPresenter>*>(data)->lock())
                self->containerResized();
        }),
        new std::weak_ptr<GtkPresenter>(weak_from_this()),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkPresenter>*>(data); },
        GConnectFlags(0));
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), watcher);
    sizeWatcher_ = watcher;
}

void GtkPresenter::containerResized() {
    // Dragging a window edge can report many sizes before the queued turn comes. They share one
    // task, which reads the size that holds when it runs.
    if (resizeQueued_) return;
    resizeQueued_ = true;
    // The toolkit is inside its own layout pass now; the screens' new frames change the size
    // requests of their widgets, which waits for a later turn.
    later([weakSelf = weak_from_this()] {
        const auto self = weakSelf.lock();
        if (!self) return;
        // Cleared before the layout, so a resize that arrives while the screens are being laid out
        // queues another turn instead of being lost.
        self->resizeQueued_ = false;
        const Rect container = self->containerBounds();
        // A size that ends where it began costs nothing: 800 to 900 and back to 800 before this
        // turn compares equal to the last layout.
        if (container == self->laidOutContainer_) return;
        self->laidOutContainer_ = container;
        // The main screen's geometry is set first, so that code run by containerDidResize() reads
        // the new size from it.
        self->updateScreenGeometry();
        self->containerDidResize();
    });
}

void* GtkPresenter::contentWidget() const {
    return overlay();
}

Rect GtkPresenter::containerBounds() const {
    const auto window = window_.lock();
    if (!window) return {};
    GtkWidget* content = GTK_WIDGET(window->overlay());
    int width = gtk_widget_get_width(content), height = gtk_widget_get_height(content);
    // A widget measures 0 by 0 until GTK has allocated it, so a screen shown that early is laid
    // out for the window's own size. One missing dimension replaces both, which keeps the pair
    // from one source.
    if (width <= 0 || height <= 0) {
        width = window->width();
        height = window->height();
    }
    return {0, 0, static_cast<double>(width), static_cast<double>(height)};
}

Window* GtkPresenter::presentationWindow() const {
    // Whoever made the window owns it for as long as it presents here; the pointer is only
    // handed to a question answered at once.
    return window_.lock().get();
}

long GtkPresenter::interfaceOrientation() const {
    if (const auto window = window_.lock()) return window->interfaceOrientation();
    return Presenter::interfaceOrientation();
}

void GtkPresenter::setInterfaceOrientation(long orientation) {
    assertMainThread("GtkPresenter::setInterfaceOrientation");
    if (const auto window = window_.lock())
        window->setInterfaceOrientation(orientation);
    else
        Presenter::setInterfaceOrientation(orientation);
}

// Gives the main screen two rectangles: the monitor's as its bounds and the content area as its
// frame. A 1000 by 700 content area on a 1920 by 1080 monitor gives those two sizes. Before the
// window has a surface no monitor can be found, and the bounds equal the frame.
void GtkPresenter::updateScreenGeometry() const {
    const Rect frame = containerBounds();
    Rect bounds = frame;
    if (const auto window = window_.lock()) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window->widget()));
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window->widget()));
        if (GdkMonitor* monitor =
                surface ? gdk_display_get_monitor_at_surface(display, surface) : nullptr) {
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            bounds = {static_cast<double>(area.x), static_cast<double>(area.y),
                      static_cast<double>(area.width), static_cast<double>(area.height)};
        }
    }
    Screen::mainScreen().setGeometry(bounds, frame);
}

bool GtkPresenter::showScreen(const std::shared_ptr<ViewController>& screen, bool coversPresenter) {
    assertMainThread("GtkPresenter::showScreen");
    GtkWidget* parent = static_cast<GtkWidget*>(overlay());
    // Refused before anything has changed, so a false result leaves no layer or entry behind.
    if (!parent || !screen) return false;
    watchContainerSize();
    // Done before the first use of screen->view() below, so a view built at that moment finds the
    // current geometry.
    updateScreenGeometry();
    GtkWidget* layer = gtk_fixed_new();
    gtk_widget_set_name(layer, "presentedScreen");
    // A covering screen hides the web view behind the window's own background.
    if (coversPresenter) gtk_widget_add_css_class(layer, "background");
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), layer);
    screens_.push_back({screen, layer, std::make_shared<GtkViewTree>(), coversPresenter, false});
    const std::weak_ptr<GtkPresenter> weakSelf = weak_from_this();
    const ViewController* key = screen.get();
    // The handler keeps only the screen's address, since a shared pointer stored in the screen's
    // own view would keep the screen alive for ever. hideScreen() removes the handler before it
    // lets the screen go, and scheduleRedraw() only compares the address.
    screen->view()->setChangeHandler([weakSelf, key] {
        if (auto self = weakSelf.lock()) self->scheduleRedraw(*key);
    });
    redraw(screens_.back());
    // Later children of an overlay are drawn on top, so the new layer now covers any alert already
    // showing.
    raiseAlerts();
    return true;
}

void GtkPresenter::hideScreen(const ViewController& screen) {
    assertMainThread("GtkPresenter::hideScreen");
    const auto found = std::find_if(screens_.begin(), screens_.end(), [&](const Shown& shown) {
        return shown.screen.get() == &screen;
    });
    if (found == screens_.end()) return;
    if (auto* parent = static_cast<GtkWidget*>(overlay()))
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), GTK_WIDGET(found->layer));
    const auto screenKeptAlive = found->screen;  // its view's handler goes before the screen
    // Only a view that exists can have a handler; the check avoids asking a screen for its view
    // just to clear it.
    if (screenKeptAlive->isViewLoaded()) screenKeptAlive->view()->setChangeHandler(nullptr);
    screens_.erase(found);
}

void GtkPresenter::scheduleRedraw(const ViewController& screen) {
    const auto found = std::find_if(screens_.begin(), screens_.end(), [&](const Shown& shown) {
        return shown.screen.get() == &screen;
    });
    // Several changes in one turn end in a single redraw, as the flag stays set until redraw()
    // clears it.
    if (found == screens_.end() || found->redrawQueued) return;
    if (!MainQueue::isInstalled()) {
        redraw(*found);
        return;
    }
    found->redrawQueued = true;
    // Never while a widget of the old tree is still running its own signal.
    const std::weak_ptr<GtkPresenter> weakSelf = weak_from_this();
    // The task carries the screen rather than an entry's address, because showing or hiding other
    // screens before it runs can move the entries of screens_.
    const std::weak_ptr<ViewController> weakScreen = found->screen;
    MainQueue::shared().async([weakSelf, weakScreen] {
        const auto self = weakSelf.lock();
        const auto screenToDraw = weakScreen.lock();
        if (!self || !screenToDraw) return;
        // The entry is looked up afresh. A screen hidden in the meantime matches nothing and is
        // not drawn, even if someone else still owns it.
        for (auto& shown : self->screens_)
            if (shown.screen == screenToDraw) self->redraw(shown);
    });
}

void GtkPresenter::redraw(Shown& shown) {
    // Cleared even when drawing is postponed; otherwise the change told on resuming would find the
    // flag set and queue nothing.
    shown.redrawQueued = false;
    // Drawn once the screen resumes drawing (its view then tells of the change).
    if (shown.screen->drawingPostponed()) return;
    GtkWidget* layer = GTK_WIDGET(shown.layer);
    const auto view = shown.screen->view();
    auto* content = static_cast<GtkWidget*>(shown.tree->update(view));
    const double x = view->frame().x, y = view->frame().y;
    // gtk_fixed_put accepts only a widget without a parent. The first draw therefore puts the root
    // widget in, and later draws that get the same widget back only move it to the view's current
    // origin.
    if (gtk_widget_get_parent(content) != layer)
        gtk_fixed_put(GTK_FIXED(layer), content, x, y);
    else
        gtk_fixed_move(GTK_FIXED(layer), content, x, y);
}

bool GtkPresenter::showAlert(const std::shared_ptr<AlertView>& alert) {
    assertMainThread("GtkPresenter::showAlert");
    GtkWidget* parent = static_cast<GtkWidget*>(overlay());
    if (!parent || !alert) return false;
    styleAlerts(gtk_widget_get_display(parent));
    GtkWidget* layer = alertLayer(alert);
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), layer);
    // The entry owns the alert while it shows; the buttons hold it only weakly.
    alerts_.push_back({alert, layer});
    return true;
}

void GtkPresenter::hideAlert(const AlertView& alert) {
    assertMainThread("GtkPresenter::hideAlert");
    const auto found = std::find_if(alerts_.begin(), alerts_.end(), [&](const ShownAlert& shown) {
        return shown.alert.get() == &alert;
    });
    if (found == alerts_.end()) return;
    if (auto* parent = static_cast<GtkWidget*>(overlay()))
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), GTK_WIDGET(found->layer));
    // May release the last reference to the alert, so `alert` must not be used after this. The
    // entry goes even when the window, and with it the overlay, no longer exists.
    alerts_.erase(found);
}

void GtkPresenter::raiseAlerts() {
    auto* parent = static_cast<GtkWidget*>(overlay());
    if (!parent) return;
    // Taking each layer out and adding it at the end keeps the alerts' own order. With alerts A
    // and B and a new screen S, the children go from A B S to B S A and then S A B.
    for (const auto& shown : alerts_) {
        GtkWidget* layer = GTK_WIDGET(shown.layer);
        // The overlay may hold the only reference, and removal would then destroy the layer before
        // it could be added again.
        g_object_ref(layer);
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), layer);
        gtk_overlay_add_overlay(GTK_OVERLAY(parent), layer);
        g_object_unref(layer);
    }
}

// Returns the screen's whole layer in the overlay, not the root widget of its view tree, which
// sits inside that layer.
void* GtkPresenter::widgetOfScreen(const ViewController& screen) const {
    for (const auto& shown : screens_)
        if (shown.screen.get() == &screen) return shown.layer;
    return nullptr;
}

}  // namespace Platform
