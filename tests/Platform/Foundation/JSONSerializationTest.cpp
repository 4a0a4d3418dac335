/*
 * Checks how values become JSON text and how text becomes values again, mostly at the edges:
 * numbers JSON cannot hold, broken UTF-8, lone surrogates, deep nesting and top-level fragments.
 * Writing is compared with fixed bytes and with the library's own dump, so a faster path may not
 * change the output. Reading has two routes, one returning a whole value and one handing the root
 * element to a callback, and both are run over the same texts to show that they accept and refuse
 * alike. Failures come back as empty or false results, with a message where an error string was
 * passed.
 */
#include "Platform/Foundation/JSONSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Platform::JSONSerialization;

namespace {

TEST(JSONSerialization, RefusesWhatThePlatformWriterRefuses) {
    std::string error;
    // The bad values sit inside containers, the infinity two levels down, so a check of the
    // top-level value alone would let them through.
    const QRLValue refused[] = {
        QRLValue::array({Platform::makeData({1, 2})}),
        QRLValue::array({std::numeric_limits<double>::quiet_NaN()}),
        QRLValue::object({{"a", QRLValue::array({std::numeric_limits<double>::infinity()})}}),
    };
    for (const auto& v : refused) {
        // The string is shared by all rounds; a message left from the previous value would let the
        // check below pass with nothing reported.
        error.clear();
        EXPECT_FALSE(JSONSerialization::write(v, JSONSerialization::Layout::Compact, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(JSONSerialization, WritesInvalidUtf8Replaced) {
    // The literal is split because a hex escape takes all the hex digits after it: unsplit,
    // "\xffb" would be one escape and not a byte followed by the letter b.
    const auto text = JSONSerialization::write(QRLValue::array({std::string("a\xff"
                                                                            "b")}),
                                               JSONSerialization::Layout::Compact);
    ASSERT_TRUE(text);
    // EF BF BD is U+FFFD in UTF-8, so the one bad byte grows to three while its neighbours a and b
    // stay.
    EXPECT_EQ(*text,
              "[\"a\xEF\xBF\xBD"
              "b\"]");
}

TEST(JSONSerialization, ReadsLoneSurrogatesAsReplacementCharacter) {
    // Raw strings leave the backslashes in place, so it is the JSON reader that meets the escapes.
    // The proper pair works out as 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, which is F0 9F 98 80
    // in UTF-8. When a high surrogate is followed by an ordinary unit, just the surrogate is
    // replaced and the unit is kept.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {R"(["\ud800"])", "\xEF\xBF\xBD"},
        {R"(["x\udc00y"])", "x\xEF\xBF\xBDy"},
        {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},  // a proper pair stays
        {R"(["\ud83d\u0041"])",
         "\xEF\xBF\xBD"
         "A"},                          // high surrogate then a normal unit
        {R"(["\\ud800"])", "\\ud800"},  // an escaped backslash, no escape
    };
    for (const auto& c : cases) {
        const auto v = JSONSerialization::read(c.text, false);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ((*v)[0].get<std::string>(), c.want) << c.text;
    }
}

TEST(JSONSerialization, TopLevelAndDepthRules) {
    std::string error;
    // The flag decides whether a bare scalar may be the whole text. It does not loosen anything
    // else here: the empty text below is refused even with the flag set.
    EXPECT_FALSE(JSONSerialization::read("\"abc\"", false, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(JSONSerialization::read("\"abc\"", true));
    EXPECT_FALSE(JSONSerialization::read("[1,", false));
    EXPECT_FALSE(JSONSerialization::read("", true));
    // These depths lie on either side of the limit; the visiting test further down pins it
    // exactly, with 512 levels accepted and 513 refused.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_FALSE(JSONSerialization::read(deep, false));
    const std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(JSONSerialization::read(fine, false));
}

TEST(JSONSerialization, KeepsIntegersAndFloatsApart) {
    // Spelling decides the type: 1.0 and 1e0 equal 1 but stay floating-point. The last number is
    // 2^64 - 1, which fits no signed 64-bit integer and must come back unsigned, without rounding.
    const auto v = JSONSerialization::read("[1,1.0,1e0,18446744073709551615]", false);
    ASSERT_TRUE(v);
    EXPECT_TRUE((*v)[0].is_number_integer());
    EXPECT_TRUE((*v)[1].is_number_float());
    EXPECT_TRUE((*v)[2].is_number_float());
    EXPECT_TRUE((*v)[3].is_number_unsigned());
}

}  // namespace

namespace {

// The compact writer copies plain text in bulk; its text must be exactly the library's.
TEST(JSONSerialization, CompactTextIsExactlyTheLibrarysText) {
    // Covers quote, backslash, the control characters and DEL. NUL is tested by a separate string
    // whose length, 8, is given because construction from a plain literal would stop at the NUL.
    std::string everyAscii;
    for (int c = 1; c < 128; ++c) everyAscii += static_cast<char>(c);
    const QRLValue values[] = {
        QRLValue::array({1, -2, 3.5, 1e300, 18446744073709551615ULL, true, false, nullptr}),
        QRLValue::array(
            {everyAscii, std::string("nul\0byte", 8), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""}),
        QRLValue::object(
            {{"k\"ey\n", QRLValue::object({{"a", QRLValue::array()}, {"b", QRLValue::object()}})},
             {"/slash", "a/b"}}),
        QRLValue("bare \t string"),
        QRLValue(0.1),
    };
    for (const auto& v : values) {
        const auto text = JSONSerialization::write(v, JSONSerialization::Layout::Compact);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, v.dump(-1, ' ', false, QRLValue::error_handler_t::replace));
    }
}

}  // namespace

namespace {

// Visiting reads by the same rules as read: the same texts are refused, and what a visitor
// takes is what read gives, whichever of the two readers underneath took the text.
TEST(JSONSerialization, VisitReadsWhatReadReads) {
    const std::string justDeepEnough = std::string(512, '[') + std::string(512, ']');
    // One level past the limit. The padded text below has the same depth: its own "[" plus the 512
    // that substr(1) leaves.
    const std::string tooDeep = std::string(513, '[') + std::string(513, ']');
    // Long enough that the parser's buffers grow past their first size: the depth holds.
    const std::string longAndTooDeep =
        "[" + std::string(100000, ' ') + "\"x\"," + tooDeep.substr(1);
    const std::string texts[] = {
        R"([1,-2,3.5,"a\"b",{"k":[true,null]},{"d":1,"d":2}])",
        R"(["lone \ud800 and \udc00"])",
        R"([18446744073709551616])",  // beyond 64 bits: a floating-point number
        justDeepEnough,
        tooDeep,
        longAndTooDeep,
        "[\"a\xff\"]",
        "[1,",
        "\"fragment\"",
        "",
    };
    for (const auto& text : texts) {
        for (const bool fragments : {false, true}) {
            const auto read = JSONSerialization::read(text, fragments);
            // Stays empty unless the callback runs, so comparing it with read's result also shows
            // that a refused text never reached the visitor.
            std::optional<QRLValue> visited;
            std::string error;
            const bool ok = JSONSerialization::visit(
                text, fragments, [&](const Platform::JSONElement& e) { visited = e.toValue(); },
                &error);
            EXPECT_EQ(ok, read.has_value()) << text.substr(0, 60);
            EXPECT_EQ(visited, read) << text.substr(0, 60);
            if (!ok) {
                EXPECT_FALSE(error.empty());
            }
        }
    }
    // The loop compares the two routes with each other and would still pass if both moved the
    // limit together; these checks fix where it lies.
    EXPECT_TRUE(JSONSerialization::read(justDeepEnough, false));
    EXPECT_FALSE(JSONSerialization::read(longAndTooDeep, false));
}

// A visitor looks at elements where they stand, and may read other texts meanwhile without
// disturbing the one it is visiting.
TEST(JSONSerialization, VisitedElementsAndNestedReads) {
    const bool ok = JSONSerialization::visit(
        R"([{"QRLType":"x","data":"a","data":"b"},"text",[1,2,3],7])", false,
        [](const Platform::JSONElement& root) {
            using Kind = Platform::JSONElement::Kind;
            // A fatal assertion in a lambda leaves just the lambda, so visit's result alone would
            // not show the failure.
            ASSERT_EQ(root.kind(), Kind::Array);
            EXPECT_EQ(root.size(), 4u);
            // Elements are kept past forEach but used before the visitor returns, while the visit
            // is still running.
            std::vector<Platform::JSONElement> items;
            root.forEach([&](const Platform::JSONElement& e) {
                // Reading another text on the same thread mid-visit.
                EXPECT_EQ(JSONSerialization::read("[\"other\"]", false)->at(0), "other");
                items.push_back(e);
            });
            ASSERT_EQ(items.size(), 4u);
            EXPECT_EQ(items[0].member("data")->string(), "b");  // the last of a repeated key
            // A missing key, a member lookup on a string and string() on a number all give an
            // empty result.
            EXPECT_FALSE(items[0].member("missing"));
            EXPECT_FALSE(items[1].member("data"));
            EXPECT_EQ(items[1].string(), "text");
            EXPECT_STREQ(items[1].typeName(), "string");
            EXPECT_EQ(items[2].toValue(), QRLValue::array({1, 2, 3}));
            EXPECT_EQ(items[3].kind(), Kind::Integer);
            EXPECT_STREQ(items[3].typeName(), "number");
            EXPECT_FALSE(items[3].string());
        });
    EXPECT_TRUE(ok);
}

}  // namespace
