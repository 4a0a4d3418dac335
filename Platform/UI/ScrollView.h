#pragma once
// The scroll view of a web view: whether the page bounces at its edges, how fast a flick slows
// down and whether the user can scroll at all. Engines without an equivalent keep the values
// and report them back unchanged. Its delegate hears every scroll of the page, whoever moved it
// (the user, the page's own script, a focused field), and may move the page back.
#include <memory>

namespace Platform {

class ScrollView;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    /// The page's scroll position changed (main thread).
    virtual void scrollViewDidScroll(ScrollView& scrollView) = 0;
};

class ScrollView {
  public:
    /// The platform's deceleration rates (fraction of velocity kept per millisecond).
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;

    virtual ~ScrollView() = default;

    virtual bool bounces() const = 0;
    virtual void setBounces(bool bounces) = 0;
    virtual double decelerationRate() const = 0;
    virtual void setDecelerationRate(double rate) = 0;
    virtual bool isScrollEnabled() const = 0;
    virtual void setScrollEnabled(bool enabled) = 0;

    /// The delegate, held weakly; an empty pointer removes it. Engines that can report scrolls
    /// override this to start and stop listening; the base only keeps it.
    virtual void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    /// Moves the page so that (x, y) is its top left corner. The base does nothing.
    virtual void setContentOffset(double x, double y) { (void)x, (void)y; }

  private:
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace Platform
