/*
 * Turns view trees and alerts into GTK widgets, stacked as layers on the window's overlay.
 * showScreen adds a layer and redraw fills it; a later change reaches scheduleRedraw through the
 * view's change handler, and the whole tree is built anew rather than patched. Input travels the
 * other way, from GTK signals to views and alerts held by weak pointers. The presenter owns the
 * screens and alerts it shows, while the overlay owns their layers, so each raw layer pointer must
 * leave the lists when its widget is removed.
 */
#include "Platform/Gtk/GtkPresenter.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/UI/Accessibility.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace Platform {
namespace {

// Rounds to the nearest whole pixel and never goes below zero: 10.6 gives 11 and -3 gives 0. GTK
// reads a size request of -1 as "no request", so negative sizes must not get through.
int pixels(double points) {
    return std::max(0, static_cast<int>(std::lround(points)));
}

// Returns a new reference that the caller must release. g_bytes_new copies the pixels, so the
// texture does not depend on the image staying alive.
GdkTexture* textureOf(const Image& image) {
    const ImageBitmap& bitmap = image.bitmap();
    // Four bytes a pixel with no padding between rows: a bitmap 10 pixels wide has a stride of 40.
    const gsize stride = static_cast<gsize>(bitmap.width()) * 4;
    GBytes* bytes = g_bytes_new(bitmap.data(), stride * static_cast<gsize>(bitmap.height()));
    // The bitmap's 0xAARRGGBB words, premultiplied, are the memory format GDK calls default.
    GdkTexture* texture =
        gdk_memory_texture_new(bitmap.width(), bitmap.height(), GDK_MEMORY_DEFAULT, bytes, stride);
    g_bytes_unref(bytes);
    return texture;
}

/// What a view paints beneath its content: its colour, then its repeated background picture.
struct Background {
    // Held by value, because GTK may ask for a repaint after the view that gave these is gone.
    std::optional<Color> color;
    std::optional<Image> pattern;
};

void drawBackground(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    const auto& background = *static_cast<const Background*>(data);
    // The colour goes down first so that it shows through the transparent parts of the picture.
    if (background.color) {
        const Color& c = *background.color;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_paint(cr);
    }
    if (!background.pattern) return;
    const ImageBitmap& bitmap = background.pattern->bitmap();
    // Cairo borrows these pixels instead of copying them, so the bitmap must outlive the surface;
    // the Background owned by the drawing area holds it. The surface is only read from, which is
    // what makes the const_cast acceptable.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.data())),
        CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height(), bitmap.width() * 4);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // Tiles the picture from the top left corner: one 20 pixels wide in an area of 50 is drawn at
    // 0, 20 and 40, and the last copy is cut off.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    // The context holds its own reference to its source, so both local references can be dropped
    // here.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

void sized(GtkWidget* widget, Rect frame) {
    gtk_widget_set_size_request(widget, pixels(frame.width), pixels(frame.height));
}

void tapped(GtkButton*, gpointer data) {
    // Weak: a redraw may have replaced the tree meanwhile.
    if (auto view = static_cast<std::weak_ptr<View>*>(data)->lock()) view->tap();
}

void edited(GtkEditable* editable, gpointer data) {
    if (auto view = static_cast<std::weak_ptr<View>*>(data)->lock())
        view->userChangedText(gtk_editable_get_text(editable));
}

// Closure notify for the handlers that carry a view: each weak pointer made with new at connect
// time is deleted here when its handler goes away with the widget or controller.
void freeWeakView(gpointer data, GClosure*) {
    delete static_cast<std::weak_ptr<View>*>(data);
}

float xAlign(View::TextAlignment alignment) {
    switch (alignment) {
        case View::TextAlignment::center:
            return 0.5f;
        case View::TextAlignment::right:
            return 1.0f;
        default:
            return 0.0f;
    }
}

/// The control a view's kind asks for, or null for a plain view.
GtkWidget* controlFor(const std::shared_ptr<View>& view) {
    switch (view->kind()) {
        case View::Kind::plain:
            return nullptr;
        case View::Kind::label: {
            // A label whose text keeps changing (a running time) is a timer to assistive
            // technology; a role is fixed when the widget is made.
            const bool timer =
                (view->accessibilityTraits() & UIAccessibilityTraitUpdatesFrequently) != 0;
            GtkWidget* label = timer ? GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role",
                                                               GTK_ACCESSIBLE_ROLE_TIMER, "label",
                                                               view->text().c_str(), nullptr))
                                     : gtk_label_new(view->text().c_str());
            gtk_label_set_xalign(GTK_LABEL(label), xAlign(view->textAlignment()));
            if (const auto& colour = view->textColor()) {
                PangoAttrList* attributes = pango_attr_list_new();
                // Pango takes 16-bit channels, so the 0 to 1 range is scaled and cut to a whole
                // number: 0.5 gives 32767 and 1 gives 65535. The attribute has no alpha, so the
                // colour's own is not used.
                auto channel = [](double v) { return static_cast<guint16>(v * 65535); };
                pango_attr_list_insert(attributes, pango_attr_foreground_new(
                                                       channel(colour->red), channel(colour->green),
                                                       channel(colour->blue)));
                gtk_label_set_attributes(GTK_LABEL(label), attributes);
                pango_attr_list_unref(attributes);
            }
            // A size request is only a minimum, so a long text would widen the label past its
            // frame; with an ellipsis it can shrink to the requested width.
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            return label;
        }
        case View::Kind::button: {
            GtkWidget* button = gtk_button_new();
            // A picture takes precedence over text: when both are set, the button's text is not
            // drawn.
            if (view->image()) {
                // The picture is the button: no frame of the toolkit's around it.
                gtk_widget_add_css_class(button, "flat");
                GdkTexture* texture = textureOf(*view->image());
                gtk_button_set_child(GTK_BUTTON(button),
                                     gtk_picture_new_for_paintable(GDK_PAINTABLE(texture)));
                // The picture widget holds its own reference, so the one from textureOf is
                // released.
                g_object_unref(texture);
            } else {
                gtk_button_set_label(GTK_BUTTON(button), view->text().c_str());
            }
            g_signal_connect_data(button, "clicked", G_CALLBACK(tapped),
                                  new std::weak_ptr<View>(view), freeWeakView, GConnectFlags(0));
            return button;
        }
        case View::Kind::image: {
            // Without a picture an empty widget is still made, so the view keeps its named control
            // and its size.
            if (!view->image()) return gtk_picture_new();
            GdkTexture* texture = textureOf(*view->image());
            GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
            g_object_unref(texture);
            return picture;
        }
        case View::Kind::activityIndicator: {
            GtkWidget* spinner = gtk_spinner_new();
            // The animation runs only for a visible view; since a change of the view draws the
            // tree again, showing it later makes a new spinner that turns.
            gtk_spinner_set_spinning(GTK_SPINNER(spinner), !view->isHidden());
            return spinner;
        }
        case View::Kind::webView: {
            // The page's own widget, moved from the tree drawn before (a redraw never makes the
            // page anew); the web view keeps its own reference meanwhile.
            auto* webView = dynamic_cast<GtkWebView*>(view->webView().get());
            // A web view of another kind has no GTK widget to give, so the view is then drawn as a
            // plain box.
            if (!webView) return nullptr;
            auto* widget = static_cast<GtkWidget*>(webView->widget());
            if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
                // A widget must have no parent before gtk_fixed_put can take it. Only a GtkFixed
                // parent is handled, which is the kind of box drawView puts controls in.
                if (GTK_IS_FIXED(parent)) gtk_fixed_remove(GTK_FIXED(parent), widget);
            }
            return widget;
        }
        case View::Kind::textField: {
            GtkWidget* entry = gtk_entry_new();
            // Text is set before "changed" is connected; the other way round, each redraw would
            // report the view's own text back to it as if the user had typed it.
            gtk_editable_set_text(GTK_EDITABLE(entry), view->text().c_str());
            gtk_editable_set_alignment(GTK_EDITABLE(entry), xAlign(view->textAlignment()));
            g_signal_connect_data(entry, "changed", G_CALLBACK(edited),
                                  new std::weak_ptr<View>(view), freeWeakView, GConnectFlags(0));
            return entry;
        }
    }
    return nullptr;
}

