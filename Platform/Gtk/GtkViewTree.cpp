/*
 * One recursive pass turns a view tree into GTK widgets: sync() finds or makes the node of a view,
 * applies what differs from the values the node recorded last time, records the new ones, then
 * orders the background, the control and the subviews' boxes inside the view's box. Nodes are
 * found by the view's address but hold the view weakly, so update() first drops those whose view
 * is gone. A kept tree owns a reference to each box; draw() runs the same pass on a temporary tree
 * that owns none. Input travels the other way, through signal handlers that hold the view weakly
 * and call it.
 */
#include "Platform/Gtk/GtkViewTree.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "Platform/Gtk/GtkWebView.h"
#include "Platform/UI/Accessibility.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/View.h"

namespace Platform {
namespace {

// Rounds to the nearest whole pixel, so 99.5 gives 100, and lifts negatives to 0: GTK reads a size
// request of -1 as "not set", which would bring back the widget's natural size.
int pixels(double points) {
    return std::max(0, static_cast<int>(std::lround(points)));
}

// A size request is a minimum: a widget whose content needs more room still gets more than the
// frame.
void sized(GtkWidget* widget, Rect frame) {
    gtk_widget_set_size_request(widget, pixels(frame.width), pixels(frame.height));
}

// The caller owns the reference it gets back.
GdkTexture* textureOf(const Image& image) {
    const ImageBitmap& bitmap = image.bitmap();
    const gsize stride = static_cast<gsize>(bitmap.width()) * 4;
    // g_bytes_new copies the pixels, so the texture does not depend on the bitmap staying alive. A
    // 10 by 20 bitmap has a stride of 40 and copies 800 bytes.
    GBytes* bytes = g_bytes_new(bitmap.data(), stride * static_cast<gsize>(bitmap.height()));
    // The bitmap's 0xAARRGGBB words, premultiplied, are the memory format GDK calls default.
    GdkTexture* texture =
        gdk_memory_texture_new(bitmap.width(), bitmap.height(), GDK_MEMORY_DEFAULT, bytes, stride);
    g_bytes_unref(bytes);
    return texture;
}

/// Images share their pixels when copied, so the same pixels mean the same picture.
bool samePicture(const std::optional<Image>& a, const std::optional<Image>& b) {
    // Two absent pictures count as the same; one absent and one present is a change.
    if (!a || !b) return !a && !b;
    return &a->bitmap() == &b->bitmap() && a->imageOrientation() == b->imageOrientation();
}

/// Shows `image` in `picture` (nothing when absent).
void showPicture(GtkWidget* picture, const std::optional<Image>& image) {
    if (!image) {
        gtk_picture_set_paintable(GTK_PICTURE(picture), nullptr);
        return;
    }
    GdkTexture* texture = textureOf(*image);
    gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture));
    // The picture widget holds its own reference by now, so this one is given up.
    g_object_unref(texture);
}

/// What a view paints beneath its content: its colour, then its repeated background picture.
struct Background {
    std::optional<Color> color;
    std::optional<Image> pattern;
};

// Runs whenever GTK redraws the area, possibly long after the sync() that filled `data`; it
// therefore reads the Background the area owns and not the view.
void drawBackground(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    const auto& background = *static_cast<const Background*>(data);
    if (background.color) {
        const Color& c = *background.color;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_paint(cr);
    }
    if (!background.pattern) return;
    const ImageBitmap& bitmap = background.pattern->bitmap();
    // Cairo draws from the bitmap's own memory without a copy, so the pixels must outlive the
    // surface; the Background's copy of the image sees to that. The const_cast only satisfies the
    // signature, as the surface serves as a source and is not drawn on.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.data())),
        CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height(), bitmap.width() * 4);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // Tiles start at the area's top left corner and are cut off at its right and bottom edges.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

// A button can still be on screen after its view is gone, until the next sweep() or for as long as
// a host shows a drawn tree; such a click does nothing.
void tapped(GtkButton*, gpointer data) {
    if (auto view = static_cast<std::weak_ptr<View>*>(data)->lock()) view->tap();
}

// Hands the view the entry's whole text on each change, not just the part that was typed. sync()
// blocks this handler while it writes the model's text.
void edited(GtkEditable* editable, gpointer data) {
    if (auto view = static_cast<std::weak_ptr<View>*>(data)->lock())
        view->userChangedText(gtk_editable_get_text(editable));
}

