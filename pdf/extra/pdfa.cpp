/*
 * Turns a finished invoice PDF and its XML into one PDF/A-3 file with the XML attached. hybrid_pdf
 * parses the PDF with libqpdf, has missing font programs embedded, adds document information, XMP
 * metadata, an sRGB output intent and the attachment to the object tree, and then writes it to
 * memory. One Stamp supplies the dates for all these parts. The colour profile and the font
 * programs are kept in function-local statics in deflated form, so later invoices in the same
 * process copy ready bytes. Failures leave as std::runtime_error.
 */
#include "pdf/extra/hybrid.h"

// qpdf 11 without the old PointerHolder interface.
#define POINTERHOLDER_TRANSITION 4

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <stdexcept>
#include <vector>

#include "core/utf8.h"

namespace {

// Key of the attachment in the embedded-files tree and its file name. The XMP packet spells the
// same name out as literal text in fx:DocumentFileName, so a change here needs one there too.
constexpr const char *ATTACHMENT = "factur-x.xml";
// Written as creator and producer in both the info dictionary and the XMP packet, which keeps the
// two descriptions in agreement.
constexpr const char *CREATOR = "Druckkontor";

// One instant in the two notations a PDF needs: `pdf` for the info dictionary and the attachment's
// dates, `xmp` for the metadata packet.
struct Stamp {
  std::string pdf; // D:YYYYMMDDHHmmSS+00'00'
  std::string xmp; // YYYY-MM-DDTHH:mm:SS+00:00
};

// Breaks the time down in UTC, so the result does not depend on the machine's time zone; the final
// 0 given to QPDFTime is that zero offset.
Stamp stamp(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  // std::tm counts years from 1900 and months from 0: tm_year 125 and tm_mon 2 become 2025 and 3.
  const QUtil::QPDFTime t(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                          utc.tm_sec, 0);
  return {QUtil::qpdf_time_to_pdf_time(t),
          fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", t.year, t.month, t.day, t.hour,
                      t.minute, t.second)};
}

// One property of the Factur-X extension schema, as PDF/A validators expect it declared.
std::string fx_property(const char *name, const char *description) {
  // Both arguments go into the markup unescaped, so they must hold no XML special characters; the
  // callers pass plain literals.
  return fmt::format(R"(            <rdf:li rdf:parseType="Resource">
              <pdfaProperty:name>{}</pdfaProperty:name>
              <pdfaProperty:valueType>Text</pdfaProperty:valueType>
              <pdfaProperty:category>external</pdfaProperty:category>
              <pdfaProperty:description>{}</pdfaProperty:description>
            </rdf:li>
)",
                     name, description);
}