/// A table takes clicks at a point (handed to its rows) and scrolls with the wheel or touchpad.
void attachTableEvents(const std::shared_ptr<View>& view, GtkWidget* box) {
    // This check is what allows the static casts in the handlers below: they are connected only
    // for a view that is a table. A table that has gone gives a null pointer there.
    if (!TableView::tableOf(view.get())) return;
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect_data(click, "released",
                          G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
                              if (auto table = std::static_pointer_cast<TableView>(
                                      static_cast<std::weak_ptr<View>*>(data)->lock()))
                                  table->tapAtPoint({x, y});
                          }),
                          new std::weak_ptr<View>(view), freeWeakView, GConnectFlags(0));
    // The box takes ownership of the gesture. Its coordinates are the box's own, so (0, 0) is the
    // table's top left corner wherever the table stands.
    gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(click));
    GtkEventController* scroll = gtk_event_controller_scroll_new(
        static_cast<GtkEventControllerScrollFlags>(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL));
    g_signal_connect_data(
        scroll, "scroll",
        G_CALLBACK(+[](GtkEventControllerScroll*, double, double dy, gpointer data) -> gboolean {
            auto table = std::static_pointer_cast<TableView>(
                static_cast<std::weak_ptr<View>*>(data)->lock());
            if (!table) return FALSE;
            // One step of the wheel moves half a row: with rows 44 high, a dy of 1 adds 22 to the
            // offset and a dy of -2 takes 44 away.
            table->setContentOffset(table->contentOffset() + dy * table->rowHeight() / 2);
            // Marks the event as handled, so that a scrollable widget further out does not move as
            // well.
            return TRUE;
        }),
        new std::weak_ptr<View>(view), freeWeakView, GConnectFlags(0));
    gtk_widget_add_controller(box, scroll);
}

