// The two forms of a stored photo.
//
// Legacy: Valor holds hexadecimal text of a zlib stream (RFC 1950) whose
// inflated bytes are the photo's XPM text; Tamanho holds the inflated size.
// New: Valor holds one line of Base64 text (RFC 4648) of a baseline JFIF file
// of quality 50; Tamanho holds that text's length.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Grafico.h"

// Hexadecimal pairs (8-bit characters) to bytes; an odd last character is
// ignored. Fails with "Caracter inválido para conversão " and the first bad pair.
std::string HexParaBinario(std::string_view texto);

// Legacy payload to bitmap: hexadecimal, inflate into exactly tamanho bytes,
// split into lines, read as XPM (enabled). The bitmap belongs to the caller.
// A negative tamanho fails with "stream error" when there are bytes to
// inflate; a tamanho beyond what the bytes can inflate to costs no memory.
std::unique_ptr<TBitmap> HexParaBitmap(std::u16string_view valor, std::int64_t tamanho);

// Bitmap to the Base64 text of its quality-50 JPEG; empty for an image
// without pixels. Fails with "JPEG error #%d".
std::u16string BitmapParaBase64(const TBitmap& imagem);

// A photo without pixels would encode to empty text: stored, it would replace
// the legacy payload with nothing any later run can read.
inline const char* const KMsgFotoSemPixels = "A foto não tem pixels: largura ou altura 0";

// One row's legacy payload to its new payload: HexParaBitmap, then `mostrar`
// with the decoded bitmap (when given), then BitmapParaBase64. Never returns
// empty text: a photo without pixels fails with KMsgFotoSemPixels.
std::u16string ConverterPayload(std::u16string_view valor, std::int64_t tamanho,
                                const std::function<void(const TBitmap&)>& mostrar = {});

// The stages of the two conversions, each usable on its own.

// The pairs of the stored UTF-16 text to bytes: HexParaBitmap's first step,
// with its message for the first bad pair (the characters as stored).
std::string HexParaBinario(std::u16string_view valor);

// A zlib stream inflated in one request of tamanho bytes; the result holds
// what the stream delivered (fewer bytes when it ends or runs out first).
// Fails with zlib's words: "data error", "stream error", "need dictionary",
// "insufficient memory", "incompatible version"; and with a message of its own
// when the stream delivers more than 32 MiB (no photo's text comes near).
std::string DescompactarPayload(std::string_view bytes, std::int64_t tamanho);

// The JFIF file (quality 50, baseline, float DCT) of a bitmap with pixels.
std::string BitmapParaJpeg(const TBitmap& imagem);

// Bytes to one line of standard Base64, padded with "=".
std::u16string BinarioParaBase64(std::string_view bytes);
