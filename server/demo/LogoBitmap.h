// A small company logo drawn in code as an uncompressed 24-bit BMP (no image library needed):
// a coloured band, a disc and a row of bars in the company's two colours. Used by the demo data.
#pragma once

#include <QByteArray>
#include <cstdint>

QByteArray makeLogoBitmap(int width, int height, uint32_t background, uint32_t accent);
