#pragma once
// A navigation stack inside one presented screen: the top screen fills the space below a
// navigation bar that shows the top screen's title and right bar button (a Cancel, Done or
// titled button); the bar can be hidden. Pushing and popping change the top screen in place.
// The bar and the top screen's view are subviews of the controller's own view, named
// "navigationBar", "navigationTitle" and "navigationRightButton" for tests. Main thread only.
#include <memory>
#include <vector>

#include "Platform/UI/ViewController.h"

namespace Platform {

class NavigationController : public ViewController {
  public:
    static constexpr double kNavigationBarHeight = 44;

    /// A stack whose first screen is `root`.
    static std::shared_ptr<NavigationController> withRootViewController(
        std::shared_ptr<ViewController> root);
    NavigationController() = default;

    /// Makes `root` the first screen; false when the stack is not empty or `root` cannot join.
    bool initWithRootViewController(std::shared_ptr<ViewController> root);
    /// Puts `controller` on top; false when it is null, in a stack already or presented.
    bool pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    /// Takes the top screen off and gives it; null when only the first screen is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    /// Takes every screen above the first off, giving them bottom first.
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const {
        return stack_.empty() ? nullptr : stack_.back();
    }

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    /// Where the bar is and where the top screen goes, in the controller's view.
    Rect navigationBarFrame() const;
    Rect contentFrame() const;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

  protected:
    void viewDidLoad() override;

  private:
    friend class ViewController;

    /// Redraws the bar for the top screen.
    void updateNavigationBar();
    /// Lays the bar and the top screen's view out in the controller's view.
    void layOut();
    bool accepts(const std::shared_ptr<ViewController>& controller) const;
    bool isShown() const;

    std::vector<std::shared_ptr<ViewController>> stack_;  // owned, first screen first
    std::shared_ptr<View> bar_;                           // owned by the view while shown
    bool barHidden_ = false;
};

}  // namespace Platform