// GLib calls this when the signal connection goes away, at the latest with the widget. Every
// connection needs a weak pointer of its own, since each one is deleted separately.
void freeWeakView(gpointer data, GClosure*) {
    delete static_cast<std::weak_ptr<View>*>(data);
}

// The fraction GTK expects for horizontal alignment: 0 is the left edge and 1 the right.
// Alignments without a case of their own fall to the left.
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

// Without a colour the attributes are cleared, so the label returns to the theme's colour.
void colourLabel(GtkWidget* label, const std::optional<Color>& colour) {
    if (!colour) {
        gtk_label_set_attributes(GTK_LABEL(label), nullptr);
        return;
    }
    PangoAttrList* attributes = pango_attr_list_new();
    // Pango counts a channel from 0 to 65535 and the cast cuts off the fraction: 0.5 becomes
    // 32767.
    auto channel = [](double v) { return static_cast<guint16>(v * 65535); };
    // The list takes over the attribute, so only the list itself is released below.
    pango_attr_list_insert(attributes,
                           pango_attr_foreground_new(channel(colour->red), channel(colour->green),
                                                     channel(colour->blue)));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
}

/// What a view's control was made for: a view whose key changes gets a new control, every other
/// change is made to the control it has.
struct ControlKey {
    // False when the view has no control, in which case its box carries the name and the
    // accessibility texts.
    bool exists = false;
    bool timer = false;               // a label read as a timer: a role is fixed at making
    bool picture = false;             // a button showing a picture instead of a title
    const GtkWebView* web = nullptr;  // the web view whose widget the control is
    friend bool operator==(const ControlKey&, const ControlKey&) = default;
};

// Whatever is read here decides when sync() throws a control away. A property that GTK can change
// on a living widget belongs in sync()'s update switch instead, or the control would lose state
// such as focus for nothing.
ControlKey keyFor(const View& view) {
    ControlKey key;
    switch (view.kind()) {
        case View::Kind::plain:
            return key;
        case View::Kind::label:
            // A label whose text keeps changing (a running time) is a timer to assistive
            // technology.
            key.timer = (view.accessibilityTraits() & UIAccessibilityTraitUpdatesFrequently) != 0;
            break;
        case View::Kind::button:
            key.picture = view.image().has_value();
            break;
        case View::Kind::webView:
            // A view without a web view and one whose web view is of another engine both give null
            // here, and so no control.
            key.web = dynamic_cast<const GtkWebView*>(view.webView().get());
            key.exists = key.web != nullptr;
            return key;
        default:
            break;
    }
    key.exists = true;
    return key;
}

/// A new control for `view` as `key` describes it; an entry's change handler id goes to
/// `editedHandler`.
GtkWidget* makeControl(const std::shared_ptr<View>& view, const ControlKey& key,
                       gulong& editedHandler) {
    // Sets only what depends on the kind. Size, sensitivity, name and accessibility texts are left
    // to sync(), which applies them to new and kept controls alike.
    switch (view->kind()) {
        case View::Kind::plain:
            return nullptr;
        case View::Kind::label: {
            GtkWidget* label = key.timer
                                   ? GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role",
                                                             GTK_ACCESSIBLE_ROLE_TIMER, nullptr))
                                   : gtk_label_new(nullptr);
            gtk_label_set_text(GTK_LABEL(label), view->text().c_str());
            gtk_label_set_xalign(GTK_LABEL(label), xAlign(view->textAlignment()));
            if (view->textColor()) colourLabel(label, view->textColor());
            // Without ellipsizing, the whole text would be the label's minimum width and a long
            // text would spread past the frame.
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            return label;
        }
        case View::Kind::button: {
            GtkWidget* button = gtk_button_new();
            if (key.picture) {
                // The picture is the button: no frame of the toolkit's around it.
                gtk_widget_add_css_class(button, "flat");
                GtkWidget* picture = gtk_picture_new();
                showPicture(picture, view->image());
                gtk_button_set_child(GTK_BUTTON(button), picture);
            } else {
                gtk_button_set_label(GTK_BUTTON(button), view->text().c_str());
            }
            // A strong pointer would keep the view alive for as long as its button, and sweep(),
            // which waits for the view to go, could not release either.
            g_signal_connect_data(button, "clicked", G_CALLBACK(tapped),
                                  new std::weak_ptr<View>(view), freeWeakView, GConnectFlags(0));
            return button;
        }
        case View::Kind::image: {
            GtkWidget* picture = gtk_picture_new();
            showPicture(picture, view->image());
            return picture;
        }
        case View::Kind::activityIndicator: {
            GtkWidget* spinner = gtk_spinner_new();
            // A hidden indicator stands still; sync() starts or stops it when the view's
            // visibility changes.
            gtk_spinner_set_spinning(GTK_SPINNER(spinner), !view->isHidden());
            return spinner;
        }
        case View::Kind::webView:
            // The page's own widget (the web view keeps its own reference to it).
            return key.web ? static_cast<GtkWidget*>(key.web->widget()) : nullptr;
        case View::Kind::textField: {
            GtkWidget* entry = gtk_entry_new();
            gtk_editable_set_text(GTK_EDITABLE(entry), view->text().c_str());
            gtk_editable_set_alignment(GTK_EDITABLE(entry), xAlign(view->textAlignment()));
            // Connected after the first text is set, so that filling a new entry is not reported
            // to the view as typing.
            editedHandler = g_signal_connect_data(entry, "changed", G_CALLBACK(edited),
                                                  new std::weak_ptr<View>(view), freeWeakView,
                                                  GConnectFlags(0));
            return entry;
        }
    }
    return nullptr;
}

