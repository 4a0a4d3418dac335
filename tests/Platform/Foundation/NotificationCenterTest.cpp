/*
 * Exercises a centre that passes posted notifications to callbacks filtered by name and object.
 * Delivery runs inside post(), so the tests read counters and recorded strings right after it
 * returns. Each observer is tied to a subscriber held elsewhere by shared_ptr and ends with it,
 * which is why the tests keep their subscribers in local variables. Most cases then change the set
 * of observers, before or during a post, and check who is still called.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Notification;
using Platform::NotificationCenter;

// Each test uses names of its own: the default centre is shared by the whole process.
struct Subscriber {
    std::vector<std::string> seen;
};

TEST(NotificationCenter, DeliversSynchronouslyInSubscriptionOrderByNameAndObject) {
    NotificationCenter center;
    auto a = std::make_shared<Subscriber>();
    auto b = std::make_shared<Subscriber>();
    auto view = std::make_shared<int>(1);
    auto otherView = std::make_shared<int>(2);
    std::vector<std::string> order;
    // The observer with the narrowest filter belongs to b but is added first, so the expected
    // order can only come from the order of subscription, not from grouping by subscriber.
    center.addObserver(b, "Reset", view, [&](const Notification&) { order.push_back("b(view)"); });
    center.addObserver(a, "Reset", nullptr,
                       [&](const Notification&) { order.push_back("a(any)"); });
    center.addObserver(a, "Other", nullptr,
                       [&](const Notification&) { order.push_back("a(other)"); });
    // An empty name matches every name, just as a null object matches every object.
    center.addObserver(b, "", nullptr,
                       [&](const Notification& n) { order.push_back("b(all:" + n.name() + ")"); });

    center.post("Reset", view);
    EXPECT_EQ(order, (std::vector<std::string>{"b(view)", "a(any)", "b(all:Reset)"}));
    order.clear();
    center.post("Reset", otherView);
    EXPECT_EQ(order, (std::vector<std::string>{"a(any)", "b(all:Reset)"}));
    order.clear();
    center.post(std::string("Reset"));  // no object: object-filtered observers do not match
    EXPECT_EQ(order, (std::vector<std::string>{"a(any)", "b(all:Reset)"}));
}

TEST(NotificationCenter, ObserverEndsWithItsSubscriber) {
    NotificationCenter center;
    int calls = 0;
    auto subscriber = std::make_shared<Subscriber>();
    center.addObserver(subscriber, "Ping", nullptr, [&](const Notification&) { ++calls; });
    center.post(std::string("Ping"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 1u);
    // This drops the last reference, so the centre must not own the subscriber. Nobody calls
    // removeObserver, yet the next post skips the callback and the count falls to 0.
    subscriber.reset();
    center.post(std::string("Ping"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, ObjectFilterDoesNotMatchADestroyedObjectsAddress) {
    NotificationCenter center;
    auto subscriber = std::make_shared<Subscriber>();
    int calls = 0;
    auto view = std::make_shared<int>(1);
    // The raw address is kept only to build a second shared_ptr at the same place. That pointer
    // has its own ownership record and a deleter that does nothing, since the int is already
    // freed; the address is never read through.
    const void* address = view.get();
    center.addObserver(subscriber, "Reset", view, [&](const Notification&) { ++calls; });
    view.reset();
    // Whatever is allocated at the old address now is another object.
    auto reused = std::shared_ptr<const void>(address, [](const void*) {});
    // The address equals the one the observer was registered with, so a filter that compared bare
    // pointers would call it. The filter has to notice that the original object has ended.
    center.post(Notification("Reset", reused, nullptr));
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, RemovalDuringDeliveryStopsLaterCallsAndAdditionsWaitForTheNextPost) {
    NotificationCenter center;
    auto first = std::make_shared<Subscriber>();
    auto second = std::make_shared<Subscriber>();
    int secondCalls = 0, lateCalls = 0;
    // The first callback changes the observer list while the post is walking it. It runs before
    // the second observer because it was added earlier, so the removal takes effect before that
    // one's turn.
    center.addObserver(first, "Go", nullptr, [&](const Notification&) {
        center.removeObserver(second.get());
        center.addObserver(first, "Go", nullptr, [&](const Notification&) { ++lateCalls; });
    });
    center.addObserver(second, "Go", nullptr, [&](const Notification&) { ++secondCalls; });
    center.post(std::string("Go"));
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(lateCalls, 0);
    // The callback runs again here and adds another late observer, but only the one added during
    // the first post is called, hence 1 and not 2.
    center.post(std::string("Go"));
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenter, RemovesByTokenByNameAndBySubscriber) {
    NotificationCenter center;
    auto s = std::make_shared<Subscriber>();
    int a = 0, b = 0, c = 0;
    // The token names this single registration, so removing by it leaves the same subscriber's "B"
    // and "C" in place.
    const auto token = center.addObserver(s, "A", nullptr, [&](const Notification&) { ++a; });
    center.addObserver(s, "B", nullptr, [&](const Notification&) { ++b; });
    center.addObserver(s, "C", nullptr, [&](const Notification&) { ++c; });
    center.removeObserver(token);
    center.removeObserver(s.get(), "B");
    for (const char* name : {"A", "B", "C"}) center.post(std::string(name));
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(c, 1);
    center.removeObserver(s.get());
    center.post(std::string("C"));
    EXPECT_EQ(c, 1);
}

TEST(NotificationCenter, ObjectKeepsItsTypeForTheObserver) {
    NotificationCenter center;
    auto s = std::make_shared<Subscriber>();
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const int> number;
    center.addObserver(s, "Token", nullptr, [&](const Notification& n) {
        // The object is posted as a shared_ptr to std::string. Asking for that type gives it back,
        // while asking for int gives null instead of a reinterpreted pointer. The copy in text
        // keeps the string alive after the posted temporary is gone.
        text = n.objectAs<std::string>();
        number = n.objectAs<int>();
    });
    center.post("Token", std::make_shared<std::string>("c0ffee"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "c0ffee");
    EXPECT_FALSE(number);
}

}  // namespace