/// The widget tree of `view`: a fixed box of the view's size with its background, its control
/// and its subviews at their frames. The control carries the view's name, so tests find the
/// button or entry itself; a plain view's box carries it.
GtkWidget* drawView(const std::shared_ptr<View>& view) {
    GtkWidget* box = gtk_fixed_new();
    sized(box, view->frame());
    // A GtkFixed lets its children reach past its edges; this cuts them off at the box.
    gtk_widget_set_overflow(box, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_visible(box, !view->isHidden());
    if (view->backgroundColor() || view->backgroundImage()) {
        GtkWidget* area = gtk_drawing_area_new();
        sized(area, view->frame());
        // The background lets the pointer through, so that clicks reach the box and its handlers.
        gtk_widget_set_can_target(area, FALSE);
        auto* background = new Background{view->backgroundColor(), view->backgroundImage()};
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(area), drawBackground, background,
            [](gpointer data) { delete static_cast<Background*>(data); });
        // Children of a GtkFixed are painted in the order they are added, so the background must
        // go in first, then the control, then the subviews.
        gtk_fixed_put(GTK_FIXED(box), area, 0, 0);
    }
    GtkWidget* control = controlFor(view);
    GtkWidget* named = control ? control : box;
    if (!view->name().empty()) gtk_widget_set_name(named, view->name().c_str());
    if (!view->accessibilityLabel().empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(named), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       view->accessibilityLabel().c_str(), -1);
    if (!view->accessibilityHint().empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(named), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       view->accessibilityHint().c_str(), -1);
    // Set on the box even when there is a control, so that the subviews are hidden from assistive
    // technology too.
    if (view->accessibilityElementsHidden())
        gtk_accessible_update_state(GTK_ACCESSIBLE(box), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    // Turning this off on the box also keeps the pointer from everything inside it. It is separate
    // from isEnabled, which below makes only the control insensitive.
    if (!view->isUserInteractionEnabled()) gtk_widget_set_can_target(box, FALSE);
    if (control) {
        sized(control, view->frame());
        gtk_widget_set_sensitive(control, view->isEnabled());
        gtk_fixed_put(GTK_FIXED(box), control, 0, 0);
    }
    for (const auto& subview : view->subviews()) {
        const Rect frame = subview->frame();
        // Frames are relative to the parent's box, so offsets add up through the recursion: a view
        // at x 10 inside one at x 20 appears at 30.
        gtk_fixed_put(GTK_FIXED(box), drawView(subview), frame.x, frame.y);
    }
    attachTableEvents(view, box);
    return box;
}

GtkWidget* alertLayer(const std::shared_ptr<AlertView>& alert) {
    // A layer over everything that takes every click, with the alert's card in its middle.
    GtkWidget* layer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(layer, "alertLayer");
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_name(card, "alert");
    gtk_widget_add_css_class(card, "background");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    // Gives the card's slot the full height of the layer; without it the slot would be only as
    // tall as the card, and centring would leave the card at the top.
    gtk_widget_set_vexpand(card, TRUE);
    gtk_widget_set_size_request(card, 270, -1);

    GtkWidget* title = gtk_label_new(nullptr);
    // The title is escaped because it is placed inside markup: a plain < or & in it would
    // otherwise make the whole text invalid.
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
        // Numbered from 0 in title order, so two titles give alertButton0 and alertButton1; the
        // same number is what the alert is told when the button is clicked.
        const std::string name = "alertButton" + std::to_string(i);
        gtk_widget_set_name(button, name.c_str());
        // Belongs to the button's closure and is deleted with it. The alert is weak, so its
        // widgets do not keep it alive.
        struct Tap {
            std::weak_ptr<AlertView> alert;
            long index;
        };
        g_signal_connect_data(
            button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                const auto& tap = *static_cast<Tap*>(data);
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

// Done outside the constructor because the presenter must already be owned by a shared_ptr when it
// is handed to its root controller; the change handlers and queued redraws depend on that
// ownership too.
std::shared_ptr<GtkPresenter> GtkPresenter::make(std::weak_ptr<GtkWindowHost> window) {
    std::shared_ptr<GtkPresenter> presenter(new GtkPresenter(std::move(window)));
    presenter->root_ = std::make_shared<ViewController>();
    presenter->root_->attachToPresenter(presenter);
    return presenter;
}

GtkPresenter::~GtkPresenter() {
    // Shown screens go with the presenter; the window may already be gone.
    void* layerParent = overlay();
    // The layers belong to the overlay, so when there is none their pointers are not touched.
    for (const auto& shown : screens_)
        if (layerParent)
            gtk_overlay_remove_overlay(GTK_OVERLAY(layerParent), GTK_WIDGET(shown.layer));
    for (const auto& shown : alerts_)
        if (layerParent)
            gtk_overlay_remove_overlay(GTK_OVERLAY(layerParent), GTK_WIDGET(shown.layer));
}

// Null once the window is gone, so a caller has to check. The pointer carries no ownership and
// must not be kept beyond the call that asked for it.
void* GtkPresenter::overlay() const {
    const auto window = window_.lock();
    return window ? window->overlay() : nullptr;
}

// Makes a new tree on each call and returns it without a parent; the container it is put into
// becomes its owner. A null view gives null.
void* GtkPresenter::drawViewTree(const std::shared_ptr<View>& view) {
    return view ? drawView(view) : nullptr;
}

void* GtkPresenter::contentWidget() const {
    return overlay();
}

Rect GtkPresenter::containerBounds() const {
    const auto window = window_.lock();
    if (!window) return {};
    GtkWidget* content = GTK_WIDGET(window->overlay());
    int width = gtk_widget_get_width(content), height = gtk_widget_get_height(content);
    // A widget that has not been laid out yet reports 0, so the window's own size stands in. Both
    // sides are replaced together: 0 by 600 in a window of 800 by 600 gives 800 by 600.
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
    // Must choose as interfaceOrientation does: the value lives in the window while there is one
    // and in the base class otherwise, and a reader looking in the other place would miss it.
    if (const auto window = window_.lock())
        window->setInterfaceOrientation(orientation);
    else
        Presenter::setInterfaceOrientation(orientation);
}

void GtkPresenter::updateScreenGeometry() const {
    const Rect frame = containerBounds();
    // The content's own rectangle stands in for the monitor's until one is found.
    Rect bounds = frame;
    if (const auto window = window_.lock()) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window->widget()));
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window->widget()));
        // A window that is not realized has no surface and so no monitor. For a content area of
        // 800 by 600 on a 1920 by 1080 monitor at the origin, bounds become 1920 by 1080 and frame
        // stays 800 by 600.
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
    if (!parent || !screen) return false;
    // Comes before the first use of the screen's view, so that code which loads or lays out the
    // view reads current sizes.
    updateScreenGeometry();
    GtkWidget* layer = gtk_fixed_new();
    gtk_widget_set_name(layer, "presentedScreen");
    // A covering screen hides the web view behind the window's own background.
    if (coversPresenter) gtk_widget_add_css_class(layer, "background");
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), layer);
    screens_.push_back({screen, layer, nullptr, coversPresenter, false});
    const std::weak_ptr<GtkPresenter> weakSelf = weak_from_this();
    // Only an address to compare. Capturing the shared pointer would make a cycle, with the screen
    // owning its view, the view its handler and the handler the screen.
    const ViewController* key = screen.get();
    screen->view()->setChangeHandler([weakSelf, key] {
        if (auto self = weakSelf.lock()) self->scheduleRedraw(*key);
    });
    // The first drawing happens at once, so the layer already has its content when this returns.
    redraw(screens_.back());
    // The new layer was added last and so lies over any open alert; this puts the alerts back on
    // top.
    raiseAlerts();
    return true;
}

