#pragma once
// Turning a drawn invoice into a hybrid e-invoice: PDF/A-3b with the invoice XML attached.
#include <ctime>
#include <string>

/// The guideline identifier (BT-24) of an XRechnung 3.0, which a hybrid file carrying one
/// names as its profile.
inline constexpr const char *XRECHNUNG_GUIDELINE =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";

struct HybridInfo {
  std::string title;   // UTF-8
  std::string author;  // UTF-8
  std::time_t created; // document date of the file (creation and modification)
  /// The Factur-X profile the attached XML follows, as the XMP names it.
  std::string conformance_level = "EN 16931";
};

/// Where the sRGB profile of the OutputIntent is read from (Debian icc-profiles-free).
constexpr const char *SRGB_PROFILE_PATH = "/usr/share/color/icc/sRGB.icc";

/// `pdf` (drawn in Liberation Sans only, see PDF::use_liberation_sans) with the font programs
/// embedded, XMP metadata (PDF/A-3b and the Factur-X
/// schema, the profile of `info`), matching document information, an sRGB OutputIntent, a
/// document ID and `xml` attached as factur-x.xml (/AFRelationship /Alternative, listed in
/// the catalog's /AF). All in memory. Throws std::runtime_error when qpdf cannot read or
/// write the file, a font cannot be embedded or the colour profile is missing.
std::string make_hybrid_pdf(const std::string &pdf, const std::string &xml, const HybridInfo &info);
