/*
 * Builds the test documents in memory and hands them back as bytes or text. The office builders
 * collect named parts and relationship triples, which rels() turns into XML and zip_parts() into a
 * package; the PDF builders list object bodies, and pdf_of() numbers them by position and works
 * out their offsets. Text goes into the XML as given, with no escaping, so a caller may pass
 * markup and has to escape a literal ampersand itself.
 */
#include "document_fixtures.h"

#include "store/archive_fixtures.h"

#include <array>
#include <random>

namespace plx_test {

// The standard fixes the output of mt19937, so a count and a seed give the same text on each
// platform; a library distribution in place of the plain modulo could differ. Tests compare hashes
// of these texts, so a new order of draws or other syllables would change what they measure.
QString words_text(int count, unsigned seed) {
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vo", "zi", "pa",
                                            "do", "fe", "gu", "hi", "jo", "bu", "ce", "wy", "xa", "qo"};
    std::mt19937 rng(seed);
    QStringList words;
    for (int i = 0; i < count; ++i) {
        QString word;
        // Two to four syllables of two letters, so a word has 4 to 8 ASCII letters.
        const int n = 2 + int(rng() % 3);
        // The 20 must equal the number of syllables: a larger one would read past the array.
        for (int s = 0; s < n; ++s) word += QLatin1String(syllables[rng() % 20]);
        words << word;
    }
    return words.join(u' ');
}

QByteArray zip_parts(const Parts& parts) {
    std::vector<ZipItem> items;
    for (const auto& [name, data] : parts) items.push_back(zip_item(name, data));
    return build_zip(items);
}