void GtkPresenter::hideScreen(const ViewController& screen) {
    assertMainThread("GtkPresenter::hideScreen");
    const auto found = std::find_if(screens_.begin(), screens_.end(), [&](const Shown& shown) {
        return shown.screen.get() == &screen;
    });
    // A screen that is not shown is ignored, so hiding twice does no harm.
    if (found == screens_.end()) return;
    if (auto* parent = static_cast<GtkWidget*>(overlay()))
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), GTK_WIDGET(found->layer));
    const auto screenKeptAlive = found->screen;  // its view's handler goes before the screen
    if (screenKeptAlive->isViewLoaded()) screenKeptAlive->view()->setChangeHandler(nullptr);
    screens_.erase(found);
}

void GtkPresenter::scheduleRedraw(const ViewController& screen) {
    const auto found = std::find_if(screens_.begin(), screens_.end(), [&](const Shown& shown) {
        return shown.screen.get() == &screen;
    });
    // One redraw is enough for all changes before it runs, because it reads the view's state at
    // that time.
    if (found == screens_.end() || found->redrawQueued) return;
    // With no main queue there is no later turn to wait for, so the tree is drawn right here.
    if (!MainQueue::isInstalled()) {
        redraw(*found);
        return;
    }
    found->redrawQueued = true;
    // Never while a widget of the old tree is still running its own signal.
    const std::weak_ptr<GtkPresenter> weakSelf = weak_from_this();
    const std::weak_ptr<ViewController> weakScreen = found->screen;
    MainQueue::shared().async([weakSelf, weakScreen] {
        const auto self = weakSelf.lock();
        const auto screenToDraw = weakScreen.lock();
        if (!self || !screenToDraw) return;
        // Looks the screen up again instead of keeping a reference to its record: the list may
        // have changed since, and a screen hidden in the meantime is no longer found and is not
        // drawn.
        for (auto& shown : self->screens_)
            if (shown.screen == screenToDraw) self->redraw(shown);
    });
}

