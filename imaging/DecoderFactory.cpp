#include "imaging/DecoderFactory.h"

#include <stdexcept>

#include "platform/codecs/Decoders.h"
#include "platform/metafile/Metafile.h"

namespace vistrel::imaging {

std::unique_ptr<codecs::RowDecoder> openDecoder(GraphicKind kind, const codecs::ByteSource& file) {
    switch (kind) {
        case GraphicKind::Bitmap:
            return codecs::openBmp(file);
        case GraphicKind::Jpeg:
            return codecs::openJpeg(file);
        case GraphicKind::Png:
            return codecs::openPng(file);
        case GraphicKind::Gif:
            return codecs::openGif(file);
        case GraphicKind::Metafile:
            return metafile::openMetafile(file.bytes());
        case GraphicKind::Icon:
            return codecs::openIcon(file.bytes());
        case GraphicKind::Wic:
            return codecs::openTiff(file);
        case GraphicKind::None:
            break;
    }
    throw std::invalid_argument("no decoder for an unrecognised file");
}

}  // namespace vistrel::imaging
