// The logo's bytes, generated at build time by logo/make_logo.cpp.
#ifndef CORVANE_RESOURCES_LOGO_GIF_H_
#define CORVANE_RESOURCES_LOGO_GIF_H_

#include <cstddef>

namespace corvane {

extern const unsigned char kLogoGif[];
extern const std::size_t kLogoGifSize;

}  // namespace corvane

#endif  // CORVANE_RESOURCES_LOGO_GIF_H_