/// A table takes clicks at a point (handed to its rows) and scrolls with the wheel or touchpad.
void attachTableEvents(const std::shared_ptr<View>& view, GtkWidget* box) {
    // This check is what allows the static casts to TableView in the handlers below. nodeFor()
    // calls the function once per box; a second call would make each click and scroll count twice.
    if (!TableView::tableOf(view.get())) return;
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect_data(click, "released",
                          G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
                              if (auto table = std::static_pointer_cast<TableView>(
                                      static_cast<std::weak_ptr<View>*>(data)->lock()))
                                  table->tapAtPoint({x, y});
                          }),
                          new std::weak_ptr<View>(view), freeWeakView, GConnectFlags(0));
    // The box takes ownership of the controller, so the gesture and its weak pointer go with the
    // box.
    gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(click));
    GtkEventController* scroll = gtk_event_controller_scroll_new(
        static_cast<GtkEventControllerScrollFlags>(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL));
    g_signal_connect_data(
        scroll, "scroll",
        G_CALLBACK(+[](GtkEventControllerScroll*, double, double dy, gpointer data) -> gboolean {
            auto table = std::static_pointer_cast<TableView>(
                static_cast<std::weak_ptr<View>*>(data)->lock());
            // FALSE lets the event travel on to the widgets around the box; TRUE, below, keeps it
            // for this table.
            if (!table) return FALSE;
            // One unit of dy moves half a row: with rows 44 high, dy of 1 adds 22 to the offset.
            table->setContentOffset(table->contentOffset() + dy * table->rowHeight() / 2);
            return TRUE;
        }),
        new std::weak_ptr<View>(view), freeWeakView, GConnectFlags(0));
    gtk_widget_add_controller(box, scroll);
}

/// Makes `child` a child of `box` at (x, y), right after `previous` (first when null), taking
/// it from the box it was in before. False when another kind of parent holds it.
bool placeChild(GtkWidget* box, GtkWidget* child, GtkWidget* previous, Point at,
                std::optional<Point>& placedAt) {
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (parent != box) {
        // A widget held by something other than a GtkFixed stays where it is, and the caller
        // orders the next child as if this one were absent.
        if (parent && !GTK_IS_FIXED(parent)) return false;
        // Removing the child drops its old box's reference, which may be the last, so one is held
        // across the move. For a new floating control, the put takes over the floating reference
        // and the unref leaves the box as owner.
        g_object_ref(child);
        if (parent) gtk_fixed_remove(GTK_FIXED(parent), child);
        gtk_fixed_put(GTK_FIXED(box), child, at.x, at.y);
        g_object_unref(child);
        placedAt = at;
    } else if (placedAt != at) {
        gtk_fixed_move(GTK_FIXED(box), child, at.x, at.y);
        placedAt = at;
    }
    // Sibling order is drawing order, so a child that is already in place may still have to move
    // in front of or behind others. The check spares the widgets whose order is right.
    if (gtk_widget_get_prev_sibling(child) != previous)
        gtk_widget_insert_after(child, box, previous);
    return true;
}

