// The captcha picture: a 5x7 bitmap font of our own, scaled up and jittered, over noise. Drawn
// pixel by pixel into a QImage, so no font files and no QGuiApplication are needed.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cstdlib>
#include <cstring>
#include <random>

#include "image/transcode.h"
#include "text/types.h"
#include "tools/standin/standin_service.h"

namespace lg::standin {
namespace {

// Each glyph is seven rows of five dots, row 0 at the top; DrawCaptcha reads rows[row][col] and
// inks a block only where the byte is '#'.
struct Glyph {
  char c;
  const char* rows[7];
};

// One glyph per character of kCaptchaAlphabet; '#' is ink.
constexpr Glyph kGlyphs[] = {
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
};

constexpr int kScale = 4;     // one font dot is kScale x kScale pixels
// A glyph is 5 × 4 = 20 pixels wide, so neighbours start with a 7-pixel gap, which the ±2 origin
// jitter and the slant can narrow.
constexpr int kAdvance = 27;  // horizontal distance between glyph origins

// Linear search of the table; a character with no glyph gives nullptr, and DrawCaptcha then leaves
// its slot blank while the next character still moves on by kAdvance.
const Glyph* FindGlyph(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// Every pixel is drawn through this clip, so jittered glyphs, slanted rows and noise may reach
// past the edges without writing outside the image.
void Plot(QImage& image, int x, int y, QRgb colour) {
  if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) image.setPixel(x, y, colour);
}

// Integer error-term line over all directions, both endpoints included. From (0,0) to (3,1): dx=3,
// dy=-1, err=2, and the plotted points are (0,0), (1,0), (2,1), (3,1).
void DrawLine(QImage& image, int x0, int y0, int x1, int y1, QRgb colour) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Plot(image, x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Encodes into a QByteArray held in memory; an empty string is the only failure signal, and
// DrawCaptcha checks for it before transcoding.
std::string EncodeWithQt(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) return {};
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// All randomness comes from one mt19937 seeded here, drawn in a fixed order. So one code, format
// and seed give the same pixels again with the same standard library.
std::string DrawCaptcha(const std::string& code, CaptchaFormat format, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&rng](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };

  QImage image(kCaptchaWidth, kCaptchaHeight, QImage::Format_RGB32);
  // The background stays at 232 or above per channel, lighter than every noise and ink colour
  // drawn later.
  image.fill(qRgb(uniform(232, 250), uniform(236, 252), uniform(240, 255)));

  // Background speckles and a few thin lines, kept lighter than the glyphs.
  for (int i = 0; i < 260; ++i) {
    Plot(image, uniform(0, kCaptchaWidth - 1), uniform(0, kCaptchaHeight - 1),
         qRgb(uniform(130, 210), uniform(130, 210), uniform(130, 210)));
  }
  for (int i = 0; i < 3; ++i) {
    DrawLine(image, uniform(0, kCaptchaWidth / 3), uniform(0, kCaptchaHeight - 1),
             uniform(2 * kCaptchaWidth / 3, kCaptchaWidth - 1), uniform(0, kCaptchaHeight - 1),
             qRgb(uniform(150, 200), uniform(150, 200), uniform(150, 200)));
  }

  for (std::size_t i = 0; i < code.size(); ++i) {
    const Glyph* glyph = FindGlyph(code[i]);
    if (!glyph) continue;
    // Ink stays at 110 or below per channel, darker than the 130–210 speckles and 150–200 lines,
    // so strokes stand out from the noise.
    const QRgb ink = qRgb(uniform(0, 110), uniform(0, 110), uniform(0, 110));
    // Character i starts 8 + 27·i pixels from the left, plus up to 2 pixels either way; for i = 2
    // that is 60 to 64.
    const int originX = 8 + static_cast<int>(i) * kAdvance + uniform(-2, 2);
    const int originY = 8 + uniform(-4, 4);
    const int slant = uniform(-1, 1);  // pixels of shift per font row: a slight italic
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (glyph->rows[row][col] != '#') continue;
        // The shift is zero on row 3. With slant = 1, row 0 moves 3 pixels right and row 6 moves 3
        // left, so the glyph leans right.
        const int x = originX + col * kScale + slant * (3 - row);
        const int y = originY + row * kScale;
        for (int py = 0; py < kScale; ++py) {
          for (int px = 0; px < kScale; ++px) Plot(image, x + px, y + py, ink);
        }
      }
    }
  }

  // A sprinkle over the glyphs too, sparse enough not to hide a stroke.
  for (int i = 0; i < 60; ++i) {
    // These light dots (180–255) land on strokes as well, breaking a few ink pixels without hiding
    // a glyph.
    Plot(image, uniform(0, kCaptchaWidth - 1), uniform(0, kCaptchaHeight - 1),
         qRgb(uniform(180, 255), uniform(180, 255), uniform(180, 255)));
  }

  // PNG is always encoded first, because the GIF form is transcoded from these bytes.
  const std::string png = EncodeWithQt(image, "png");
  if (format == CaptchaFormat::kPng) return png;
  // Qt reads GIF but does not write it; the program's own transcoder does.
  ByteBuffer gif;
  // A failed PNG encoding or a failed transcode both give an empty result.
  if (png.empty() || !TranscodeImage(ByteBuffer(png), 3, std::nullopt, &gif)) return {};
  return gif.bytes();
}

}  // namespace lg::standin