// Builds the packet that declares PDF/A-3 level B, repeats the info dictionary's values and
// describes the fx properties. PDF/A accepts properties outside its predefined schemas only when
// an extension schema declares them, so each fx: element near the end needs its matching
// fx_property entry.
std::string xmp_packet(const HybridInfo &info, const Stamp &when) {
  // Only this first raw string is a format string; the later pieces are joined on as they are. Its
  // placeholders are filled by position, so a new {} needs its argument at the same place in the
  // list. Title and author come from the invoice and pass through xml_text first.
  return fmt::format(
             R"(<?xpacket begin="{}" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
    <rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">
      <pdfaid:part>3</pdfaid:part>
      <pdfaid:conformance>B</pdfaid:conformance>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">
      <dc:format>application/pdf</dc:format>
      <dc:title><rdf:Alt><rdf:li xml:lang="x-default">{}</rdf:li></rdf:Alt></dc:title>
      <dc:creator><rdf:Seq><rdf:li>{}</rdf:li></rdf:Seq></dc:creator>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/">
      <xmp:CreatorTool>{}</xmp:CreatorTool>
      <xmp:CreateDate>{}</xmp:CreateDate>
      <xmp:ModifyDate>{}</xmp:ModifyDate>
      <xmp:MetadataDate>{}</xmp:MetadataDate>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">
      <pdf:Producer>{}</pdf:Producer>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/" xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#" xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">
      <pdfaExtension:schemas>
        <rdf:Bag>
          <rdf:li rdf:parseType="Resource">
            <pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema>
            <pdfaSchema:namespaceURI>urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#</pdfaSchema:namespaceURI>
            <pdfaSchema:prefix>fx</pdfaSchema:prefix>
            <pdfaSchema:property>
              <rdf:Seq>
)",
             "\xEF\xBB\xBF", xml_text(info.title), xml_text(info.author), CREATOR, when.xmp,
             when.xmp, when.xmp, CREATOR) +
         fx_property("DocumentFileName", "name of the embedded XML invoice file") +
         fx_property("DocumentType", "INVOICE") +
         fx_property("Version", "The actual version of the Factur-X XML schema") +
         fx_property("ConformanceLevel", "The conformance level of the embedded Factur-X data") +
         R"(              </rdf:Seq>
            </pdfaSchema:property>
          </rdf:li>
        </rdf:Bag>
      </pdfaExtension:schemas>
    </rdf:Description>
    <rdf:Description rdf:about="" xmlns:fx="urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#">
      <fx:DocumentType>INVOICE</fx:DocumentType>
      <fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>
      <fx:Version>1.0</fx:Version>
      <fx:ConformanceLevel>)" +
         xml_text(info.conformance_level) + R"(</fx:ConformanceLevel>
    </rdf:Description>
  </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";
}

// Reads the profile on the first call and keeps the result, even an empty one: after a failed read
// each later call throws again without touching the file.
const std::string &srgb_profile() {
  static const std::string profile = [] {
    std::ifstream in(SRGB_PROFILE_PATH, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A file that did not open leaves failbit set without eofbit, which ends up here and counts as
    // missing.
    if (!in.good() && !in.eof())
      bytes.clear();
    return bytes;
  }();
  // The check stands outside the initializer, so it runs on each call and not just on the first.
  if (profile.empty())
    throw std::runtime_error(std::string("Das Farbprofil ") + SRGB_PROFILE_PATH +
                             " fehlt (Paket icc-profiles-free); ohne es entsteht keine E-Rechnung");
  return profile;
}

// The same profile goes into every e-invoice; deflating it once is enough.
const std::string &deflated_srgb_profile() {
  // If srgb_profile throws in here, the static stays uninitialized and the next call runs the
  // initializer again.
  static const std::string deflated = [] {
    const std::string &profile = srgb_profile();
    Pl_Buffer buffer("sRGB");
    Pl_Flate flate("sRGB", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char *>(profile.data()), profile.size());
    // finish flushes the rest of the compressed data into `buffer` and finishes that too;
    // Pl_Buffer hands out its bytes only after this.
    flate.finish();
    const auto bytes = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(bytes->getBuffer()), bytes->getSize());
  }();
  return deflated;
}

// An embedded TrueType program: what libharu wrote for the sample, compressed once.
struct FontProgram {
  std::string name;   // "/LiberationSans-Bold,Bold", as a page names the font it draws with
  std::string tagged; // the same with the subset tag of the embedded program
  std::string deflated;
  long long length; // of the program before compression (/Length1)
};

