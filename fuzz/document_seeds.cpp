// Writes starting inputs for fuzz_documents into <folder>: a selector byte,
// then a document of the reader it picks (see document_text_fuzz.cpp).

#include "engine/documents/document_fixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace {

// The target takes its first byte modulo 8, so selectors 0 to 7 reach its cases unchanged.
void write(const QString& folder, const QString& name, char selector, const QByteArray& bytes) {
    QFile f(folder + "/" + name);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(1, selector) + bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Mixes kept text, a tracked deletion, a tab, a break, a table cell and a header reference, so
    // that one body reaches many branches.
    const QString para = plx_test::w_para("kept words") +
                         "<w:p><w:del w:id=\"1\"><w:r><w:t>gone</w:t></w:r></w:del><w:r><w:tab/><w:br/></w:r></w:p>"
                         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                         "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/></w:sectPr>";
    // Row 2 is left out on purpose to give a gap. In the xlsx seed the first cell's 0 is an index
    // into the shared strings and picks "shared".
    const QString rows = "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"b\"><v>1</v></c></row>"
                         "<row r=\"3\"><c t=\"inlineStr\"><is><t>inline</t></is></c></row>";
    write(folder, "pdf", 0, plx_test::pdf_bytes({"one page of text"}));
    write(folder, "rtf", 1, "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Caf\\'e9 \\u-4064 ?\\par}");
    // The w:del elements, one paired and one self-closing, are there because case 2 also runs the
    // tracked-deletion remover.
    write(folder, "html", 2, "<html><p>a &amp; b</p><w:del w:id=\"1\">x</w:del><w:del/></html>");
    write(folder, "docx_xml", 3,
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
              para.toUtf8() + "</w:body></w:document>");
    write(folder, "sheet_xml", 4, "<worksheet><sheetData>" + rows.toUtf8() + "</sheetData></worksheet>");
    write(folder, "utf16", 5, plx_test::utf16("plain text in UTF-16", true, false));
    // Selectors 6 and 7 share the target's default branch, which opens the bytes as a zip package
    // first.
    write(folder, "docx", 6, plx_test::docx_bytes(para, {plx_test::w_para("header")}));
    write(folder, "xlsx", 7, plx_test::xlsx_bytes({rows}, {"shared"}));
    return 0;
}
