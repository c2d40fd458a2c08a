/*
 * Pins down the signature database as callers see it: the order of its entries, the category names
 * and the matches reported for a given head. Heads come from headWith, and extensionsOf flattens
 * the matches into one string, so a single comparison checks both which entries matched and in
 * what order. Moving, adding or removing an entry therefore changes the expected strings.
 */
#include "filetype/filetype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoze {
namespace {

using namespace std::string_view_literals;

// A 128-byte head with the given bytes at the given offset and zeros elsewhere.
std::string headWith(std::string_view bytes, size_t offset = 0) {
  std::string head(kSignatureBytes, '\0');
  // Replacing as many bytes as are inserted keeps the head at 128, provided offset plus length
  // stays within it: "matroska" at 31 covers bytes 31 to 38. Running past the end would lengthen
  // the head.
  head.replace(offset, bytes.size(), bytes);
  return head;
}

std::string extensionsOf(const std::vector<const FileSignature*>& matches) {
  std::string text;
  // A blank follows the last extension too, so expected texts end in one, and no match gives "".
  for (const auto* match : matches) text.append(match->extension).append(" ");
  return text;
}

TEST(fileSignatures, KeepsTheirFixedOrder) {
  // The order decides which of several matches is reported first.
  std::string all;
  for (const auto& entry : fileSignatures()) all.append(entry.extension).append(" ");
  EXPECT_EQ(all,
            "bmp gif jpg jp2 png webp ico psd tiff raw arw x3f srw pef rw2 nef nrw raf erf crw cr2 "
            "orf dng ai eps obj mtl xsi ply ma wrl x3d fbx ms3d c4d aiff aac midi mp3 m4a oga wav "
            "wma flac mka au ra amr ac3 voc 3g2 3gp avi flv m4v mkv mov mp4 swf mpg vob wmv asf "
            "ogv webm odt odp ods doc pps ppt xls docx pptx xlsx pages key numbers pdf rtf epub "
            "xml 7z rar tar.z gz zip dmg iso com exe jar ttf otf woff woff2 cab cat dll drv sdb "
            "sys reg sqlite ");
}

TEST(categoryName, NamesEveryNumber) {
  EXPECT_EQ(categoryName(Category::RasterImage), "RasterImage");
  EXPECT_EQ(categoryName(Category::ThreeDimensionalImage), "ThreeDimensionalImage");
  EXPECT_EQ(categoryName(Category::Database), "Database");
  // 0 and 13 lie just outside the enumerators; the fixed uint8_t type makes these casts well
  // defined.
  EXPECT_EQ(categoryName(static_cast<Category>(0)), "");
  EXPECT_EQ(categoryName(static_cast<Category>(13)), "");
}

TEST(matchSignatures, ListsEveryMatchInDatabaseOrder) {
  struct Case {
    std::string head;
    std::string extensions;
  };
  // The sv suffix keeps zero bytes: as a plain C string, "MM\x00*" would end after "MM".
  const std::vector<Case> cases = {
      {headWith("\x89PNG\r\n\x1a\n"sv), "png "},
      {headWith("PK\x03\x04\x0a\x00"sv), "pages key numbers epub zip jar "},
      {headWith("PK\x03\x04\x14\x00\x06\x00"sv),
       "doc pps ppt xls docx pptx xlsx pages key numbers epub zip jar "},
      {headWith("II*\x00"sv), "tiff arw nrw cr2 dng "},
      {headWith("MM\x00*"sv), "tiff srw pef nef erf dng "},
      {headWith("MZ\x90\x00"sv), "com exe dll drv sys "},
      {headWith("%PDF-1.7"sv), "ai pdf "},
      {headWith("\x1f\x8b\x08"sv), "gz "},
      {headWith("RIFF"sv), "wav "},
      // Signatures at an offset: WebP inside a RIFF container, Matroska's doctype, OpenDocument.
      {headWith("RIFF\x10\x00\x00\x00WEBP"sv), "webp wav "},
      {headWith("matroska"sv, 31), "mka mkv "},
      {headWith("spreadsheet"sv, 73), "ods "},
      {headWith("ply"sv, 50), "ply "},
      {headWith("SQLite format 3\x00"sv), "sqlite "},
      // A signature must match in full: a prefix of one is no match.
      {headWith("\x89PNG\r\n\x1a"sv), ""},
      {headWith(""sv), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extensionsOf(matchSignatures(c.head)), c.extensions) << c.extensions;
  }
}

TEST(matchSignatures, RefusesHeadsShorterThanTheExaminedBytes) {
  std::string png = headWith("\x89PNG\r\n\x1a\n"sv);
  // The PNG signature is still complete in these 127 bytes, so the length alone causes the
  // refusal.
  EXPECT_EQ(extensionsOf(matchSignatures(png.substr(0, kSignatureBytes - 1))), "");
  EXPECT_TRUE(matchSignatures("").empty());
  // Anything beyond the examined bytes is ignored, however long the input.
  EXPECT_EQ(extensionsOf(matchSignatures(png + std::string(4096, 'x'))), "png ");
}

TEST(matchSignatures, ReportsCategoryAndMimeOfEachMatch) {
  auto matches = matchSignatures(headWith("PK\x03\x04\x0a\x00"sv));
  // ASSERT ends the test here on a wrong count, before the element accesses below could read past
  // the end.
  ASSERT_EQ(matches.size(), 6u);
  EXPECT_EQ(matches.front()->category, Category::Document);
  EXPECT_EQ(matches.front()->mime, "application/zip");
  // The order is pages, key, numbers, epub, zip, jar, so index 4 is zip.
  EXPECT_EQ(matches[4]->category, Category::Archive);
  EXPECT_EQ(matches.back()->category, Category::Executable);
  EXPECT_EQ(matches.back()->mime, "application/java-archive");
}

}  // namespace
}  // namespace zoze
