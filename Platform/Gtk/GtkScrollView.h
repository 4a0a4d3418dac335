#pragma once
// The scroll view of the WebKitGTK web view. WebKitGTK scrolls inside the page and offers no
// bouncing or deceleration setting, so those values are kept and reported back as set; turning
// scrolling off hides the page's overflow. Hiding the overflow stops the user's scrolling only:
// the page's own scrollTo, scrollIntoView and a focused field still move it, which a delegate
// hears (the web view listens to the page's scroll events while there is one) and may undo.
#include <functional>
#include <memory>

#include "Platform/UI/ScrollView.h"

namespace Platform {

class GtkScrollView : public ScrollView {
  public:
    /// What the web view does for the scroll view.
    struct Page {
        std::function<void(bool)> applyScrollEnabled;  // makes the page scrollable or not
        std::function<void(bool)> reportScrolls;       // starts or stops hearing its scrolls
        std::function<void(double, double)> scrollTo;  // moves it, without waiting
    };

    explicit GtkScrollView(Page page) : page_(std::move(page)) {}

    bool bounces() const override { return bounces_; }
    void setBounces(bool bounces) override { bounces_ = bounces; }
    double decelerationRate() const override { return decelerationRate_; }
    void setDecelerationRate(double rate) override { decelerationRate_ = rate; }
    bool isScrollEnabled() const override { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) override;
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) override;
    void setContentOffset(double x, double y) override;

    /// The page scrolled: tells the delegate.
    void pageDidScroll();

  private:
    Page page_;
    bool bounces_ = true;
    double decelerationRate_ = kDecelerationRateNormal;
    bool scrollEnabled_ = true;
};

}  // namespace Platform
