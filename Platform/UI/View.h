#pragma once
// The layout model of a screen: a tree of views, each with a frame in its superview's
// coordinates (a root view's frame is in screen coordinates), and the little a control needs:
// text, pictures, an enabled flag, a tap action, a text-change handler. The presenter draws the
// tree with the toolkit's widgets; everything about where things are is decided here, in plain
// C++, so it is tested without a display. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Geometry.h"
#include "Platform/Foundation/Image.h"

namespace Platform {

class WebView;

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    static Color clear() { return {0, 0, 0, 0}; }
    friend bool operator==(const Color&, const Color&) = default;
};

class View : public std::enable_shared_from_this<View> {
  public:
    /// What the presenter draws for the view besides its background and subviews.
    /// An activity indicator spins while it is visible; a web view's view shows that web view's
    /// page (the same page on every redraw: the page is never made anew).
    enum class Kind { plain, label, button, image, textField, activityIndicator, webView };

    static std::shared_ptr<View> make(Rect frame, Kind kind = Kind::plain);
    View(Rect frame, Kind kind) : frame_(frame), kind_(kind) {}
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Kind kind() const { return kind_; }
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    /// The view's own coordinates: its size at the origin.
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

    /// The name tests find the view's widget by (empty: none).
    const std::string& name() const { return name_; }
    void setName(std::string name);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    /// A label's text, a button's title, a text field's content.
    const std::string& text() const { return text_; }
    void setText(std::string text);
    /// An image view's picture, a button's image.
    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    /// A picture repeated over the view's background.
    const std::optional<Image>& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::optional<Image> image);
    /// Absent: nothing is painted, what lies beneath shows through.
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    /// How a label's or text field's text sits in its frame.
    enum class TextAlignment { left, center, right };
    TextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(TextAlignment alignment);
    /// The colour of a label's text; absent: the toolkit's own.
    const std::optional<Color>& textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> color) {
        textColor_ = color;
        setNeedsDisplay();
    }
    /// The web view a view of kind webView shows (held strongly by the view).
    const std::shared_ptr<WebView>& webView() const { return webView_; }
    void setWebView(std::shared_ptr<WebView> webView) { webView_ = std::move(webView); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    /// What the view does, read after its label by assistive technology.
    const std::string& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string hint) { accessibilityHint_ = std::move(hint); }
    /// The accessibility traits (Platform/UI/Accessibility.h), a bit mask.
    unsigned long accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(unsigned long traits) { accessibilityTraits_ = traits; }
    /// Decoration that assistive technology skips, with everything inside it.
    bool accessibilityElementsHidden() const { return accessibilityHidden_; }
    void setAccessibilityElementsHidden(bool hidden) { accessibilityHidden_ = hidden; }
    /// False: the view takes no touches; taps go to what lies beneath.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }

    /// A button's action, run by tap().
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    /// A tap on the view: runs the action when the view and its superviews are visible and it
    /// is enabled. Gives whether the action ran.
    bool tap();
    /// Called with the new text when the user edits a text field.
    void setTextChangedHandler(std::function<void(const std::string&)> handler) {
        textChanged_ = std::move(handler);
    }
    /// The user's edit of a text field: the model takes the text without redrawing (the
    /// widget already shows it) and the handler hears it.
    void userChangedText(std::string text);

    /// Adds `view` on top of the subviews, taking it from its earlier superview; a view cannot
    /// become its own descendant (ignored).
    void addSubview(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    void removeAllSubviews();
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    /// The first view named `name` in this tree, depth first, or null.
    std::shared_ptr<View> viewNamed(const std::string& name);

    /// Converts between this view's coordinates and those of `other`, or screen coordinates
    /// when `other` is null. Views of different trees meet in screen coordinates.
    Rect convertRectToView(Rect rect, const View* other) const;
    Rect convertRectFromView(Rect rect, const View* other) const;
    Point convertPointToView(Point point, const View* other) const;
    Point convertPointFromView(Point point, const View* other) const;
    /// The frontmost visible view of this tree containing `point` (in this view's
    /// coordinates), or null.
    std::shared_ptr<View> hitTest(Point point);

    /// Heard after any visible change of the tree under this view (set on a root by the
    /// presenter that draws it).
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }
    /// Tells the root's change handler that the tree changed.
    void setNeedsDisplay();

  private:
    /// The screen coordinates of this view's origin.
    Point originInScreen() const;
    bool isDescendantOf(const View* view) const;

    Rect frame_;
    Kind kind_;
    std::string name_;
    bool hidden_ = false;
    bool enabled_ = true;
    std::string text_;
    std::optional<Image> image_;
    std::optional<Image> backgroundImage_;
    std::optional<Color> backgroundColor_;
    TextAlignment textAlignment_ = TextAlignment::left;
    std::optional<Color> textColor_;
    std::string accessibilityLabel_;
    std::string accessibilityHint_;
    unsigned long accessibilityTraits_ = 0;
    bool accessibilityHidden_ = false;
    bool userInteractionEnabled_ = true;
    std::shared_ptr<WebView> webView_;
    std::function<void()> action_;
    std::function<void(const std::string&)> textChanged_;
    std::function<void()> changeHandler_;
    std::vector<std::shared_ptr<View>> subviews_;  // owned, back to front
    std::weak_ptr<View> superview_;
};

}  // namespace Platform