// Parses the sample PDF and takes one FontProgram from each font descriptor in it. `sample` is
// declared before `qpdf` because libqpdf reads from that memory without copying it, so the string
// has to outlive the parser.
std::vector<FontProgram> read_font_programs(std::string (*font_sample)()) {
  const std::string sample = font_sample();
  QPDF qpdf;
  qpdf.processMemoryFile("schriften.pdf", sample.data(), sample.size());
  std::vector<FontProgram> programs;
  for (QPDFObjectHandle &descriptor : qpdf.getAllObjects()) {
    if (!descriptor.isDictionaryOfType("/FontDescriptor"))
      continue;
    QPDFObjectHandle file = descriptor.getKey("/FontFile2");
    const std::string tagged = descriptor.getKey("/FontName").getName();
    // libharu writes the filter as an array of one.
    QPDFObjectHandle filter = file.isStream() ? file.getDict().getKey("/Filter") : file;
    if (filter.isArray() && filter.getArrayNItems() == 1)
      filter = filter.getArrayItem(0);
    // The raw bytes are copied below and later labelled /FlateDecode, so another filter would
    // yield an unreadable font. The "+" is required because npos + 1 wraps to 0, and the name
    // would then become "//..." and match no page font.
    if (!file.isStream() || !filter.isNameAndEquals("/FlateDecode") ||
        tagged.find('+') == std::string::npos)
      throw std::runtime_error(fmt::format(
          "E-Rechnung: libharu hat die Schrift {} nicht wie erwartet eingebettet", tagged));
    // Raw means still compressed: the bytes are taken exactly as they stand in the sample.
    const auto data = file.getRawStreamData();
    FontProgram program;
    // Appended rather than joined with "+": g++ 12 at -O3 takes the joined form for an overflow.
    program.name = "/";
    // Drops the subset tag but keeps the slash: "/ABCDEF+LiberationSans" has its "+" at index 7,
    // so appending from index 8 gives "/LiberationSans".
    program.name.append(tagged, tagged.find('+') + 1);
    program.tagged = tagged;
    program.deflated.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    // The uncompressed length cannot be read off the deflated bytes, so it is carried along for
    // the new stream's dictionary.
    program.length = file.getDict().getKey("/Length1").getIntValue();
    programs.push_back(std::move(program));
  }
  return programs;
}

// The programs never change while the program runs; reading and deflating three fonts of
// 400 KB for every invoice was most of what an e-invoice cost.
const std::vector<FontProgram> &font_programs(std::string (*font_sample)()) {
  // Only the first call's `font_sample` is used; later arguments are ignored. If reading throws,
  // nothing is kept and the next call tries again.
  static const std::vector<FontProgram> programs = read_font_programs(font_sample);
  return programs;
}

// PDF/A wants every font embedded: each font the page names gets its program, and a font that
// has none here stops the invoice rather than make a file that only looks like PDF/A. The
// composite fonts of text beyond Windows-1252 come with their own subset (their descendant
// font's descriptor holds it); the composite font itself has no descriptor.
void embed_font_programs(QPDF &qpdf, std::string (*font_sample)()) {
  // getAllObjects returns a vector of its own, so the streams created in the loop are not visited
  // by it.
  for (QPDFObjectHandle &font : qpdf.getAllObjects()) {
    if (!font.isDictionaryOfType("/Font") || font.getKey("/Subtype").isNameAndEquals("/Type0"))
      continue;
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    // The font already carries its program, as the descendant fonts of composite fonts do.
    if (descriptor.isDictionary() && descriptor.hasKey("/FontFile2"))
      continue;
    const std::string name =
        descriptor.isDictionary() ? descriptor.getKey("/FontName").getName() : std::string();
    // Fetched only once a font really lacks its program, so a PDF whose fonts are all embedded
    // does not cause the sample to be drawn.
    const auto &programs = font_programs(font_sample);
    const auto program = std::find_if(programs.begin(), programs.end(),
                                      [&](const FontProgram &p) { return p.name == name; });
    // A font without a descriptor ends here as well: its name is empty, while each stored name
    // begins with "/".
    if (program == programs.end())
      throw std::runtime_error("E-Rechnung: die Schrift " +
                               (font.getKey("/BaseFont").isName()
                                    ? font.getKey("/BaseFont").getName()
                                    : std::string("ohne Namen")) +
                               " lässt sich nicht einbetten");
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&qpdf);
    // The null stands for the decode parameters: plain deflate without a predictor.
    file.replaceStreamData(program->deflated, QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(program->length));
    // Already deflated; the writer must not inflate and deflate it again.
    file.setFilterOnWrite(false);
    descriptor.replaceKey("/FontFile2", file);
    // Descriptor and font must give the same name, and the tag marks the program as a subset.
    // "/LiberationSans" thus becomes "/ABCDEF+LiberationSans" in both places.
    descriptor.replaceKey("/FontName", QPDFObjectHandle::newName(program->tagged));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName(program->tagged));
  }
}

} // namespace

