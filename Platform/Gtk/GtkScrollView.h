#pragma once
// The scroll view of the WebKitGTK web view. WebKitGTK scrolls inside the page and offers no
// bouncing or deceleration setting, so those values are kept and reported back as set; turning
// scrolling off hides the page's overflow.
#include <functional>

#include "Platform/UI/ScrollView.h"

namespace Platform {

class GtkScrollView : public ScrollView {
  public:
    /// `applyScrollEnabled` makes the page scrollable or not.
    explicit GtkScrollView(std::function<void(bool)> applyScrollEnabled)
        : applyScrollEnabled_(std::move(applyScrollEnabled)) {}

    bool bounces() const override { return bounces_; }
    void setBounces(bool bounces) override { bounces_ = bounces; }
    double decelerationRate() const override { return decelerationRate_; }
    void setDecelerationRate(double rate) override { decelerationRate_ = rate; }
    bool isScrollEnabled() const override { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) override;

  private:
    std::function<void(bool)> applyScrollEnabled_;
    bool bounces_ = true;
    double decelerationRate_ = kDecelerationRateNormal;
    bool scrollEnabled_ = true;
};

}  // namespace Platform