// A web view's widget may have been moved to another box since this node last placed it; it is
// taken out only if this box still holds it.
void removeFrom(GtkWidget* box, GtkWidget* child) {
    if (child && gtk_widget_get_parent(child) == box) gtk_fixed_remove(GTK_FIXED(box), child);
}

}  // namespace

/// The widgets of one view and what they show now.
struct GtkViewTree::Node {
    // Weak, so that the node does not prolong the view's life; an expired pointer is the sign for
    // sweep() to release the widgets.
    std::weak_ptr<View> view;
    GtkWidget* box = nullptr;  // held by the tree when it retains
    GtkWidget* background = nullptr;
    // Valid only as long as `background` is, so the two are cleared together.
    Background* backgroundData = nullptr;  // owned by the background's draw function
    GtkWidget* control = nullptr;
    ControlKey key;
    // Belongs to the present entry and means nothing for any other control; 0 when the control is
    // not an entry.
    gulong editedHandler = 0;
    GtkWidget* named = nullptr;  // the widget that carries the view's name
    bool fresh = true;           // nothing applied yet
    // Where the box was last put inside its parent's box; the parent's sync() writes it, not the
    // view's own.
    std::optional<Point> placedAt;
    std::optional<Point> backgroundAt, controlAt;  // always the origin, once placed

    // From here on, the values as of the last sync(), which the next one compares with the view.
    Rect frame;
    bool hidden = false, enabled = true, interaction = true, accessibilityHidden = false;
    std::string name, text, accessibilityLabel, accessibilityHint;
    std::optional<Image> image;  // kept, so that its pixels identify it
    std::optional<Color> textColor;
    View::TextAlignment alignment = View::TextAlignment::left;
};

GtkViewTree::GtkViewTree() : GtkViewTree(true) {}
GtkViewTree::GtkViewTree(bool retains) : retains_(retains) {}

// Gives up only the tree's own references: a box that still has a parent lives on there. A drawn
// tree took none, so it has nothing to give back.
GtkViewTree::~GtkViewTree() {
    if (!retains_) return;
    for (auto& [view, node] : nodes_) g_object_unref(node->box);
}

void* GtkViewTree::draw(const std::shared_ptr<View>& root) {
    if (!root) return nullptr;
    // The temporary tree goes at the end of this call, while the widgets stay: the boxes hold each
    // other, and the signal handlers and draw functions own their data.
    GtkViewTree tree(false);
    return tree.sync(root);
}

void* GtkViewTree::update(const std::shared_ptr<View>& root) {
    if (!root) return nullptr;
    // Comes before sync(), so that boxes of dead views are out of the tree before the rest is
    // ordered. A null root returns earlier and leaves them until the next update.
    sweep();
    return sync(root);
}

// May destroy the box, so the caller has to drop or replace the node straight afterwards.
void GtkViewTree::releaseBox(Node& node) const {
    if (GtkWidget* parent = gtk_widget_get_parent(node.box); parent && GTK_IS_FIXED(parent))
        gtk_fixed_remove(GTK_FIXED(parent), node.box);
    if (retains_) g_object_unref(node.box);
}

// Nodes go in no particular order, and a parent's box may be released before its child's. The
// child's box stays valid until its turn because its node holds a reference to it.
void GtkViewTree::sweep() {
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        if (!it->second->view.expired()) {
            ++it;
            continue;
        }
        releaseBox(*it->second);
        it = nodes_.erase(it);
    }
}

GtkViewTree::Node& GtkViewTree::nodeFor(const std::shared_ptr<View>& view) {
    auto& slot = nodes_[view.get()];
    // Another view may live where a gone one did: its widgets are not this one's.
    if (slot && slot->view.lock() != view) {
        releaseBox(*slot);
        slot.reset();
    }
    if (!slot) {
        slot = std::make_unique<Node>();
        slot->view = view;
        slot->box = gtk_fixed_new();
        // Turns the floating reference into one the tree owns, so the box survives being taken out
        // of its parent. In a drawn tree it stays floating for whichever parent comes first.
        if (retains_) g_object_ref_sink(slot->box);
        // Clips the control and the subviews to the view's frame.
        gtk_widget_set_overflow(slot->box, GTK_OVERFLOW_HIDDEN);
        attachTableEvents(view, slot->box);
    }
    return *slot;
}

