// Serves an embedded image as the whole response: its own header block and
// exactly the bytes it announces. Any page text written before is dropped.
#ifndef CORVANE_REQUEST_IMAGE_WRITER_H_
#define CORVANE_REQUEST_IMAGE_WRITER_H_

#include <cstdint>

namespace corvane {

// The image with the numeric identifier `id`. The content type comes from
// the data's first bytes (gif, jpeg, bmp); unrecognised data is answered as
// a jpeg of length 0, a missing image as a gif of length 0, both without a
// body. Returns 1 when the image's bytes were written, 0 otherwise.
int WriteResourceImage(std::uint16_t id);
// The same for the image named `name` ("#" and decimal digits name an
// identifier).
int WriteResourceImage(const char* name);

}  // namespace corvane

#endif  // CORVANE_REQUEST_IMAGE_WRITER_H_
