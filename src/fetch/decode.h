#pragma once

// The decoding of a compressed body (gzip, deflate, br) as it arrives. Decoded here rather than
// by libcurl, which takes a stream that stops short of its end for a whole one: a body that is
// cut off or corrupt must fail its fetch, never pass for the document. Used on one thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fetch {

class TBodyDecoder final {
public:
    // Receives each block of decoded bytes; false stops the decoding.
    using TSink = std::function<bool(const char* data, std::size_t length)>;

    TBodyDecoder();
    ~TBodyDecoder();
    TBodyDecoder(const TBodyDecoder&) = delete;
    TBodyDecoder& operator=(const TBodyDecoder&) = delete;

    // The codings asked for in requests ("gzip, deflate, br"), as the value of Accept-Encoding.
    static const char* Accepted();

    // Begins a body in `coding` (a "content-encoding" value, lower case); "" and "identity"
    // pass the bytes through. False for a coding this decoder cannot read.
    bool Start(std::string_view coding);
    // Decodes the next bytes of the body. False when they are not valid in the coding, or when
    // `sink` refused a block; `Error()` says which.
    bool Feed(const char* data, std::size_t length, const TSink& sink);
    // The body so far is a whole stream (always true when passing through).
    bool Complete() const;
    bool Active() const { return kind_ != TKind::None; }
    const std::string& Error() const { return error_; }

private:
    enum class TKind { None, Zlib, Brotli };
    struct TZlib;
    struct TBrotli;
    bool FeedZlib(const char* data, std::size_t length, const TSink& sink);
    bool FeedBrotli(const char* data, std::size_t length, const TSink& sink);
    void Reset();

    TKind kind_ = TKind::None;
    bool deflate_ = false;  // "deflate": a zlib stream, or a raw one as some servers send
    bool started_ = false;  // bytes were fed
    bool complete_ = true;
    std::string replay_;  // "deflate" bytes fed before any output
    std::unique_ptr<TZlib> zlib_;
    std::unique_ptr<TBrotli> brotli_;
    std::string error_;
};

}  // namespace fetch
