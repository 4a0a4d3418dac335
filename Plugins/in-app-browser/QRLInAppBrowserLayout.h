#pragma once
// Where the browser screen's parts go: the web view, the toolbar, the address line and the
// activity spinner, as frames in the screen's view. The screen asks this plain record for every
// change (showing or hiding the address line or the toolbar, the toolbar moving to the top) and
// for every new size of its view, and then places its views at the frames it gives.
//
// A new size keeps each part where its autoresizing mask says: along each axis the change is
// shared among the part's flexible pieces (the margin before, the size, the margin after) in
// proportion to their sizes before the change, equally when those are all zero.
#include "Platform/Foundation/Geometry.h"

class QRLInAppBrowserLayout {
  public:
    static constexpr double kToolbarHeight = 44;
    static constexpr double kLocationBarHeight = 21;
    static constexpr double kFooterHeight = kToolbarHeight + kLocationBarHeight;  // 65
    static constexpr double kSpinnerSize = 20;
    static constexpr double kLocationBarInset = 5;
    static constexpr double kBackForwardSpace = 20;

    /// The platform's autoresizing flags.
    enum Autoresizing : unsigned {
        FlexibleNone = 0,
        FlexibleLeftMargin = 1,
        FlexibleWidth = 2,
        FlexibleRightMargin = 4,
        FlexibleTopMargin = 8,
        FlexibleHeight = 16,
        FlexibleBottomMargin = 32,
    };

    struct Part {
        Platform::Rect frame;
        unsigned autoresizingMask = FlexibleNone;
        bool hidden = false;
        friend bool operator==(const Part&, const Part&) = default;
    };

    /// The parts of a new screen whose view has `bounds`: address line and toolbar both shown,
    /// the web view above them (65 points short with `location`, else 44), the toolbar at the
    /// top when `toolbarAtTop`.
    static QRLInAppBrowserLayout createViews(Platform::Rect bounds, bool location,
                                             bool toolbarAtTop);

    /// Shows or hides the address line; nothing when it already is as asked.
    void showLocationBar(bool show);
    /// Shows or hides the toolbar; nothing when it already is as asked.
    void showToolBar(bool show, bool toolbarAtTop);
    /// Just before the screen shows: with the toolbar shown at the top, the web view starts
    /// below it and the toolbar sits `statusBarOffset` from the top.
    void rePositionViews(bool toolbarAtTop, double statusBarOffset);
    /// The view took `bounds`: every part follows its autoresizing mask.
    void resize(Platform::Rect bounds);

    Platform::Rect bounds;  // the view's own coordinates
    Part webView;
    Part toolbar;
    Part addressLabel;
    Part spinner;
    friend bool operator==(const QRLInAppBrowserLayout&, const QRLInAppBrowserLayout&) = default;
};
