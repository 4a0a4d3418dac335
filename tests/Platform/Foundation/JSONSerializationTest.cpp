/*
 * Checks which values and texts JSONSerialization takes and what it makes of them. Writing refuses
 * values that JSON cannot express but repairs invalid UTF-8, and reading repairs broken surrogate
 * escapes in the same way. The flag given to read decides whether a bare value may stand at the
 * top level. Compact output is compared with the JSON library's own dump, which serves as the
 * reference.
 */
#include "Platform/Foundation/JSONSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Platform::JSONSerialization;

namespace {

TEST(JSONSerialization, RefusesWhatThePlatformWriterRefuses) {
    std::string error;
    // Binary data, NaN and infinity have no JSON form. The last case hides its value inside an
    // array in an object, so the check has to go through nested values.
    const QRLValue refused[] = {
        QRLValue::array({Platform::makeData({1, 2})}),
        QRLValue::array({std::numeric_limits<double>::quiet_NaN()}),
        QRLValue::object({{"a", QRLValue::array({std::numeric_limits<double>::infinity()})}}),
    };
    for (const auto& v : refused) {
        // Emptied on each round, so that a message left by the previous value cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(JSONSerialization::write(v, JSONSerialization::Layout::Compact, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(JSONSerialization, WritesInvalidUtf8Replaced) {
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xff escape.
    const auto text = JSONSerialization::write(QRLValue::array({std::string("a\xff"
                                                                            "b")}),
                                               JSONSerialization::Layout::Compact);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "[\"a\xEF\xBF\xBD"
              "b\"]");
}

TEST(JSONSerialization, ReadsLoneSurrogatesAsReplacementCharacter) {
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
    EXPECT_FALSE(JSONSerialization::read("\"abc\"", false, &error));
    EXPECT_FALSE(error.empty());
    // The same text passes once the flag allows a top-level value that is no array or object;
    // empty text is refused even then.
    EXPECT_TRUE(JSONSerialization::read("\"abc\"", true));
    EXPECT_FALSE(JSONSerialization::read("[1,", false));
    EXPECT_FALSE(JSONSerialization::read("", true));
    // 600 nested arrays are too many and 500 are accepted, so the limit lies somewhere between.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_FALSE(JSONSerialization::read(deep, false));
    const std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(JSONSerialization::read(fine, false));
}

TEST(JSONSerialization, KeepsIntegersAndFloatsApart) {
    // The spelling decides the type: 1.0 and 1e0 are floats although their value is whole. The
    // last number is 2^64 - 1, which fits only an unsigned 64-bit integer.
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
    std::string everyAscii;
    // Covers the quote, the backslash and the control characters, where bulk copying has to stop
    // for an escape. NUL is left to the string below, whose explicit length of 8 keeps it from
    // ending there.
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
        // The reference is dumped without indentation, with non-ASCII text left as it is and
        // invalid UTF-8 replaced.
        EXPECT_EQ(*text, v.dump(-1, ' ', false, QRLValue::error_handler_t::replace));
    }
}

}  // namespace
