/*
 * Checks what the engine base class gives an engine that overrides nothing but the two methods
 * BareEngine fills in: which URL schemes it accepts, upper case included, and that it takes no
 * scheme handler. The second test covers the user agent, which is static and so shared by the
 * whole process.
 */
#include "Platform/UI/WebEngine.h"

#include <gtest/gtest.h>

namespace {

class BareEngine : public Platform::WebEngine {
  public:
    std::string defaultUserAgent() override { return "bare"; }
    std::shared_ptr<Platform::WebView> createWebView() override { return nullptr; }
};

TEST(WebEngine, BaseEngineLoadsTheStandardSchemesAndServesNone) {
    BareEngine engine;
    for (const char* url :
         {"http://a", "HTTPS://a", "file:///a", "data:,x", "about:blank", "blob:x"})
        EXPECT_TRUE(engine.canHandleRequest(Platform::URLRequest(url))) << url;
    for (const char* url : {"qrlfile://localhost/x", "vex:ready", "mailto:a@b", "relative/path"})
        EXPECT_FALSE(engine.canHandleRequest(Platform::URLRequest(url))) << url;
    EXPECT_FALSE(engine.registerURLSchemeHandler("qrlfile", nullptr));
}

// Ends by clearing the value again, since it would outlive this test.
TEST(WebEngine, ProcessUserAgentIsAbsentUntilSet) {
    EXPECT_FALSE(Platform::WebEngine::userAgent());
    Platform::WebEngine::setUserAgent("Agent (1)");
    EXPECT_EQ(Platform::WebEngine::userAgent(), std::optional<std::string>("Agent (1)"));
    Platform::WebEngine::setUserAgent(std::nullopt);
    EXPECT_FALSE(Platform::WebEngine::userAgent());
}

}  // namespace
