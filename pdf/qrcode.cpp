#include "pdf/qrcode.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <qrencode.h>
#include <stdexcept>
#include <vector>

void draw_qr_code(PDF &pdf, const std::string &data, double x, double y, double size) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char *>(data.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code)
    throw std::runtime_error(std::string("QR-Code nicht erzeugt: ") + std::strerror(errno));
  const int width = code->width;
  const double module = size / (width + 8);
  const double left = x + 4 * module, top = y + 4 * module;
  // Runs of dark modules in a row become one rectangle: fewer operators, the same picture.
  std::vector<PDF::Rect> rects;
  for (int row = 0; row < width; ++row) {
    int run = -1;
    for (int col = 0; col <= width; ++col) {
      const bool dark = col < width && (code->data[row * width + col] & 1);
      if (dark && run < 0)
        run = col;
      if (!dark && run >= 0) {
        rects.push_back({left + run * module, top + row * module, (col - run) * module, module});
        run = -1;
      }
    }
  }
  pdf.fill_rects(rects);
}
