/*
 * Tests the Base64 encoder and its lenient decoder against fixed vectors, OpenSSL and random data.
 * Encoding must match OpenSSL byte for byte, while decoding must ignore whatever lies outside the
 * 64 symbols, padding included. The helpers build the inputs: random bytes, OpenSSL's text for
 * them, and the set of foreign bytes that is mixed into otherwise clean text. The generators have
 * fixed seeds, so a failing case comes back on the next run.
 */
#include "QuorvelLib/Classes/QRLBase64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

namespace {

QRLData bytesOf(std::string_view text) {
    return QRLData(text.begin(), text.end());
}

QRLData randomBytes(std::mt19937& rng, std::size_t n) {
    QRLData bytes(n);
    // The conversion keeps the low 8 bits of each 32-bit random number.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

std::string opensslEncoded(const QRLData& bytes) {
    // EVP_EncodeBlock writes a terminating NUL after the text, so the buffer needs one byte more
    // than the encoded length. The count it returns leaves the NUL out, and the resize below trims
    // it.
    std::string text(QRLBase64::encodedLength(bytes.size()) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Every byte value that is not one of the 64 symbols.
std::string foreignBytes() {
    // The result holds 192 bytes, among them NUL, '=' and the bytes from 128 up, so it must be
    // handled by length and not as a C string.
    std::string foreign;
    for (int b = 0; b < 256; ++b)
        if (!QRLBase64::isAlphabetSymbol(static_cast<unsigned char>(b)))
            foreign += static_cast<char>(b);
    return foreign;
}

TEST(QRLBase64, EncodesAndDecodesTheStandardVectors) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(qrl_base64EncodedString(bytesOf(c.bytes)), c.text);
        EXPECT_EQ(base64EncodedString(bytesOf(c.bytes)), c.text);
        EXPECT_EQ(qrl_dataFromBase64String(c.text), bytesOf(c.bytes));
        EXPECT_EQ(dataFromBase64String(c.text), bytesOf(c.bytes));
    }
}

TEST(QRLBase64, EncodesEveryByteValueWithTheStandardAlphabet) {
    QRLData all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::string text = qrl_base64EncodedString(all);
    EXPECT_EQ(text, opensslEncoded(all));
    EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
    // 256 bytes make 85 groups of three and one byte over. The last full group, FC FD FE, gives
    // \"/P3+\" and the single FF gives \"/w==\", which also covers both non-alphanumeric symbols.
    EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
}

TEST(QRLBase64, DecodingSkipsEveryByteOutsideTheAlphabet) {
    // In \"Zg==Zg==\" the padding is skipped and the symbols ZgZg form one group: 25, 32, 25, 32
    // are the bits 011001 100000 011001 100000, which read as bytes 66 06 60. Decoding the two
    // halves separately would give \"ff\" instead.
    const struct {
        std::string text;
        QRLData bytes;
    } cases[] = {
        {"Zm9v YmFy", bytesOf("foobar")},
        {"Zm9v\r\nYmFy\n", bytesOf("foobar")},
        {" \tZ m 9 v\n", bytesOf("foo")},
        // A full last group keeps its 3 bytes whatever follows it.
        {"Zm9vYmFy==", bytesOf("foobar")},
        {"Zm9vYmFy\n", bytesOf("foobar")},
        {"Zm9vYmFy=\r\n", bytesOf("foobar")},
        // Padding is optional and stops nothing: symbols after it still count.
        {"Zm9vYg", bytesOf("foob")},
        {"=Z=m=9=v=", bytesOf("foo")},
        {"Zg==Zg==", QRLData{0x66, 0x06, 0x60}},
        // The URL-safe symbols are not part of this alphabet.
        {"Zm-9_v", bytesOf("foo")},
        {"Zm\xC3\xA9"
         "9v\xFF",
         bytesOf("foo")},
        {std::string("Zm\0"
                     "9v",
                     5),
         bytesOf("foo")},
        // A final group of one symbol gives nothing, of two one byte, of three two bytes.
        {"Z", {}},
        {"Zm9vY", bytesOf("foo")},
        {"Zg", bytesOf("f")},
        {"Zm8", bytesOf("fo")},
        // Bits beyond the last whole byte are dropped, not checked.
        {"Zh==", bytesOf("f")},
        {"", {}},
        {"====\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qrl_dataFromBase64String(c.text), c.bytes);
    }
}

TEST(QRLBase64, TheAlphabetIsExactlyTheSixtyFourSymbols) {
    const std::string foreign = foreignBytes();
    EXPECT_EQ(foreign.size(), 256u - 64u);
    for (char b : foreign) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(b)));
        // The byte is placed once inside the group and once after it, so it may neither split a
        // group nor add to the end.
        EXPECT_EQ(qrl_dataFromBase64String(std::string("Zm") + b + "9v" + b), bytesOf("foo"));
    }
}

