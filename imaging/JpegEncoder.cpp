#include "imaging/JpegEncoder.h"

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "imaging/ResourceError.h"

// libjpeg reports errors through a callback that must not return; it longjmps back to the
// setjmp of the member function that called into libjpeg, which turns the message into an
// exception. Nothing with a destructor lives between a setjmp and libjpeg's calls.
namespace vistrel::imaging {
namespace {

constexpr std::size_t kWriteBufferBytes = 64 * 1024;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 128];
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr, int) {}

}  // namespace

struct JpegEncoder::State {
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    jpeg_destination_mgr destination{};
    std::array<JOCTET, kWriteBufferBytes> buffer{};
    ByteSink sink;
    bool created = false;
    int writeError = 0;  // errno of a failed write

    ~State() {
        if (created) {
            jpeg_destroy_compress(&cinfo);
        }
    }

    [[noreturn]] void fail() const {
        if (isResourceShortage(writeError)) {
            throw ResourceError(writeError, std::generic_category(), "JPEG encoder: writing");
        }
        throw EncodeError(std::string("JPEG encoder: ") + errors.message);
    }

    // Called from inside libjpeg: failures leave by the error jump.
    void writeOut(std::size_t count) {
        const int error = sink(std::span<const std::uint8_t>(buffer.data(), count));
        if (error != 0) {
            writeError = error;
            std::snprintf(errors.message, sizeof errors.message, "writing the file failed: %s",
                          std::strerror(error));
            std::longjmp(errors.jump, 1);
        }
    }

    static State& of(j_compress_ptr cinfo) { return *static_cast<State*>(cinfo->client_data); }

    static void initDestination(j_compress_ptr cinfo) {
        State& self = of(cinfo);
        self.destination.next_output_byte = self.buffer.data();
        self.destination.free_in_buffer = self.buffer.size();
    }

    static boolean emptyBuffer(j_compress_ptr cinfo) {
        State& self = of(cinfo);
        self.writeOut(self.buffer.size());
        initDestination(cinfo);
        return TRUE;
    }

    static void termDestination(j_compress_ptr cinfo) {
        State& self = of(cinfo);
        self.writeOut(self.buffer.size() - self.destination.free_in_buffer);
    }
};

JpegEncoder::JpegEncoder(ByteSink sink, std::uint32_t width, std::uint32_t height,
                         JpegSettings settings)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.sink = std::move(sink);
    s.cinfo.err = jpeg_std_error(&s.errors.pub);
    s.errors.pub.error_exit = onError;
    s.errors.pub.emit_message = onMessage;
    if (setjmp(s.errors.jump) != 0) {
        s.fail();
    }
    s.created = true;
    jpeg_create_compress(&s.cinfo);
    s.cinfo.client_data = &s;
    s.destination.init_destination = State::initDestination;
    s.destination.empty_output_buffer = State::emptyBuffer;
    s.destination.term_destination = State::termDestination;
    s.cinfo.dest = &s.destination;

    s.cinfo.image_width = width;
    s.cinfo.image_height = height;
    s.cinfo.input_components = 3;
    s.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&s.cinfo);  // YCbCr with 2 × 2 luma sampling, JFIF, Huffman, no restarts
    jpeg_set_quality(&s.cinfo, settings.quality, TRUE);
    if (settings.floatDct) {
        s.cinfo.dct_method = JDCT_FLOAT;
    }
    s.cinfo.optimize_coding = FALSE;
    s.cinfo.write_JFIF_header = TRUE;
    s.cinfo.JFIF_major_version = 1;
    s.cinfo.JFIF_minor_version = 1;
    s.cinfo.density_unit = 0;
    s.cinfo.X_density = 1;
    s.cinfo.Y_density = 1;
    s.cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&s.cinfo, TRUE);
}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::writeRow(std::span<const std::uint8_t> rgb) {
    State& s = *state_;
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPLE*>(rgb.data());
    if (setjmp(s.errors.jump) != 0) {
        s.fail();
    }
    jpeg_write_scanlines(&s.cinfo, &row, 1);
}

void JpegEncoder::finish() {
    State& s = *state_;
    if (setjmp(s.errors.jump) != 0) {
        s.fail();
    }
    jpeg_finish_compress(&s.cinfo);
}

}  // namespace vistrel::imaging
