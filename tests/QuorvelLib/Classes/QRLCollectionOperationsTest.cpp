/*
 * Pins down how the collection helpers treat missing, null and wrongly typed entries. The
 * dictionary lookups share one constant dictionary with an entry of each kind, and the array
 * lookups fall back to the caller's default. The queue helpers work on a plain deque and report an
 * empty queue through their result instead of failing.
 */
#include "QuorvelLib/Classes/QRLCollectionOperations.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

namespace ops = QRLCollectionOperations;

const QRLValue kDict = {
    {"mode", "Local"}, {"count", "42"}, {"n", 7.9}, {"list", {1}}, {"nothing", nullptr}};

TEST(QRLCollectionOperations, DictionaryQuestions) {
    // Text is compared without regard to case, so \"LOCAL\" matches the stored \"Local\".
    EXPECT_TRUE(ops::existsValue(kDict, "LOCAL", "mode"));
    EXPECT_FALSE(ops::existsValue(kDict, "cloud", "mode"));
    EXPECT_FALSE(ops::existsValue(kDict, "7.9", "n"));  // only text compares
    EXPECT_FALSE(ops::existsValue(kDict, "x", "absent"));

    // Text holding a number is converted, and a fraction is cut off rather than rounded: 7.9
    // becomes 7.
    EXPECT_EQ(ops::integerValueForKey(kDict, "count", 5), 42);
    EXPECT_EQ(ops::integerValueForKey(kDict, "n", 5), 7);
    EXPECT_EQ(ops::integerValueForKey(kDict, "absent", 5), 5);
    EXPECT_EQ(ops::integerValueForKey(kDict, "count", 5, {0, 10}), 10);
    // The range applies to the default as well, so -3 is raised to 0.
    EXPECT_EQ(ops::integerValueForKey(kDict, "absent", -3, {0, 10}), 0);

    bool isArray = false, isNull = false, isNumber = false, isString = false;
    EXPECT_TRUE(ops::typeValueForKey(kDict, "list", &isArray, &isNull, &isNumber, &isString));
    EXPECT_TRUE(isArray);
    EXPECT_FALSE(isNull || isNumber || isString);
    // A caller may pass null for the flags it does not need.
    EXPECT_TRUE(ops::typeValueForKey(kDict, "n", nullptr, nullptr, &isNumber, nullptr));
    EXPECT_TRUE(isNumber);
    EXPECT_TRUE(ops::valueForKeyIsNull(kDict, "nothing"));
    EXPECT_TRUE(ops::valueForKeyIsString(kDict, "mode"));
    EXPECT_TRUE(ops::valueForKeyIsNumber(kDict, "n"));
    EXPECT_FALSE(ops::valueForKeyIsArray(kDict, "absent"));

    // Only keys are lowered; the value \"Y\" keeps its case.
    EXPECT_EQ(ops::dictionaryWithLowercaseKeys({{"BackupWebStorage", 1}, {"X", "Y"}}),
              (QRLValue{{"backupwebstorage", 1}, {"x", "Y"}}));
}

TEST(QRLCollectionOperations, ArrayLookupWithDefault) {
    const QRLValue array = {1, nullptr, "x"};
    EXPECT_EQ(ops::objectAtIndex(array, 0, QRLValue("d")), QRLValue(1));
    // A null element counts as missing and gives the default, just like index 3, the first one
    // past the end.
    EXPECT_EQ(ops::objectAtIndex(array, 1, QRLValue("d")), QRLValue("d"));
    EXPECT_EQ(ops::objectAtIndex(array, 3, QRLValue("d")), QRLValue("d"));
    EXPECT_EQ(ops::objectAtIndex(QRLValue("not an array"), 0, std::nullopt), std::nullopt);
}

TEST(QRLCollectionOperations, QueueOperations) {
    std::deque<int> queue;
    EXPECT_FALSE(ops::dequeue(queue));
    EXPECT_FALSE(ops::queueHead(queue));
    EXPECT_TRUE(queue.empty());
    ops::enqueue(queue, 1);
    ops::enqueue(queue, 2);
    // Looking at the head leaves it in place, so the dequeue that follows returns the same 1.
    EXPECT_EQ(ops::queueHead(queue), 1);
    EXPECT_EQ(ops::dequeue(queue), 1);
    EXPECT_EQ(ops::pop(queue), 2);
    EXPECT_FALSE(ops::pop(queue));
}

}  // namespace
