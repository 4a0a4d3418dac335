// Alerts: buttons in index order, the tapped index to the callback, and no presenter → refused.
#include "Platform/UI/AlertView.h"

#include <gtest/gtest.h>

#include "Platform/Testing/RecordingPresenter.h"

namespace {

using Platform::AlertView;

TEST(AlertViewTest, TheTappedButtonsIndexReachesTheCallbackOnce) {
    const auto presenter = Platform::Testing::RecordingPresenter::make();
    // The cancel title takes index 0 and the others follow from 1, so index 2, tapped below, is
    // "Less".
    auto alert =
        std::make_shared<AlertView>("Maximum 3 photos.", "You can only select 3 photos at a time.",
                                    "Okay", std::vector<std::string>{"More", "Less"});
    std::vector<long> heard;
    alert->setCallback([&](long index) { heard.push_back(index); });
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Okay", "More", "Less"}));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);

    ASSERT_TRUE(alert->show());
    // A weak pointer does not keep the alert alive, so locking it after the reset succeeds only if
    // the presenter holds a reference.
    std::weak_ptr<AlertView> weak = alert;
    alert.reset();  // the presenter keeps it while it is shown
    ASSERT_EQ(presenter->alerts().size(), 1u);
    // This strong reference keeps the alert alive after the presenter lets go, so its visibility
    // can still be read at the end.
    const auto shown = weak.lock();
    shown->dismissWithClickedButtonIndex(7);  // no such button
    shown->dismissWithClickedButtonIndex(-1);
    EXPECT_TRUE(shown->isVisible());
    shown->dismissWithClickedButtonIndex(2);
    shown->dismissWithClickedButtonIndex(2);  // already gone
    EXPECT_EQ(heard, (std::vector<long>{2}));
    EXPECT_TRUE(presenter->alerts().empty());
    EXPECT_FALSE(shown->isVisible());
    // The installed presenter is shared by the whole process, so it is removed for the tests that
    // follow.
    Platform::Presenter::install(nullptr);
}

TEST(AlertViewTest, WithoutAPresenterShowingIsRefused) {
    Platform::Presenter::install(nullptr);
    // Without a cancel title there is no cancel index, which is reported as -1.
    auto alert = std::make_shared<AlertView>("Error", "Album Error", std::nullopt,
                                             std::vector<std::string>{"Ok"});
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    EXPECT_FALSE(alert->show());
    EXPECT_FALSE(alert->isVisible());

    const auto presenter = Platform::Testing::RecordingPresenter::make();
    // An installed presenter is not enough: show is also refused when its window is gone.
    presenter->setWindowGone(true);
    EXPECT_FALSE(alert->show());
    Platform::Presenter::install(nullptr);
}

}  // namespace
