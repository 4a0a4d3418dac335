/*
 * Lays the square crop editor out as child views of a caller's root and wires each button to the
 * frame it edits. A zoom or move press changes the shared frame, then calls the caller's redraw,
 * which is expected to add the views again with a fresh crop. The button actions hold a bare
 * pointer to the editor, so it must outlive the views and stay at its address.
 */
#include "Platform/UI/CropEditor.h"

#include <algorithm>
#include <string>

#include "Platform/UI/View.h"

namespace Platform {

void CropEditor::addViews(View& root, double top, std::function<void()> changed,
                          std::function<void(const Image&)> chosen) {
    const Rect bounds = root.bounds();
    // The 100 kept free holds both button rows, which end 92 below top + side. With 320 x 480
    // bounds and top 44, side is min(312, 336) = 312.
    const double side = std::max(0.0, std::min(bounds.width - 8, bounds.height - top - 100));
    auto preview = View::make({(bounds.width - side) / 2, top + 4, side, side}, View::Kind::image);
    preview->setName("cropPreview");
    preview->setImage(crop());
    root.addSubview(preview);

    struct Control {
        const char* name;
        const char* text;
        std::function<void(SquareCropFrame&, double step)> apply;
    };
    const Control controls[] = {
        {"zoomIn", "+", [](SquareCropFrame& f, double) { f.zoomBy(1.25); }},
        {"zoomOut", "−", [](SquareCropFrame& f, double) { f.zoomBy(0.8); }},
        {"moveLeft", "←", [](SquareCropFrame& f, double s) { f.moveBy(-s, 0); }},
        {"moveRight", "→", [](SquareCropFrame& f, double s) { f.moveBy(s, 0); }},
        {"moveUp", "↑", [](SquareCropFrame& f, double s) { f.moveBy(0, -s); }},
        {"moveDown", "↓", [](SquareCropFrame& f, double s) { f.moveBy(0, s); }},
    };
    double x = 4;
    const double y = top + side + 12;
    for (const auto& control : controls) {
        auto button = View::make({x, y, 40, 36}, View::Kind::button);
        button->setName(control.name);
        button->setText(control.text);
        button->setAction([this, apply = control.apply, changed] {
            // The step is measured at press time, so it follows the current zoom: a frame 200 wide
            // moves by 20.
            apply(frame_, frame_.rect().width / 10);
            if (changed) changed();
        });
        root.addSubview(button);
        x += 44;
    }
    auto choose = View::make({4, y + 44, 100, 36}, View::Kind::button);
    choose->setName("choose");
    choose->setText("Choose");
    choose->setAction([this, chosen] {
        // Without a crop the press does nothing and the editor stays up.
        if (auto image = crop(); image && chosen) chosen(*image);
    });
    root.addSubview(choose);
}

}  // namespace Platform
