// Hex and Base64 text forms of byte buffers.
#pragma once

#include "zivra_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lower-case hex; the text is followed by a zero byte not counted in length.
zivra_buffer *getHexStringFromData(const zivra_buffer *data);
// Reads the zero-terminated hex text in the buffer (never past its length).
zivra_buffer *getDataFromHexString(const zivra_buffer *hex);
uint8_t strToChar(char high, char low);
// Standard alphabet with "=" padding; zero-terminated, length = text length.
zivra_buffer *getBase64FromData(const zivra_buffer *data);
// Reads at most length characters of the zero-terminated text.
zivra_buffer *getDataFromBase64(const zivra_buffer *base64);

#ifdef __cplusplus
}
#endif
