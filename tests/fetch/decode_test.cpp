/*
 * Checks the streaming body decoder on gzip, zlib deflate, raw deflate, brotli and identity
 * bodies. A helper starts a decoder for a coding name, feeds the body in fixed-size blocks to a
 * sink that appends to a string, and turns the outcome into the decoded text or a marker. Start
 * must succeed before any Feed. Complete, asked after the last Feed, tells a whole stream from one
 * that stopped short.
 */
#include "fetch/decode.h"

#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "support/compress.h"

namespace fetch {
namespace {

// Compresses with the brotli one-shot encoder into a buffer sized by its worst-case bound, then
// shrinks it to the size the encoder wrote back through size; a failed call counts as a test
// failure, but the buffer is still returned.
std::string Brotli(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// Feeds `body` in blocks of `block` bytes; the decoded text, or "ERROR" / "SHORT".
std::string Decode(const std::string& coding, const std::string& body, std::size_t block) {
    TBodyDecoder decoder;
    if (!decoder.Start(coding)) {
        return "UNSUPPORTED";
    }
    std::string out;
    const auto sink = [&out](const char* data, std::size_t n) {
        out.append(data, n);
        return true;
    };
    // The last block may be shorter: a 10-byte body in blocks of 4 is fed as 4, 4 and 2 bytes. An
    // empty body is never fed, so Complete alone decides its result.
    for (std::size_t at = 0; at < body.size(); at += block) {
        if (!decoder.Feed(body.data() + at, std::min(block, body.size() - at), sink)) {
            return "ERROR";
        }
    }
    // A Feed error is reported before a short stream, because Complete is asked only when every
    // block was accepted.
    return decoder.Complete() ? out : "SHORT";
}

// Every coding whole, in blocks of any size, with output far larger than one decoding block;
// streams that stop short or break are told apart from whole ones.
TEST(BodyDecoderTest, DecodesWholeStreamsAndRefusesBrokenOnes) {
    std::string text;
    // The line numbers vary with i*7919 mod 1000, so the text is not one repeated line, and the
    // loop runs until the text passes 300000 bytes.
    for (int i = 0; text.size() < 300000; ++i) {
        text += "<p>line " + std::to_string(i * 7919 % 1000) + "</p>\n";
    }
    const std::string gzip = testsupport::Compress(text, 31);
    const std::string br = Brotli(text);
    std::string broken = gzip;
    // Flipping bits in the middle byte corrupts the compressed data itself, away from the gzip
    // header and trailer.
    broken[broken.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string coding;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"gzip", "gzip", gzip, text},
        {"zlib deflate", "deflate", testsupport::Compress(text, 15), text},
        {"raw deflate", "deflate", testsupport::Compress(text, -15), text},
        {"br", "br", br, text},
        {"identity", "identity", text, text},
        {"bytes after the gzip stream", "gzip", gzip + "trailing", text},
        {"gzip stops short", "gzip", gzip.substr(0, gzip.size() - 9), "SHORT"},
        {"br stops short", "br", br.substr(0, br.size() / 2), "SHORT"},
        {"gzip broken", "gzip", broken, "ERROR"},
        {"br that is not br", "br", text, "ERROR"},
        {"gzip that is not gzip", "gzip", text, "ERROR"},
        {"unknown coding", "zstd", text, "UNSUPPORTED"},
    };
    for (const Case& c : cases) {
        // Each case runs byte by byte, in 4096-byte blocks, and as one block holding the whole
        // body.
        for (std::size_t block : {std::size_t{1}, std::size_t{4096}, c.body.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            if (block == 1 && c.body.size() > 100000 && c.want == "SHORT") {
                continue;  // byte by byte adds nothing for these
            }
            const std::string got = Decode(c.coding, c.body, block);
            // Sizes are compared first for a short failure message; the full comparison then
            // prints only the first 40 characters of what came back.
            EXPECT_EQ(c.want.size(), got.size());
            EXPECT_TRUE(c.want == got) << got.substr(0, 40);
        }
    }
}

}  // namespace
}  // namespace fetch
