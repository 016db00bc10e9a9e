// BMP writer: BITMAPFILEHEADER + BITMAPINFOHEADER, bottom-up rows padded to 4 bytes.
#include "server/demo/LogoBitmap.h"

namespace {

// Writes the low byte first, as BMP requires, whatever the byte order of the machine.
void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void put32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

QByteArray makeLogoBitmap(int width, int height, uint32_t background, uint32_t accent)
{
    // Rounds the row up to a multiple of 4: a width of 10 needs 30 bytes, and (30 + 3) & ~3 gives
    // 32.
    const int rowBytes = (width * 3 + 3) & ~3;
    QByteArray b;
    b.reserve(54 + rowBytes * height);
    b.append("BM");
    put32(b, uint32_t(54 + rowBytes * height));
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, uint32_t(width));
    put32(b, uint32_t(height));
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, uint32_t(rowBytes * height));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    // The disc is centred in the square at the left end: for height 60 its centre is (30, 30) and
    // its radius 24. Row 0 is the bottom one, so the band lies below the middle and the bars above
    // it.
    const int cx = height / 2, cy = height / 2, r = height * 2 / 5;
    for (int y = 0; y < height; ++y) {
        int written = 0;
        for (int x = 0; x < width; ++x) {
            const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
            const bool band = y > height / 3 && y < height / 2 && x > height;
            const bool bars = x > height + 8 && (x / 6) % 3 == 0 && y > height / 2 && y < height * 5 / 6;
            const uint32_t c = disc || band || bars ? accent : background;
            // Pixels are stored blue, green, red, so a colour is read as 0xRRGGBB.
            b.append(char(c & 0xFF));
            b.append(char((c >> 8) & 0xFF));
            b.append(char((c >> 16) & 0xFF));
            written += 3;
        }
        for (; written < rowBytes; ++written) b.append('\0');
    }
    return b;
}
