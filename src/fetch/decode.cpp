/*
 * Turns a compressed HTTP body back into its bytes, block by block as it arrives, and hands each
 * decoded block to a caller's sink. Start resets all state and picks the decoder from the content
 * coding. Feed is then called for each received block and dispatches to a zlib stream or a Brotli
 * stream, each held behind a pointer. Complete tells afterwards whether the stream reached its own
 * end. The zlib path keeps the first "deflate" bytes, so a stream without its zlib header can be
 * read a second time as raw deflate.
 */
#include "fetch/decode.h"

#include <array>

#include <brotli/decode.h>
#include <zlib.h>

namespace fetch {

namespace {
// Size of each decoded block handed to the sink, and also the limit on the "deflate" bytes kept
// for a second reading.
constexpr std::size_t kOutBlock = 64 * 1024;
}  // namespace

// Owns one inflate stream. `open` records whether inflateInit2 succeeded, so inflateEnd runs once
// for each successful start, including when Open is called again for the raw-stream retry.
struct TBodyDecoder::TZlib {
    z_stream z{};
    bool open = false;
    std::array<char, kOutBlock> out{};

    ~TZlib() { Close(); }
    bool Open(int windowBits) {
        Close();
        // A fresh z_stream, with null allocators and no pending input, is needed before every
        // inflateInit2.
        z = z_stream{};
        open = inflateInit2(&z, windowBits) == Z_OK;
        return open;
    }
    void Close() {
        if (open) {
            inflateEnd(&z);
            open = false;
        }
    }
};

struct TBodyDecoder::TBrotli {
    // The state is null when Brotli cannot create it; Start checks for that before any use.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state{
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance};
    std::array<char, kOutBlock> out{};
};

TBodyDecoder::TBodyDecoder() = default;
TBodyDecoder::~TBodyDecoder() = default;

const char* TBodyDecoder::Accepted() {
    return "gzip, deflate, br";
}

// Back to pass-through with no stream; Complete stays true until Start picks a compressed coding.
void TBodyDecoder::Reset() {
    kind_ = TKind::None;
    deflate_ = false;
    started_ = false;
    complete_ = true;
    replay_.clear();
    zlib_.reset();
    brotli_.reset();
    error_.clear();
}

bool TBodyDecoder::Start(std::string_view coding) {
    Reset();
    if (coding.empty() || coding == "identity") {
        return true;
    }
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        zlib_ = std::make_unique<TZlib>();
        // "deflate" opens with 15, which accepts a zlib header only; FeedZlib switches it to -15,
        // a raw stream, when that header is not there.
        deflate_ = coding == "deflate";
        // 15 + 32: a gzip or a zlib header, told apart by the stream itself.
        if (!zlib_->Open(deflate_ ? 15 : 15 + 32)) {
            error_ = "cannot start decoding " + std::string(coding);
            return false;
        }
        kind_ = TKind::Zlib;
    } else if (coding == "br") {
        brotli_ = std::make_unique<TBrotli>();
        if (!brotli_->state) {
            error_ = "cannot start decoding br";
            return false;
        }
        kind_ = TKind::Brotli;
    } else {
        error_ = "content coding \"" + std::string(coding) + "\" is not supported";
        return false;
    }
    // Only a compressed coding can be incomplete; a pass-through body counts as whole whatever
    // arrives.
    complete_ = false;
    return true;
}

bool TBodyDecoder::Complete() const {
    return complete_;
}

bool TBodyDecoder::Feed(const char* data, std::size_t length, const TSink& sink) {
    switch (kind_) {
        case TKind::None:
            // An empty block never reaches the sink; any other block passes through unchanged.
            if (length == 0 || sink(data, length)) {
                return true;
            }
            error_ = "the body was refused";
            return false;
        case TKind::Zlib:
            return FeedZlib(data, length, sink);
        case TKind::Brotli:
            return FeedBrotli(data, length, sink);
    }
    return false;
}

bool TBodyDecoder::FeedZlib(const char* data, std::size_t length, const TSink& sink) {
    if (length == 0 || complete_) {
        return true;  // bytes after the end of the stream are not part of the document
    }
    z_stream& z = zlib_->z;
    started_ = true;
    // Until "deflate" has produced output, its bytes are kept to be read again as a raw stream.
    const bool mayRetry = deflate_ && z.total_out == 0 && replay_.size() < kOutBlock;
    // The size check comes before the append, so the kept bytes can exceed kOutBlock by one block:
    // 60 KiB kept plus a 10 KiB block makes 70 KiB. Once the limit is passed, a header error is
    // reported as corruption.
    if (mayRetry) {
        replay_.append(data, length);
    }
    // inflate reads the caller's bytes in place; none of them are copied.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(length);
    for (;;) {
        // Every round reuses the whole output block, so the sink must take or copy the bytes
        // before the next round.
        z.next_out = reinterpret_cast<Bytef*>(zlib_->out.data());
        z.avail_out = static_cast<uInt>(zlib_->out.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = zlib_->out.size() - z.avail_out;
        if (rc == Z_DATA_ERROR && mayRetry && z.total_out == 0) {
            // "deflate" sent without its zlib header: read it again as a raw stream.
            deflate_ = false;
            if (!zlib_->Open(-15)) {
                error_ = "cannot start decoding deflate";
                return false;
            }
            // The retry feeds every byte kept so far, including the current block, which was
            // appended above. deflate_ is now false, so the recursive call cannot retry a second
            // time.
            const std::string again = std::move(replay_);
            replay_.clear();
            return FeedZlib(again.data(), again.size(), sink);
        }
        // Z_BUF_ERROR only says that no progress was possible with this input, which is normal
        // when a block ends in mid-symbol; decoding waits for the next Feed.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            error_ = "the compressed body is corrupt";
            return false;
        }
        if (produced > 0 && !sink(zlib_->out.data(), produced)) {
            error_ = "the body was refused";
            return false;
        }
        // Input left after Z_STREAM_END in this block is dropped, as later blocks are dropped by
        // the check at the top.
        complete_ = rc == Z_STREAM_END;
        // Done with this block: the stream ended, no progress is possible, or all input is in
        // and all output out.
        if (complete_ || rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) {
            return true;
        }
    }
}

bool TBodyDecoder::FeedBrotli(const char* data, std::size_t length, const TSink& sink) {
    if (length == 0 || complete_) {
        return true;
    }
    started_ = true;
    const auto* next = reinterpret_cast<const std::uint8_t*>(data);
    std::size_t left = length;
    while (!complete_) {
        auto* out = reinterpret_cast<std::uint8_t*>(brotli_->out.data());
        std::size_t room = brotli_->out.size();
        const BrotliDecoderResult rc =
            BrotliDecoderDecompressStream(brotli_->state.get(), &left, &next, &room, &out, nullptr);
        const std::size_t produced = brotli_->out.size() - room;
        if (rc == BROTLI_DECODER_RESULT_ERROR) {
            error_ = "the compressed body is corrupt";
            return false;
        }
        if (produced > 0 && !sink(brotli_->out.data(), produced)) {
            error_ = "the body was refused";
            return false;
        }
        complete_ = rc == BROTLI_DECODER_RESULT_SUCCESS;
        // This block is used up; the decoder keeps its state for the next Feed. The other results
        // loop on: NEEDS_MORE_OUTPUT gets a fresh block, and SUCCESS ends the loop, leaving any
        // later bytes unread.
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            break;
        }
    }
    return true;
}

}  // namespace fetch
