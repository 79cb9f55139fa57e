// Binary PPM (P6, maxval 255): how lumetra-foto hands bitmaps in and out.
#pragma once

#include <string>
#include <string_view>

#include "Grafico.h"

std::string BitmapParaPpm(const TBitmap& imagem);
// Fails with a message naming what is malformed.
TBitmap PpmParaBitmap(std::string_view dados);
