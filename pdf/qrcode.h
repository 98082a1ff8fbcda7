#pragma once
// QR codes drawn as vector rectangles (libqrencode for the modules).
#include <string>

#include "pdf/pdf.h"

/// Side of a printed GiroCode in mm, quiet zone included; banking apps want at least 30.
constexpr double GIROCODE_SIZE = 32;

/// The QR code of `data` (error correction M) with its four-module quiet zone as a square of
/// `size` mm whose top-left corner is at (x, y); dark modules in the text colour, one path.
/// Throws std::runtime_error when the data do not fit a QR code.
void draw_qr_code(PDF &pdf, const std::string &data, double x, double y, double size);