TEST(QRLBase64, RoundTripsAndMatchesOpenSSLForManyLengths) {
    std::mt19937 rng(7);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    // The lengths up to 200 cover each remainder modulo 3 many times. The long ones leave
    // remainders 1, 1, 2, 0 and 2, so both padded and unpadded endings are met at size.
    for (std::size_t n : {1021u, 4096u, 65537u, 1048578u, 8u << 20}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        const QRLData bytes = randomBytes(rng, n);
        const std::string text = qrl_base64EncodedString(bytes);
        // Assertions stop at the first bad length, which avoids printing further texts of several
        // megabytes.
        ASSERT_EQ(text.size(), QRLBase64::encodedLength(n));
        ASSERT_EQ(text, opensslEncoded(bytes));
        ASSERT_EQ(qrl_dataFromBase64String(text), bytes);
    }
}

// Clean text is decoded a word at a time, text with foreign bytes one symbol at a time; both must
// give the same bytes, wherever the foreign bytes fall relative to the groups.
TEST(QRLBase64, ForeignBytesAnywhereGiveTheSameBytesAsCleanText) {
    std::mt19937 rng(11);
    const std::string foreign = foreignBytes();
    for (int density : {1, 3, 20, 100, 1000}) {
        for (std::size_t n : {0u, 1u, 2u, 5u, 17u, 64u, 999u, 20000u}) {
            SCOPED_TRACE(testing::Message()
                         << "length " << n << ", one foreign run in " << density);
            const QRLData bytes = randomBytes(rng, n);
            const std::string clean = qrl_base64EncodedString(bytes);
            std::string noisy;
            for (char symbol : clean) {
                // A density of 1 puts a foreign run before each symbol, while 1000 leaves long
                // clean stretches with rare interruptions, so the decoder has to cope with changes
                // between the two kinds of text.
                if (rng() % density == 0) {
                    // Runs of 1 to 9 bytes shift the following symbols by varying amounts against
                    // any word boundary.
                    const std::size_t run = 1 + rng() % 9;
                    for (std::size_t k = 0; k < run; ++k) noisy += foreign[rng() % foreign.size()];
                }
                noisy += symbol;
            }
            // One foreign byte at the end makes sure that even an empty or otherwise untouched
            // text contains one.
            noisy += foreign[rng() % foreign.size()];
            EXPECT_EQ(qrl_dataFromBase64String(noisy), bytes);
        }
    }
}

TEST(QRLBase64, LengthHelpersAgreeWithTheCodec) {
    for (std::size_t symbols = 0; symbols < 40; ++symbols) {
        SCOPED_TRACE(symbols);
        // Each 'A' stands for six zero bits, so only the size matters here. Five symbols give 3
        // bytes, for example, because a lone last symbol yields nothing.
        EXPECT_EQ(qrl_dataFromBase64String(std::string(symbols, 'A')).size(),
                  QRLBase64::decodedLength(symbols));
    }
    EXPECT_EQ(QRLBase64::encodedLength(0), 0u);
    // The encoded length counts padding: 1 to 3 bytes take 4 symbols, and the fourth byte opens a
    // new group of 4.
    EXPECT_EQ(QRLBase64::encodedLength(1), 4u);
    EXPECT_EQ(QRLBase64::encodedLength(3), 4u);
    EXPECT_EQ(QRLBase64::encodedLength(4), 8u);
}

}  // namespace