void GtkPresenter::redraw(Shown& shown) {
    // Cleared first, so that a change made during the drawing queues a new redraw.
    shown.redrawQueued = false;
    GtkWidget* layer = GTK_WIDGET(shown.layer);
    // May destroy the old tree, after which shown.content must not be used until it is set again
    // below. On the first drawing it is null and there is nothing to remove.
    if (shown.content) gtk_fixed_remove(GTK_FIXED(layer), GTK_WIDGET(shown.content));
    const auto view = shown.screen->view();
    GtkWidget* content = drawView(view);
    // drawView uses only the size of the topmost frame, so its position is applied here.
    gtk_fixed_put(GTK_FIXED(layer), content, view->frame().x, view->frame().y);
    shown.content = content;
}

bool GtkPresenter::showAlert(const std::shared_ptr<AlertView>& alert) {
    assertMainThread("GtkPresenter::showAlert");
    GtkWidget* parent = static_cast<GtkWidget*>(overlay());
    if (!parent || !alert) return false;
    GtkWidget* layer = alertLayer(alert);
    gtk_overlay_add_overlay(GTK_OVERLAY(parent), layer);
    // Added at the end, so the list's order matches the stacking order that raiseAlerts restores.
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
    // Comes last because it may release the alert that the argument refers to.
    alerts_.erase(found);
}

void GtkPresenter::raiseAlerts() {
    auto* parent = static_cast<GtkWidget*>(overlay());
    if (!parent) return;
    // Moves each layer to the top in list order, which keeps the alerts' own order: with alerts A
    // and B under a new screen S, A B S becomes B S A and then S A B.
    for (const auto& shown : alerts_) {
        GtkWidget* layer = GTK_WIDGET(shown.layer);
        // The overlay may hold the only reference, in which case removing the layer would destroy
        // it before it could be added again.
        g_object_ref(layer);
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), layer);
        gtk_overlay_add_overlay(GTK_OVERLAY(parent), layer);
        g_object_unref(layer);
    }
}

void* GtkPresenter::widgetOfScreen(const ViewController& screen) const {
    // Gives the layer and not the tree inside it, so the answer stays the same across redraws.
    for (const auto& shown : screens_)
        if (shown.screen.get() == &screen) return shown.layer;
    return nullptr;
}

}  // namespace Platform
