/*
 * Drives a GTK widget tree from a test: it finds widgets by name below the root, emits the signals
 * user input would cause, reads texts back and renders widgets to PNG files. The calls that take a
 * name go through find(), and a missing widget gives false or no value. Signal handlers run before
 * the emitting call returns, but timers and redraws need the default main context, which only the
 * waiting calls iterate. A test therefore acts, waits, then checks or takes a screenshot.
 */
#include "Platform/Testing/ScreenDriver.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace Platform::Testing {
namespace {

// Depth first, a parent before its children, so with duplicate names the first in tree order wins.
// GTK reports the type name for a widget that was never named, so "GtkLabel" would match the first
// such label.
GtkWidget* findNamed(GtkWidget* widget, const std::string& name) {
    if (!widget) return nullptr;
    if (name == gtk_widget_get_name(widget)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = findNamed(child, name)) return found;
    return nullptr;
}

// Iterates without blocking and sleeps 5 ms when nothing was dispatched, which keeps the deadline
// checked without spinning. A slow callback can overrun `duration`, as the clock is read only
// between iterations.
void iterateFor(std::chrono::steady_clock::duration duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

void* ScreenDriver::find(const std::string& name) const {
    return findNamed(GTK_WIDGET(root_), name);
}

// Drawable means visible and mapped, so a widget inside a hidden parent does not count as shown.
bool ScreenDriver::isShown(const std::string& name) const {
    auto* widget = static_cast<GtkWidget*>(find(name));
    return widget && gtk_widget_is_drawable(widget);
}

bool ScreenDriver::click(const std::string& name) const {
    auto* widget = static_cast<GtkWidget*>(find(name));
    // Emitting a signal bypasses GTK's own input checks, so an insensitive button has to be
    // refused here. Sensitivity includes that of the ancestors.
    if (!widget || !GTK_IS_BUTTON(widget) || !gtk_widget_is_sensitive(widget)) return false;
    // "clicked" itself: activating a button clicks it only after its pressed look has shown.
    g_signal_emit_by_name(widget, "clicked");
    return true;
}

bool ScreenDriver::clickAt(const std::string& name, double x, double y) const {
    auto* widget = static_cast<GtkWidget*>(find(name));
    if (!widget || !gtk_widget_is_drawable(widget)) return false;
    // For widgets that listen through a click gesture instead of being buttons. The first click
    // gesture in the list is used.
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GtkGesture* click = nullptr;
    for (guint i = 0; !click && i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller)) click = GTK_GESTURE(controller);
        // The list hands out a new reference for each item. `click` stays valid after this because
        // the widget holds its own reference to the controller.
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    if (!click) return false;
    // A single press and release; x and y are relative to the widget itself.
    g_signal_emit_by_name(click, "pressed", 1, x, y);
    g_signal_emit_by_name(click, "released", 1, x, y);
    return true;
}

// Here x and y are relative to the root. The pick often lands on a label or icon inside a button,
// so the loop climbs to the nearest enclosing button and ends with null when there is none.
bool ScreenDriver::clickAt(double x, double y) const {
    // What a pointer at that spot would hit: the topmost widget that takes input there.
    GtkWidget* hit = gtk_widget_pick(static_cast<GtkWidget*>(root_), x, y, GTK_PICK_DEFAULT);
    while (hit && !GTK_IS_BUTTON(hit)) hit = gtk_widget_get_parent(hit);
    if (!hit || !gtk_widget_is_sensitive(hit)) return false;
    g_signal_emit_by_name(hit, "clicked");
    return true;
}

bool ScreenDriver::type(const std::string& name, const std::string& text) const {
    auto* widget = static_cast<GtkWidget*>(find(name));
    if (!widget || !GTK_IS_EDITABLE(widget)) return false;
    // Replaces the whole text rather than adding to it.
    gtk_editable_set_text(GTK_EDITABLE(widget), text.c_str());
    return true;
}

std::optional<std::string> ScreenDriver::textOf(const std::string& name) const {
    auto* widget = static_cast<GtkWidget*>(find(name));
    if (!widget) return std::nullopt;
    if (GTK_IS_LABEL(widget)) return std::string(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_EDITABLE(widget)) return std::string(gtk_editable_get_text(GTK_EDITABLE(widget)));
    if (GTK_IS_BUTTON(widget)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(widget));
        // A button built around a child widget instead of a label has a null label, which must not
        // reach std::string.
        return label ? std::optional<std::string>(label) : std::nullopt;
    }
    return std::nullopt;
}

// The settle time is spent in full even when nothing happens; draining pending sources comes on
// top of it.
void ScreenDriver::waitForIdle(double settleSeconds) const {
    iterateFor(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(settleSeconds)));
    // What is pending runs too, but for a second at most: a source that is always ready (a live
    // camera preview that a slow build redraws more slowly than it delivers) must not hold the
    // test for ever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
}

bool ScreenDriver::waitUntil(const std::function<bool()>& condition, double seconds) const {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    // The condition is tested before the deadline, so it is checked at least once even with
    // `seconds` 0, and a change during the last 10 ms slice still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        iterateFor(std::chrono::milliseconds(10));
    }
    return true;
}

std::optional<std::string> ScreenDriver::saveScreenshot(const std::string& folder,
                                                        const std::string& fileName,
                                                        void* widget) const {
    GtkWidget* target = GTK_WIDGET(widget ? widget : root_);
    const int width = gtk_widget_get_width(target), height = gtk_widget_get_height(target);
    GtkNative* native = target ? gtk_widget_get_native(target) : nullptr;
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    // A widget without an allocated size, or whose window has no renderer yet, cannot be drawn.
    if (width <= 0 || height <= 0 || !renderer) {
        std::fprintf(stderr, "ScreenDriver: nothing to draw %s (%dx%d, renderer %p)\n",
                     fileName.c_str(), width, height, static_cast<void*>(renderer));
        return std::nullopt;
    }

    // The widget's paintable shows what the widget last drew; a change not drawn yet (a timer's
    // new text) leaves it empty until the next frame, so it is asked again for up to a second.
    GdkPaintable* paintable = gtk_widget_paintable_new(target);
    GskRenderNode* node = nullptr;
    waitUntil(
        [&] {
            GtkSnapshot* snapshot = gtk_snapshot_new();
            gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
            // Consumes the snapshot, so each try needs a new one. Null means nothing was drawn and
            // leads to another try; the first node ends the wait, so no earlier node is left to
            // release.
            node = gtk_snapshot_free_to_node(snapshot);
            return node != nullptr;
        },
        1.0);
    g_object_unref(paintable);
    if (!node) {
        std::fprintf(stderr, "ScreenDriver: %s drew no render node\n", fileName.c_str());
        return std::nullopt;
    }
    // Fixes the picture to the widget's area: without a viewport the renderer would use the node's
    // own bounds, which can be smaller or larger than the widget.
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    if (!texture) {
        std::fprintf(stderr, "ScreenDriver: %s could not be rendered\n", fileName.c_str());
        return std::nullopt;
    }

    std::error_code error;
    // The error code keeps this from throwing; a folder that could not be made shows up as a
    // failed save below.
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + "/" + fileName;
    const bool saved = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    if (!saved) {
        std::fprintf(stderr, "ScreenDriver: %s could not be saved as %s\n", fileName.c_str(),
                     path.c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace Platform::Testing
