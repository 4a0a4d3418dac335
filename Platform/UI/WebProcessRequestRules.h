#pragma once
// How a web process's extension sorts a page's request before it leaves the page. The sorting is
// the URL protocol's, so the rules come from the layer that owns the protocol: this names what the
// extension asks of them, and `makeWebProcessRequestRules` is defined where the rules live (the
// extension's module links that code in). The extension only passes the UI process's published
// state on and follows the route it is given.
//
// Threads: the web process's main thread (where WebKit asks about requests).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/RequestFilterState.h"

namespace Platform {

/// Where a page's request goes.
enum class PageRequestRoute {
    asIs,         // on to its own URL, unchanged
    toUIProcess,  // under the private request scheme, for the UI process to answer
    cancelled,    // nowhere: the load is cancelled
};

class WebProcessRequestRules {
  public:
    virtual ~WebProcessRequestRules() = default;

    /// Replaces everything the rules decide by with `state`.
    virtual void setState(const RequestFilterState& state) = 0;
    /// The route of the request for `uri`. `withHeaders` gives the request with its method and
    /// header fields; it is called only when they decide the route.
    virtual PageRequestRoute route(std::string_view uri,
                                   const std::function<URLRequest()>& withHeaders) const = 0;
    /// The URI a request sent to the UI process goes by.
    virtual std::string uriForUIProcess(std::string_view uri) const = 0;
};

/// The URL protocol's rules, taking and refusing nothing until a state is set.
std::unique_ptr<WebProcessRequestRules> makeWebProcessRequestRules();

}  // namespace Platform
