#pragma once
// The invisible screen the orientation plugin presents for a moment, so that the interface turns
// to an orientation it allows: its view is clear and it lets the presenter's view show through.
// Main thread only, as every screen.
#include <string>

#include "Platform/UI/ViewController.h"

class ForcedViewController : public Platform::ViewController {
  public:
    /// For the orientation value the page asked for.
    explicit ForcedViewController(std::string calledWith);

    const std::string& calledWith() const { return calledWith_; }

    /// Portrait only (2) when the value names "portrait" anywhere, else landscape left and right
    /// (24) when it names "landscape", else all four (30). Letter case counts.
    static unsigned long maskForValue(const std::string& calledWith);
    unsigned long supportedInterfaceOrientations() const override {
        return maskForValue(calledWith_);
    }

  protected:
    void loadView() override;

  private:
    std::string calledWith_;
};
