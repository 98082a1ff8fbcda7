// The entry of druckkontor_pdfextra.so, the part of the PDF layer that needs libqpdf and
// libqrencode; pdf/extra_module.cpp opens it.
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "pdf/extra/hybrid.h"
#include "pdf/extra_module.h"

namespace {

QrModules qr_modules(const std::string &data) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char *>(data.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code)
    throw std::runtime_error(std::string("QR-Code nicht erzeugt: ") + std::strerror(errno));
  QrModules modules{
      code->width, std::vector<unsigned char>(static_cast<std::size_t>(code->width) * code->width)};
  // Bit 0 is the colour; the other bits say what the module is part of.
  for (std::size_t i = 0; i < modules.dark.size(); ++i)
    modules.dark[i] = code->data[i] & 1;
  return modules;
}

const PdfExtraModule table{hybrid_pdf, qr_modules};

} // namespace

extern "C" __attribute__((visibility("default"))) const PdfExtraModule *
druckkontor_pdfextra_module() {
  return &table;
}
