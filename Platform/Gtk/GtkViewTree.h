#pragma once
// The GTK widgets that draw one view tree, kept from one drawing to the next. Each view is a
// GtkFixed box of its frame's size holding, back to front, its background, the control its kind
// asks for (a label, button, picture, entry, spinner or the web view's own widget) and the boxes
// of its subviews at their frames. The control carries the view's name, so tests find the button
// or entry itself; a plain view's box carries it.
//
// update() compares the tree with what the widgets show and changes only the difference: a new
// picture of one image view replaces that picture alone, a view that moved is moved, a view new
// to the tree gets its widgets, a view that left it has its box taken out. The widgets of a view
// are kept while the view lives, so a table row that scrolls away and is reused comes back with
// its widgets, and a web view's page is never made anew. Main thread only.
#include <memory>
#include <unordered_map>

namespace Platform {

class View;

class GtkViewTree {
  public:
    GtkViewTree();
    ~GtkViewTree();
    GtkViewTree(const GtkViewTree&) = delete;
    GtkViewTree& operator=(const GtkViewTree&) = delete;

    /// Brings the widgets up to date with the tree under `root` and gives the root's box (a
    /// GtkWidget*, held by this object; the caller places it).
    void* update(const std::shared_ptr<View>& root);

    /// A drawing of the tree under `root` that nothing keeps up to date: a floating GtkWidget*
    /// for hosts that draw the whole tree anew on each change.
    static void* draw(const std::shared_ptr<View>& root);

  private:
    struct Node;
    explicit GtkViewTree(bool retains);

    Node& nodeFor(const std::shared_ptr<View>& view);
    void* sync(const std::shared_ptr<View>& view);
    /// Lets go of the widgets of views that are gone.
    void sweep();
    /// Takes a node's box out of the tree and lets go of it.
    void releaseBox(Node& node) const;

    bool retains_;
    std::unordered_map<const View*, std::unique_ptr<Node>> nodes_;  // by the view they draw
};

}  // namespace Platform