// The steps change one QPDF object tree in memory; nothing is serialized until writer.write(), so
// an exception on the way leaves no partial result.
std::string hybrid_pdf(const std::string &pdf, const std::string &xml, const HybridInfo &info,
                       std::string (*font_sample)()) {
  try {
    QPDF qpdf;
    // libqpdf keeps reading from `pdf` until `qpdf` is destroyed; the caller's string lives
    // through the whole call.
    qpdf.processMemoryFile("rechnung.pdf", pdf.data(), pdf.size());
    embed_font_programs(qpdf, font_sample);
    QPDFObjectHandle root = qpdf.getRoot();
    // The time comes from the caller and not from the clock, which the repeatable output below
    // relies on.
    const Stamp when = stamp(info.created);

    // A fresh dictionary replaces the old one whole, so no entry of the input PDF can contradict
    // the XMP packet.
    QPDFObjectHandle info_dict = QPDFObjectHandle::newDictionary();
    info_dict.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(info.title));
    info_dict.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(info.author));
    info_dict.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(CREATOR));
    info_dict.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(CREATOR));
    info_dict.replaceKey("/CreationDate", QPDFObjectHandle::newString(when.pdf));
    info_dict.replaceKey("/ModDate", QPDFObjectHandle::newString(when.pdf));
    // The trailer's /Info has to be an indirect reference, hence makeIndirectObject.
    qpdf.getTrailer().replaceKey("/Info", qpdf.makeIndirectObject(info_dict));

    QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&qpdf, xmp_packet(info, when));
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);

    QPDFObjectHandle profile = QPDFObjectHandle::newStream(&qpdf);
    profile.replaceStreamData(deflated_srgb_profile(), QPDFObjectHandle::newName("/FlateDecode"),
                              QPDFObjectHandle::newNull());
    profile.setFilterOnWrite(false);
    // The number of colour components of the profile, three for RGB; an ICC stream must state it.
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
    intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
    // PDF/A-3 uses this same subtype name, despite the 1 in it.
    intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newString("sRGB"));
    intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/DestOutputProfile", profile);
    root.replaceKey("/OutputIntents",
                    QPDFObjectHandle::newArray({qpdf.makeIndirectObject(intent)}));

    auto stream = QPDFEFStreamObjectHelper::createEFStream(qpdf, xml);
    stream.setSubtype("text/xml").setCreationDate(when.pdf).setModDate(when.pdf);
    auto spec = QPDFFileSpecObjectHelper::createFileSpec(qpdf, ATTACHMENT, stream);
    spec.setDescription("Factur-X/ZUGFeRD-Rechnung");
    QPDFObjectHandle spec_object = spec.getObjectHandle();
    // Declares the XML an equivalent form of the visible invoice. The handle shares its object
    // with `spec`, so the entry also shows in the embedded-files tree filled next.
    spec_object.replaceKey("/AFRelationship", QPDFObjectHandle::newName("/Alternative"));
    QPDFEmbeddedFileDocumentHelper(qpdf).replaceEmbeddedFile(ATTACHMENT, spec);
    // PDF/A-3 wants an attachment associated with the document or a part of it; the tree entry
    // alone only lists the file. Both refer to the same file specification.
    root.replaceKey("/AF", QPDFObjectHandle::newArray({spec_object}));

    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // PDF/A-3 builds on PDF 1.7; an input with a lower version is raised to it.
    writer.setMinimumPDFVersion("1.7");
    // The ID follows from the content: the same invoice gives the same bytes.
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::runtime_error &) {
    // Passes on the messages thrown above unchanged, and libqpdf's QPDFExc too, since it derives
    // from runtime_error.
    throw;
  } catch (const std::exception &e) {
    // Other exceptions, such as std::logic_error, are converted, because callers of the module are
    // promised std::runtime_error.
    throw std::runtime_error(std::string("E-Rechnung: PDF/A-Schritt fehlgeschlagen: ") + e.what());
  }
}
