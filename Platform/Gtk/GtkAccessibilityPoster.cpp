/*
 * Turns accessibility notifications into focus moves and announcements on the content of the
 * shared GTK presenter. For a screen change, post() carries only the element's name to a later
 * main-queue turn, where findNamed() looks for the widget below contentWidget(). Without a GTK
 * presenter there is no content, and a screen change does nothing.
 */
#include "Platform/Gtk/GtkAccessibilityPoster.h"

#include <gtk/gtk.h>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/UI/View.h"

namespace Platform {

namespace {

GtkWidget* contentWidget() {
    auto presenter = std::dynamic_pointer_cast<GtkPresenter>(Presenter::shared());
    return presenter ? static_cast<GtkWidget*>(presenter->contentWidget()) : nullptr;
}

// Searches depth-first with the root included; when names repeat, the first in tree order wins.
GtkWidget* findNamed(GtkWidget* root, const std::string& name) {
    if (!root) return nullptr;
    if (name == gtk_widget_get_name(root)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findNamed(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

void GtkAccessibilityPoster::post(AccessibilityNotification notification,
                                  const std::shared_ptr<View>& element,
                                  const std::string& announcement) {
    switch (notification) {
        case AccessibilityNotification::layoutChanged:
            return;
        case AccessibilityNotification::screenChanged: {
            // The screen is drawn on a later turn than the one that posts; focus it then.
            const std::string name = element ? element->name() : std::string();
            MainQueue::shared().async([name] {
                GtkWidget* content = contentWidget();
                // No element, or one without a name, focuses into the content as a whole; a name
                // that is not found moves no focus.
                GtkWidget* screen = name.empty() ? content : findNamed(content, name);
                if (screen) gtk_widget_child_focus(screen, GTK_DIR_TAB_FORWARD);
            });
            return;
        }
        case AccessibilityNotification::announcement: {
#if GTK_CHECK_VERSION(4, 14, 0)
            if (GtkWidget* content = contentWidget())
                gtk_accessible_announce(GTK_ACCESSIBLE(content), announcement.c_str(),
                                        GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM);
#else
            // Without an element there is nowhere to put the text, and it is dropped.
            if (element) {
                element->setAccessibilityHint(announcement);
                element->setNeedsDisplay();
            }
#endif
            return;
        }
    }
}

}  // namespace Platform
