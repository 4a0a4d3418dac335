#pragma once
// A web view for controller tests that records what it is asked to do: loads, page settings,
// scroll-view settings and evaluated scripts (answered by a responder). It has every page
// setting, so a test sees exactly which preferences were applied and with what value.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Geometry.h"
#include "Platform/Foundation/QRLValue.h"
#include "Platform/UI/WebView.h"

namespace testing_support {

class RecordingWebView : public Platform::WebView {
  public:
    class Scroll : public Platform::ScrollView {
      public:
        bool bounces() const override { return bounces_; }
        void setBounces(bool bounces) override { bounces_ = bounces; }
        double decelerationRate() const override { return rate_; }
        void setDecelerationRate(double rate) override { rate_ = rate; }
        bool isScrollEnabled() const override { return enabled_; }
        void setScrollEnabled(bool enabled) override { enabled_ = enabled; }
        void setContentOffset(double x, double y) override { offset = {x, y}; }

        /// The page moved to (x, y), by the user or a script: the delegate hears it.
        void scrollBy(double x, double y) {
            offset = {offset.x + x, offset.y + y};
            if (const auto d = delegate()) d->scrollViewDidScroll(*this);
        }

        Platform::Point offset;

      private:
        bool bounces_ = true;
        double rate_ = kDecelerationRateFast;  // the web view's own rate
        bool enabled_ = true;
    };

    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;
    void loadRequest(const Platform::URLRequest& request) override { requests.push_back(request); }
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    std::optional<Platform::URLRequest> request() const override { return current; }

    bool setScalesPageToFit(bool v) override { return record("scalesPageToFit", v); }
    bool setAllowsInlineMediaPlayback(bool v) override {
        return record("allowsInlineMediaPlayback", v);
    }
    bool setMediaPlaybackRequiresUserAction(bool v) override {
        return record("mediaPlaybackRequiresUserAction", v);
    }
    bool setKeyboardDisplayRequiresUserAction(bool v) override {
        return record("keyboardDisplayRequiresUserAction", v);
    }
    bool setSuppressesIncrementalRendering(bool v) override {
        return record("suppressesIncrementalRendering", v);
    }
    bool setGapBetweenPages(double v) override { return record("gapBetweenPages", v); }
    bool setPageLength(double v) override { return record("pageLength", v); }
    bool setPaginationBreakingMode(long v) override { return record("paginationBreakingMode", v); }
    bool setPaginationMode(long v) override { return record("paginationMode", v); }
    Platform::ScrollView* scrollView() override { return &scroll; }
    void setBackgroundColor(double r, double g, double b, double a) override {
        background = {r, g, b, a};
    }
    void endEditing(bool force) override { endEditingCalls.push_back(force); }
    void setHackishlyHidesInputAccessoryView(bool hides) override {
        accessoryBarSettings.push_back(hides);
        WebView::setHackishlyHidesInputAccessoryView(hides);
    }

    /// URLs of the requests loaded, oldest first.
    std::vector<std::string> loadedURLs() const;

    std::function<std::string(const std::string&)> responder;
    std::vector<std::string> scripts;
    std::vector<Platform::URLRequest> requests;
    std::vector<std::string> htmlLoads;
    std::optional<Platform::URLRequest> current;
    QRLValue applied = QRLValue::object();  // setting name → value
    Scroll scroll;
    std::vector<double> background;
    std::vector<bool> endEditingCalls;       // the force flag of each call
    std::vector<bool> accessoryBarSettings;  // each value given to the accessory-bar setter

  private:
    template <class T>
    bool record(const char* name, T value) {
        applied[name] = value;
        return true;
    }
};

}  // namespace testing_support