namespace {

const char W_NS[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char R_NS[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char REL_NS[] = "http://schemas.openxmlformats.org/package/2006/relationships";

QByteArray rels(const std::vector<std::array<QString, 3>>& items) {   // id, type, target
    QByteArray out = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") + REL_NS + "\">";
    for (const auto& [id, type, target] : items)
        out += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>").arg(id, type, target).toUtf8();
    return out + "</Relationships>";
}

}  // namespace

QString w_para(const QString& text) { return QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(text); }

QByteArray docx_bytes(const QString& body, const QStringList& headers, const QStringList& footers) {
    const QString ns = QStringLiteral("xmlns:w=\"%1\" xmlns:r=\"%2\"").arg(QLatin1String(W_NS), QLatin1String(R_NS));
    Parts parts;
    std::vector<std::array<QString, 3>> links;
    const QString type = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    for (int i = 0; i < headers.size(); ++i) {
        // The part name is a path from the package root, while the target below is relative to the
        // word folder: word/header1.xml goes with header1.xml and the id rIdH1.
        parts.emplace_back(QStringLiteral("word/header%1.xml").arg(i + 1),
                           QStringLiteral("<w:hdr %1>%2</w:hdr>").arg(ns, headers[i]).toUtf8());
        links.push_back({QStringLiteral("rIdH%1").arg(i + 1), type + "header", QStringLiteral("header%1.xml").arg(i + 1)});
    }
    for (int i = 0; i < footers.size(); ++i) {
        parts.emplace_back(QStringLiteral("word/footer%1.xml").arg(i + 1),
                           QStringLiteral("<w:ftr %1>%2</w:ftr>").arg(ns, footers[i]).toUtf8());
        links.push_back({QStringLiteral("rIdF%1").arg(i + 1), type + "footer", QStringLiteral("footer%1.xml").arg(i + 1)});
    }
    // Both inserts go to the front, so the later one comes first: content types, document,
    // headers, footers, then the relationships.
    parts.emplace(parts.begin(), QStringLiteral("word/document.xml"),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                 "<w:document %1><w:body>%2</w:body></w:document>")
                      .arg(ns, body)
                      .toUtf8());
    parts.emplace(parts.begin(), QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>"));
    parts.emplace_back(QStringLiteral("word/_rels/document.xml.rels"), rels(links));
    return zip_parts(parts);
}

QByteArray xlsx_bytes(const QStringList& sheet_data, const QStringList& shared) {
    const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    Parts parts;
    QString sheets;
    std::vector<std::array<QString, 3>> links;
    for (int i = 0; i < sheet_data.size(); ++i) {
        // A single number ties a sheet together: for i = 0 the name is S1, and rId1 leads through
        // the relationships to worksheets/sheet1.xml.
        sheets += QStringLiteral("<sheet name=\"S%1\" sheetId=\"%1\" r:id=\"rId%1\"/>").arg(i + 1);
        links.push_back({QStringLiteral("rId%1").arg(i + 1),
                         QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"),
                         QStringLiteral("worksheets/sheet%1.xml").arg(i + 1)});
        parts.emplace_back(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                           QStringLiteral("<worksheet xmlns=\"%1\"><sheetData>%2</sheetData></worksheet>")
                               .arg(main, sheet_data[i])
                               .toUtf8());
    }
    parts.emplace(parts.begin(), QStringLiteral("xl/workbook.xml"),
                  QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>")
                      .arg(main, QLatin1String(R_NS), sheets)
                      .toUtf8());
    parts.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"), rels(links));
    if (!shared.isEmpty()) {
        QString sst;
        for (const QString& s : shared) sst += QStringLiteral("<si><t>%1</t></si>").arg(s);
        parts.emplace_back(QStringLiteral("xl/sharedStrings.xml"),
                           QStringLiteral("<sst xmlns=\"%1\">%2</sst>").arg(main, sst).toUtf8());
    }
    return zip_parts(parts);
}

namespace {

// A PDF of the given objects (numbered from 1) with a true cross-reference
// table; object 1 is the catalogue.
QByteArray pdf_of(const std::vector<QByteArray>& objects) {
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is written, as the table must point at its first byte; object 1
        // follows the 9-byte header line and gets offset 9.
        offsets.push_back(out.size());
        out += QByteArray::number(qlonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The count is one more than the objects because entry 0 heads the free list. An entry has to
    // be exactly 20 bytes, line end included, hence the padding to ten digits and the space before
    // the newline.
    out += "xref\n0 " + QByteArray::number(qlonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qsizetype at : offsets) out += QByteArray::number(qlonglong(at)).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(qlonglong(objects.size() + 1)) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return out;
}

// With close false the endstream keyword is left out, while Length still gives the full size of
// the body. A dict_extra that is not empty has to start with a slash or a space, as it follows the
// number directly.
QByteArray stream_object(const QByteArray& dict_extra, const QByteArray& body, bool close) {
    QByteArray out = "<</Length " + QByteArray::number(body.size()) + dict_extra + ">>\nstream\n" + body;
    if (close) out += "\nendstream";
    return out;
}

}  // namespace

QByteArray pdf_bytes(const QStringList& page_texts) {
    // 1 catalogue, 2 pages, 3 font, then a page and its contents per page.
    std::vector<QByteArray> objects(3);
    QByteArray kids;
    for (int i = 0; i < page_texts.size(); ++i) {
        // Page i takes object 4 + 2i and its contents the next one: 4 and 5, then 6 and 7. The two
        // pushes below must keep that order.
        const int page = 4 + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents " +
                          QByteArray::number(page + 1) + " 0 R>>");
        // Ten words a line: poppler keeps only what lies on the page.
        QByteArray content = "BT /F1 10 Tf 12 TL 40 740 Td";
        const QStringList words = page_texts[i].split(u' ');
        // Lines go down from 740 in steps of 12, so the 40 lines of a 400-word page end at 740 -
        // 39 * 12 = 272, well above the lower edge.
        for (qsizetype w = 0; w < words.size(); w += 10) {
            QByteArray line = words.mid(w, 10).join(u' ').toLatin1();
            // Backslashes go first; done later, this would double the ones just put before the
            // parentheses.
            line.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
            content += " (" + line + ") Tj T*";
        }
        objects.push_back(stream_object({}, content + " ET", true));
    }
    objects[0] = "<</Type/Catalog/Pages 2 0 R>>";
    objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + QByteArray::number(page_texts.size()) + ">>";
    objects[2] = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
    return pdf_of(objects);
}

QByteArray pdf_with_stream(const QByteArray& stream_dict, const QByteArray& stream_body, bool close) {
    return pdf_of({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                   "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                   stream_object(stream_dict, stream_body, close)});
}

QByteArray utf16(const QString& text, bool little_endian, bool mark) {
    QByteArray out;
    if (mark) out += little_endian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    // Goes by UTF-16 unit, so a character beyond the first plane is written as its two surrogates
    // in their usual order; the byte order changes only inside each unit.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char lo = char(u & 0xFF), hi = char(u >> 8);
        out += little_endian ? QByteArray{&lo, 1} + QByteArray{&hi, 1} : QByteArray{&hi, 1} + QByteArray{&lo, 1};
    }
    return out;
}

}  // namespace plx_test
