#pragma once
// The scroll view of a web view: whether the page bounces at its edges, how fast a flick slows
// down and whether the user can scroll at all. Engines without an equivalent keep the values
// and report them back unchanged.
namespace Platform {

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
};

}  // namespace Platform