void* GtkViewTree::sync(const std::shared_ptr<View>& view) {
    // The recursion below adds nodes to the map while this reference is in use; that is fine,
    // since each node is allocated on its own and does not move when the map grows.
    Node& node = nodeFor(view);
    const bool fresh = node.fresh;
    node.fresh = false;
    GtkWidget* box = node.box;
    const Rect frame = view->frame();
    // Only the size counts here. A view that moved from (0, 0) to (0, 44) is not resized; its
    // parent moves the box in placeChild().
    const bool resized =
        fresh || frame.width != node.frame.width || frame.height != node.frame.height;
    const bool hiddenChanged = fresh || view->isHidden() != node.hidden;
    if (resized) sized(box, frame);
    if (hiddenChanged) gtk_widget_set_visible(box, !view->isHidden());
    if (fresh || view->isUserInteractionEnabled() != node.interaction)
        gtk_widget_set_can_target(box, view->isUserInteractionEnabled());
    if (fresh || view->accessibilityElementsHidden() != node.accessibilityHidden)
        gtk_accessible_update_state(GTK_ACCESSIBLE(box), GTK_ACCESSIBLE_STATE_HIDDEN,
                                    view->accessibilityElementsHidden() ? TRUE : FALSE, -1);

    // Background.
    if (view->backgroundColor() || view->backgroundImage()) {
        bool repaint = false;
        if (!node.background) {
            node.background = gtk_drawing_area_new();
            // Lets clicks pass through to the box, where a table's gesture listens.
            gtk_widget_set_can_target(node.background, FALSE);
            node.backgroundData = new Background{};
            // The area deletes the Background when it is destroyed, so the node must not delete it
            // as well.
            gtk_drawing_area_set_draw_func(
                GTK_DRAWING_AREA(node.background), drawBackground, node.backgroundData,
                [](gpointer data) { delete static_cast<Background*>(data); });
            node.backgroundAt.reset();
            sized(node.background, frame);
            repaint = true;
        } else if (resized) {
            // No explicit repaint is needed, since GTK redraws the area when its size changes.
            sized(node.background, frame);
        }
        Background& painted = *node.backgroundData;
        if (painted.color != view->backgroundColor() ||
            !samePicture(painted.pattern, view->backgroundImage())) {
            painted = {view->backgroundColor(), view->backgroundImage()};
            repaint = true;
        }
        if (repaint) gtk_widget_queue_draw(node.background);
    } else if (node.background) {
        // The box holds the only lasting reference to the area, so removal destroys it and its
        // Background; both pointers would dangle if they were kept.
        removeFrom(box, node.background);
        node.background = nullptr;
        node.backgroundData = nullptr;
    }

    // Control: a new one when what it was made for changed, else only what differs.
    const ControlKey key = keyFor(*view);
    // A button that goes from a title to a picture, for example, has key.picture turn from false
    // to true and gets a new widget.
    if (node.control && key != node.key) {
        removeFrom(box, node.control);
        node.control = nullptr;
        node.editedHandler = 0;
    }
    node.key = key;
    bool made = false;
    if (!node.control && key.exists) {
        node.control = makeControl(view, key, node.editedHandler);
        node.controlAt.reset();
        made = node.control != nullptr;
    }
    if (GtkWidget* control = node.control) {
        if (made || resized) sized(control, frame);
        if (made || view->isEnabled() != node.enabled)
            gtk_widget_set_sensitive(control, view->isEnabled());
        // A new control already got these values in makeControl(); the comparisons with the node
        // concern a control that was there before.
        if (!made) {
            switch (view->kind()) {
                case View::Kind::label:
                    if (view->text() != node.text)
                        gtk_label_set_text(GTK_LABEL(control), view->text().c_str());
                    if (view->textAlignment() != node.alignment)
                        gtk_label_set_xalign(GTK_LABEL(control), xAlign(view->textAlignment()));
                    if (view->textColor() != node.textColor)
                        colourLabel(control, view->textColor());
                    break;
                case View::Kind::button:
                    if (key.picture) {
                        // The child is sure to be a picture widget: a change between title and
                        // picture changes the key, and the control would have been made anew
                        // above.
                        if (!samePicture(view->image(), node.image))
                            showPicture(gtk_button_get_child(GTK_BUTTON(control)), view->image());
                    } else if (view->text() != node.text) {
                        gtk_button_set_label(GTK_BUTTON(control), view->text().c_str());
                    }
                    break;
                case View::Kind::image:
                    if (!samePicture(view->image(), node.image))
                        showPicture(control, view->image());
                    break;
                case View::Kind::activityIndicator:
                    if (hiddenChanged)
                        gtk_spinner_set_spinning(GTK_SPINNER(control), !view->isHidden());
                    break;
                case View::Kind::textField:
                    // The entry already shows what the user typed; only the model's own
                    // changes are written, without telling the model again.
                    if (view->text() != gtk_editable_get_text(GTK_EDITABLE(control))) {
                        // Setting the text emits "changed" just as typing does. Blocks are
                        // counted, so each one needs its unblock, or later typing would not reach
                        // the view.
                        g_signal_handler_block(control, node.editedHandler);
                        gtk_editable_set_text(GTK_EDITABLE(control), view->text().c_str());
                        g_signal_handler_unblock(control, node.editedHandler);
                    }
                    if (view->textAlignment() != node.alignment)
                        gtk_editable_set_alignment(GTK_EDITABLE(control),
                                                   xAlign(view->textAlignment()));
                    break;
                default:
                    break;
            }
        }
    }

    // Name and what assistive technology reads, on the control (the box of a plain view).
    GtkWidget* named = node.control ? node.control : box;
    // True on the first pass and when the control was replaced, appeared or went away. The new
    // carrier then needs all its texts, even those that did not change.
    const bool renamed = named != node.named;
    if ((renamed && !view->name().empty()) || (!renamed && view->name() != node.name))
        gtk_widget_set_name(named, view->name().c_str());
    // An empty label is not written to a new carrier, which has none to clear; on the same carrier
    // it resets the one set before. The hint below follows the same rule.
    if (renamed || view->accessibilityLabel() != node.accessibilityLabel) {
        if (!view->accessibilityLabel().empty())
            gtk_accessible_update_property(GTK_ACCESSIBLE(named), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           view->accessibilityLabel().c_str(), -1);
        else if (!renamed)
            gtk_accessible_reset_property(GTK_ACCESSIBLE(named), GTK_ACCESSIBLE_PROPERTY_LABEL);
    }
    if (renamed || view->accessibilityHint() != node.accessibilityHint) {
        if (!view->accessibilityHint().empty())
            gtk_accessible_update_property(GTK_ACCESSIBLE(named),
                                           GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                           view->accessibilityHint().c_str(), -1);
        else if (!renamed)
            gtk_accessible_reset_property(GTK_ACCESSIBLE(named),
                                          GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    }
    node.named = named;

    // Recorded only after all the comparisons above; done earlier, a change would look as if it
    // had been applied already.
    node.frame = frame;
    node.hidden = view->isHidden();
    node.enabled = view->isEnabled();
    node.interaction = view->isUserInteractionEnabled();
    node.accessibilityHidden = view->accessibilityElementsHidden();
    node.name = view->name();
    node.text = view->text();
    node.accessibilityLabel = view->accessibilityLabel();
    node.accessibilityHint = view->accessibilityHint();
    node.image = view->image();
    node.textColor = view->textColor();
    node.alignment = view->textAlignment();

    // Children, back to front: the background, the control, the subviews' boxes.
    GtkWidget* previous = nullptr;
    if (node.background && placeChild(box, node.background, previous, {}, node.backgroundAt))
        previous = node.background;
    if (node.control && placeChild(box, node.control, previous, {}, node.controlAt))
        previous = node.control;
    // If A, B, C has become A, C, placing C right after A moves it ahead of B, and the loop after
    // this one takes out B as a leftover.
    for (const auto& subview : view->subviews()) {
        auto* child = static_cast<GtkWidget*>(sync(subview));
        // Looked up after sync(), which has made the child's node if it was new, so at() finds it.
        Node& childNode = *nodes_.at(subview.get());
        const Rect at = subview->frame();
        if (placeChild(box, child, previous, {at.x, at.y}, childNode.placedAt)) previous = child;
    }
    // Whatever follows belongs to views that left this one (kept for their return).
    for (GtkWidget* extra = previous ? gtk_widget_get_next_sibling(previous)
                                     : gtk_widget_get_first_child(box);
         extra;) {
        // Read before the removal, which unlinks `extra` from its siblings.
        GtkWidget* next = gtk_widget_get_next_sibling(extra);
        gtk_fixed_remove(GTK_FIXED(box), extra);
        extra = next;
    }
    return box;
}

}  // namespace Platform
