#pragma once
// Turning a drawn invoice into a hybrid e-invoice: PDF/A-3b with the invoice XML attached.
#include <ctime>
#include <string>

struct HybridInfo {
  std::string title;   // UTF-8
  std::string author;  // UTF-8
  std::time_t created; // document date of the file (creation and modification)
};

/// Where the sRGB profile of the OutputIntent is read from (Debian icc-profiles-free).
constexpr const char *SRGB_PROFILE_PATH = "/usr/share/color/icc/sRGB.icc";

/// `pdf` (drawn in Liberation Sans only, see PDF::use_liberation_sans) with the font programs
/// embedded, XMP metadata (PDF/A-3b and the Factur-X
/// schema, profile EN 16931), matching document information, an sRGB OutputIntent, a
/// document ID and `xml` attached as factur-x.xml (/AFRelationship /Alternative, listed in
/// the catalog's /AF). All in memory. Throws std::runtime_error when qpdf cannot read or
/// write the file, a font cannot be embedded or the colour profile is missing.
std::string make_hybrid_pdf(const std::string &pdf, const std::string &xml, const HybridInfo &info);
