/*
 * Turns a text into the dark and light modules of a QR code, joins the dark ones of a row into
 * runs and fills all runs in one call.
 */
#include "pdf/qrcode.h"

#include <vector>

#include "pdf/extra_module.h"

void draw_qr_code(PDF &pdf, const std::string &data, double x, double y, double size) {
  const QrModules code = pdf_extra_module().qr_modules(data);
  const int width = code.width;
  // A code 21 modules wide at 32 mm gives 32 / 29, about 1.1 mm.
  const double module = size / (width + 8);
  const double left = x + 4 * module, top = y + 4 * module;
  // Runs of dark modules in a row become one rectangle: fewer operators, the same picture.
  std::vector<PDF::Rect> rects;
  for (int row = 0; row < width; ++row) {
    int run = -1;
    // The column past the end counts as light and closes a run at the right edge.
    for (int col = 0; col <= width; ++col) {
      const bool dark = col < width && code.dark[row * width + col];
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
