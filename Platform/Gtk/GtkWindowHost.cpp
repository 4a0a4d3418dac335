/*
 * Wraps a GTK top-level window and the overlay inside it, and passes GTK's signals on to the
 * callbacks given at construction. The handlers get the host itself as user data, which is also
 * the key for disconnecting them, so they must come off before the host goes. Until an orientation
 * is set, it is derived from width and height, and setting one may swap those two.
 */
#include "Platform/Gtk/GtkWindowHost.h"

#include <gtk/gtk.h>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/UI/InterfaceOrientation.h"

namespace Platform {
namespace {
GtkWindow* gtkWindow(void* window) {
    return GTK_WINDOW(window);
}
}  // namespace

struct GtkWindowHost::Signals {
    static GtkWindowHost& of(gpointer data) { return *static_cast<GtkWindowHost*>(data); }

    static void activeChanged(GObject* window, GParamSpec*, gpointer data) {
        auto& self = of(data);
        if (self.events_.focusChanged)
            self.events_.focusChanged(gtk_window_is_active(GTK_WINDOW(window)));
    }

    // TRUE stops GTK's default handler, which would destroy the window while window_ still points
    // to it. A window that is only hidden can come back through makeKeyAndVisible.
    static gboolean closeRequest(GtkWindow* window, gpointer data) {
        auto& self = of(data);
        if (self.events_.closeRequested)
            self.events_.closeRequested();
        else
            gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
        return TRUE;  // the application ends through its own path, then the window goes
    }

    static void stateChanged(GObject* surface, GParamSpec*, gpointer data) {
        auto& self = of(data);
        const bool minimized =
            (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
        // The surface notifies for a change of any state flag, so only a flip of the minimised bit
        // goes on: maximising a window with minimized_ false gives false again and ends here.
        if (minimized == self.minimized_) return;
        self.minimized_ = minimized;
        if (self.events_.minimizedChanged) self.events_.minimizedChanged(minimized);
    }

    // The surface exists only while the window is realized, so its handler is attached here and
    // not in the constructor.
    static void realized(GtkWidget* widget, gpointer data) {
        auto& self = of(data);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
        if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
        self.surface_ = surface;
        g_signal_connect(surface, "notify::state", G_CALLBACK(stateChanged), data);
    }

    static void unrealized(GtkWidget*, gpointer data) {
        auto& self = of(data);
        if (self.surface_) g_signal_handlers_disconnect_by_data(self.surface_, data);
        self.surface_ = nullptr;
    }
};

GtkWindowHost::GtkWindowHost(Events events, const GtkWindowHost* transientFor)
    : events_(std::move(events)), window_(gtk_window_new()), overlay_(gtk_overlay_new()) {
    gtk_window_set_default_size(gtkWindow(window_), 1024, 768);
    gtk_window_set_child(gtkWindow(window_), GTK_WIDGET(overlay_));
    if (transientFor)
        gtk_window_set_transient_for(gtkWindow(window_), gtkWindow(transientFor->window_));
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(Signals::activeChanged), this);
    g_signal_connect(window_, "close-request", G_CALLBACK(Signals::closeRequest), this);
    g_signal_connect(window_, "realize", G_CALLBACK(Signals::realized), this);
    g_signal_connect(window_, "unrealize", G_CALLBACK(Signals::unrealized), this);
}

GtkWindowHost::~GtkWindowHost() {
    // Destroying the window unrealizes it, but by then unrealized is disconnected, so the
    // surface's handler is taken off by hand.
    if (surface_) g_signal_handlers_disconnect_by_data(surface_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    // Taken out before the window is destroyed, because the widget belongs to the web view, which
    // others may still share.
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), nullptr);
    gtk_window_set_child(gtkWindow(window_), nullptr);
    gtk_window_destroy(gtkWindow(window_));
}

void GtkWindowHost::setContentWebView(const std::shared_ptr<WebView>& webView) {
    assertMainThread("GtkWindowHost::setContentWebView");
    auto* gtkWebView = dynamic_cast<GtkWebView*>(webView.get());
    gtk_overlay_set_child(GTK_OVERLAY(overlay_),
                          gtkWebView ? GTK_WIDGET(gtkWebView->widget()) : nullptr);
    // Replaced only after the overlay has let go of its child, so the former web view outlives its
    // place there. Null or another kind of WebView leaves the overlay empty.
    content_ = gtkWebView ? webView : nullptr;
}

void GtkWindowHost::setTitle(const std::string& title) {
    assertMainThread("GtkWindowHost::setTitle");
    gtk_window_set_title(gtkWindow(window_), title.c_str());
}

int GtkWindowHost::width() const {
    const int shown = gtk_widget_get_width(GTK_WIDGET(window_));
    // A window not yet laid out reports 0, so the default size answers: 1024 unless setDefaultSize
    // changed it.
    if (shown > 0) return shown;
    int width = 0, height = 0;
    gtk_window_get_default_size(gtkWindow(window_), &width, &height);
    return width;
}

int GtkWindowHost::height() const {
    const int shown = gtk_widget_get_height(GTK_WIDGET(window_));
    if (shown > 0) return shown;
    int width = 0, height = 0;
    gtk_window_get_default_size(gtkWindow(window_), &width, &height);
    return height;
}

void GtkWindowHost::setDefaultSize(int width, int height) {
    assertMainThread("GtkWindowHost::setDefaultSize");
    gtk_window_set_default_size(gtkWindow(window_), width, height);
}

long GtkWindowHost::interfaceOrientation() const {
    if (orientation_ != UIInterfaceOrientationUnknown) return orientation_;
    // A square window counts as portrait: 1024 by 768 is landscape, 800 by 800 is not.
    return width() > height() ? UIInterfaceOrientationLandscapeRight
                              : UIInterfaceOrientationPortrait;
}

void GtkWindowHost::setInterfaceOrientation(long orientation) {
    assertMainThread("GtkWindowHost::setInterfaceOrientation");
    // Read before orientation_ changes, or the turn would go unseen. With nothing set at 1024 by
    // 768, portrait swaps to 768 by 1024; going from one landscape to the other only stores the
    // value.
    const long current = interfaceOrientation();
    orientation_ = orientation;
    if (isPortraitOrientation(current) == isPortraitOrientation(orientation)) return;
    const int shownWidth = width(), shownHeight = height();
    gtk_window_set_default_size(gtkWindow(window_), shownHeight, shownWidth);
}

void GtkWindowHost::makeKeyAndVisible() {
    assertMainThread("GtkWindowHost::makeKeyAndVisible");
    gtk_window_present(gtkWindow(window_));
}

bool GtkWindowHost::isVisible() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_));
}

}  // namespace Platform
