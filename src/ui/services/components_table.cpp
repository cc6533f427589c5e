/*
 * Holds the constant rows of the notices table and no logic. The fields are views of string
 * literals, which live as long as the program, so readers may keep them without copying.
 */
#include "ui/services/components_table.h"

namespace plx_ui {

// Each row gives name, licence, address and role in that order; all four have the same type, so
// the compiler does not notice two of them swapped. Rows appear in the order written. The count of
// 15 is repeated in the header's declaration and both must change together with the rows: one row
// too many does not compile, but one too few leaves an empty row at the end. The header's extern
// also gives this const array external linkage, so the include has to stay.
const std::array<ThirdPartyComponent, 15> THIRD_PARTY_LICENSES = {{
    {u"Qt 6", u"LGPL-3.0", u"https://www.qt.io/licensing/open-source-lgpl-obligations",
     u"the user-interface framework, dynamically linked so that the Qt libraries of a build can be replaced by "
     u"the user; also its image format plugins and SVG renderer"},
    {u"libheif + libde265", u"LGPL-3.0", u"https://github.com/strukturag/libheif",
     u"HEIC / HEIF and AVIF image decoding"},
    {u"libsndfile", u"LGPL-2.1", u"https://libsndfile.github.io/libsndfile/",
     u"audio decoding for the acoustic fingerprint"},
    {u"LibRaw", u"LGPL-2.1 / CDDL-1.0", u"https://www.libraw.org/",
     u"camera RAW decoding (NEF, CR2, ARW, DNG and others)"},
    {u"TagLib", u"LGPL-2.1 / MPL-1.1", u"https://taglib.org/", u"audio tag reading"},
    {u"Poppler", u"GPL-2.0-or-later", u"https://poppler.freedesktop.org/",
     u"PDF text extraction and first-page thumbnails"},
    {u"FFmpeg, through OpenCV", u"LGPL-2.1+ / GPL-2.0+", u"https://ffmpeg.org/legal.html",
     u"video frame reading (the system's build, which includes GPL codecs)"},
    {u"OpenCV", u"Apache-2.0", u"https://opencv.org/license/",
     u"video, EXR / HDR images, AI similarity and ORB verification"},
    {u"SQLCipher + OpenSSL 3", u"BSD-3-Clause / Apache-2.0", u"https://www.zetetic.net/sqlcipher/license/",
     u"encryption of the on-disk hash cache and ignored pairs"},
    {u"libarchive", u"BSD-2-Clause", u"https://www.libarchive.org/",
     u"reading photos inside ZIP, TAR and 7z archives"},
    {u"zlib, bzip2 and liblzma", u"Zlib / bzip2-1.0.6 / public domain", u"https://zlib.net/",
     u"decompressing archive members"},
    {u"libjpeg-turbo", u"IJG / BSD-3-Clause / Zlib", u"https://libjpeg-turbo.org/",
     u"fast reduced-size JPEG decoding"},
    {u"Eigen", u"MPL-2.0", u"https://eigen.tuxfamily.org/", u"fast hashing and clustering"},
    {u"JSON for Modern C++", u"MIT", u"https://github.com/nlohmann/json",
     u"reading the translation tables"},
    {u"ICU", u"MIT", u"https://icu.unicode.org/", u"case folding of search text in every language"},
}};

}  // namespace plx_ui
