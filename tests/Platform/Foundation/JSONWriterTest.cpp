/*
 * Drives the incremental JSON writer through sequences of begin, key, value and end calls and
 * checks the text that finishing yields. Correct sequences must match what the whole-value writer
 * gives for an equal value, and values JSON cannot express must still leave readable text.
 * Sequences that do not form one complete value must yield no text at all. The last test hands a
 * finished text's buffer to a second writer.
 */
#include "Platform/Foundation/JSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "Platform/Foundation/JSONSerialization.h"

using Platform::JSONSerialization;
using Platform::JSONWriter;

namespace {

// Runs the calls on a fresh writer and returns the text, or nothing when finish refuses. Finishing
// is called on an rvalue, so the writer is used up by it.
std::optional<std::string> written(const std::function<void(JSONWriter&)>& write) {
    JSONWriter writer;
    write(writer);
    auto text = std::move(writer).finish();
    if (!text) return std::nullopt;
    return text->text();
}

// Written piece by piece, the text is the one the platform's writer gives for the same value.
TEST(JSONWriter, WritesWhatThePlatformWriterWrites) {
    // The 11 counts the ten characters spelled out plus the literal's own terminating NUL, so the
    // string holds two NULs, both of which must be escaped.
    const std::string awkward = std::string("q\"b\\s/\n\t\x01\0", 11) + "\xC3\xA9";
    const JSONWriter::Key repeated("k\"ey");
    const auto text = written([&](JSONWriter& w) {
        w.beginArray();
        w.beginObject();
        w.key(repeated);
        w.integerValue(-42);
        w.key("s");
        w.stringValue(awkward);
        // The same prepared key again in one object: the writer neither merges nor refuses
        // repeats, and both entries appear in the text.
        w.key(repeated);
        w.beginArray();
        w.endArray();
        w.endObject();
        w.doubleValue(1.0);
        w.doubleValue(0.1);
        w.doubleValue(1e300);
        w.boolValue(false);
        w.nullValue();
        w.value(QRLValue::object({{"n", QRLValue::array({1, 2.5})}}));
        // The call returns the place for four characters, filled here before the writer is used
        // again.
        std::memcpy(w.plainStringValue(4), "QUJD", 4);
        w.endArray();
    });
    ASSERT_TRUE(text);
    QRLValue object = QRLValue::object();
    object["k\"ey"] = -42;
    object["s"] = awkward;
    // Indexing with the key again would overwrite the -42, so the second entry is appended to the
    // underlying container directly.
    object.get_ref<QRLValue::object_t&>().emplace_back("k\"ey", QRLValue::array());
    const QRLValue same =
        QRLValue::array({object, 1.0, 0.1, 1e300, false, nullptr,
                         QRLValue::object({{"n", QRLValue::array({1, 2.5})}}), "QUJD"});
    EXPECT_EQ(*text, *JSONSerialization::write(same, JSONSerialization::Layout::Compact));
}

// What JSON cannot hold still gives a text that reads back: non-finite numbers are null,
// invalid UTF-8 is replaced, a value the platform writer refuses is null.
TEST(JSONWriter, TextAlwaysReadsBack) {
    const auto text = written([](JSONWriter& w) {
        w.beginArray();
        w.doubleValue(std::numeric_limits<double>::infinity());
        w.doubleValue(std::nan(""));
        w.stringValue("a\xff");
        w.value(QRLValue::array({Platform::makeData({1})}));
        w.endArray();
    });
    ASSERT_TRUE(text);
    // The array holding binary data turns into a single null, not [null]: the refused value is
    // replaced as a whole.
    EXPECT_EQ(*text, "[null,null,\"a\xEF\xBF\xBD\",null]");
    EXPECT_TRUE(JSONSerialization::read(*text, false));
}

TEST(JSONWriter, OnlyACompleteValueIsAText) {
    // The mistakes are not reported by the calls themselves; they show in finish returning
    // nothing.
    const std::function<void(JSONWriter&)> malformed[] = {
        [](JSONWriter&) {},                                    // nothing
        [](JSONWriter& w) { w.beginArray(); },                 // left open
        [](JSONWriter& w) { w.endObject(); },                  // closed without opening
        [](JSONWriter& w) { w.beginArray(), w.endObject(); },  // closed by the wrong end
        [](JSONWriter& w) { w.nullValue(), w.nullValue(); },   // two top-level values
        [](JSONWriter& w) { w.beginObject(), w.nullValue(), w.endObject(); },  // value, no key
        [](JSONWriter& w) { w.beginObject(), w.key("a"), w.endObject(); },     // key, no value
        [](JSONWriter& w) { w.beginObject(), w.key("a"), w.key("b"); },
        [](JSONWriter& w) { w.beginArray(), w.key("a"), w.nullValue(), w.endArray(); },
    };
    for (std::size_t i = 0; i < std::size(malformed); ++i) {
        EXPECT_FALSE(written(malformed[i])) << "case " << i;
    }
    EXPECT_EQ(written([](JSONWriter& w) { w.stringValue("alone"); }), "\"alone\"");
}

TEST(JSONWriter, ReusesTheRoomOfAnEarlierText) {
    JSONWriter first;
    // Far longer than the "7" written later, so a matching capacity at the end points to the old
    // buffer and not to a new small string.
    first.stringValue(std::string(1000, 'x'));
    std::string room = std::move(*std::move(first).finish()).take();
    // Must be read before the move below, which gives the buffer away.
    const auto capacity = room.capacity();
    JSONWriter second(std::move(room));
    second.integerValue(7);
    const auto text = std::move(second).finish();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "7");
    EXPECT_EQ(text->text().capacity(), capacity);
}

}  // namespace
