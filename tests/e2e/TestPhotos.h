#pragma once

#include <string>

namespace vistrel::e2e {

// Files of each kind the program recognises, made with the format's own library (or by hand where
// the format is plain), with a smooth pattern so that the encoders have something to do.
std::string JpegPhoto(int width, int height);
std::string PngPhoto(int width, int height);
std::string BmpPhoto(int width, int height);  // 24 bits, bottom-up
std::string GifPhoto(int width, int height);
std::string TiffPhoto(int width, int height);
std::string WmfPicture(int width, int height);  // placeable, 96 units per inch: width × height px

}  // namespace vistrel::e2e
