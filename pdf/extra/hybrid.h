#pragma once
// Inside druckkontor_pdfextra.so: the PDF/A-3 step over libqpdf.
#include <string>

#include "pdf/pdfa.h"

/// make_hybrid_pdf (pdf/pdfa.h) with the font sample from the program, read once per process.
std::string hybrid_pdf(const std::string &pdf, const std::string &xml, const HybridInfo &info,
                       std::string (*font_sample)());
