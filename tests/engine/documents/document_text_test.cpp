/*
 * Checks how text is taken from files: decoding by mark or by guess, stripping of markup and RTF,
 * then the readers for each format, and last the limits on size, depth and count. For the format
 * tests a document is built with the fixtures, written to a temporary tree and read back through
 * _doc_text(). The switches of doc_text_with() turn off one reader, so that what happens without
 * it can be checked by itself. Where formats bring their own spacing or stray words, signatures
 * are compared instead of the text.
 */
#include "document_fixtures.h"
#include "engine/documents/document_office.h"
#include "engine/documents/document_pass.h"
#include "engine/documents/document_text.h"
#include "store/archive_fixtures.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace plx_media;
using plx_test::TempTree;

namespace {

// Covers one to four bytes a character in UTF-8, the last also a surrogate pair in UTF-16. Most of
// it is ASCII, which gives the zero bytes by which UTF-16 without a mark is recognised.
const QString SAMPLE = QStringLiteral("Grüße aus Köln, 世界 und 😀 ok");

QByteArray zlib_of(const QByteArray& data) {
    // n goes in as the room in the buffer and comes back as the length used, so the buffer has to
    // be cut to it afterwards.
    uLongf n = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(n), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.constData()),
              uLong(data.size()), 9);
    out.truncate(qsizetype(n));
    return out;
}

struct ReadCase {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    QByteArray bytes;
    QString text;
};

class ReadText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadText, DecodesByMarkOrSniffAndDropsBadBytes) {
    TempTree tree;
    EXPECT_EQ(_read_text(tree.write("f.txt", GetParam().bytes), TEXT_LIMIT), GetParam().text);
}

// The string literals are split after a hex escape where the next letter is itself a hex digit, as
// the escape would swallow it. The last UTF-16 case gives its length, 13, because it holds zero
// bytes and ends on half a unit.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ReadText,
    ::testing::Values(ReadCase{"utf8", SAMPLE.toUtf8(), SAMPLE},
                      ReadCase{"utf8_mark", "\xEF\xBB\xBF" + SAMPLE.toUtf8(), SAMPLE},
                      ReadCase{"utf16le_mark", plx_test::utf16(SAMPLE, true, true), SAMPLE},
                      ReadCase{"utf16be_mark", plx_test::utf16(SAMPLE, false, true), SAMPLE},
                      ReadCase{"utf16le_no_mark", plx_test::utf16(SAMPLE, true, false), SAMPLE},
                      ReadCase{"utf16be_no_mark", plx_test::utf16(SAMPLE, false, false), SAMPLE},
                      // A stray continuation byte, a cut three-byte sequence
                      // (its valid start goes, the byte that broke it stays),
                      // an encoded surrogate.
                      ReadCase{"utf8_bad_bytes", QByteArray("a\x80" "b\xE2\x82" "c\xED\xA0\x80" "d"), "abcd"},
                      // A lone high surrogate, a lone low one, a final odd byte.
                      ReadCase{"utf16_bad_units", QByteArray("\xFF\xFE" "a\0\x00\xD8" "b\0\x00\xDC" "c\0d", 13),
                               "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadText, StopsAtTheLimitInCharactersAndRefusesWhatIsNoFile) {
    TempTree tree;
    // Every character outside the first plane is one character, not two.
    const QString faces = QStringLiteral("😀").repeated(5000);
    // 5000 faces are 20,000 bytes in UTF-8 and 10,000 units in UTF-16. The 4000 kept are 8000
    // units of QString, so a limit counted in units would return half of them.
    EXPECT_EQ(_read_text(tree.write("a.txt", faces.toUtf8()), 4000), QStringLiteral("😀").repeated(4000));
    EXPECT_EQ(_read_text(tree.write("b.txt", plx_test::utf16(faces, true, true)), 4001),
              QStringLiteral("😀").repeated(4001));
    EXPECT_EQ(_read_text(tree.path("missing.txt"), 10), "");
    EXPECT_EQ(_read_text(tree.root(), 10), "");
}

TEST(SniffUtf16, AnswersOnlyForClearZeroPatterns) {
    const QByteArray le = plx_test::utf16(QStringLiteral("plain ascii text"), true, false);
    EXPECT_STREQ(_sniff_bomless_utf16(le).value_or("none"), "utf-16-le");
    EXPECT_STREQ(_sniff_bomless_utf16(plx_test::utf16(QStringLiteral("plain ascii text"), false, false)).value_or("none"),
                 "utf-16-be");
    EXPECT_FALSE(_sniff_bomless_utf16(le.left(15)));   // under 8 units
    EXPECT_FALSE(_sniff_bomless_utf16(QByteArray("plain ascii text, no zeros at all")));
    // Mostly CJK: few zero bytes on either side.
    EXPECT_FALSE(_sniff_bomless_utf16(plx_test::utf16(QStringLiteral("世界和平").repeated(8), true, false)));
}

TEST(StripMarkup, ReplacesTagsAndCollapsesSpace) {
    // A tag turns into a space, so words of neighbouring elements do not run together, and
    // entities stay undecoded.
    EXPECT_EQ(_strip_markup(u"<p>Hello\n\t<b>big</b>&amp;   world</p>"), "Hello big &amp; world");
    // "<>" is no tag; an unclosed "<" stays; tags span lines.
    EXPECT_EQ(_strip_markup(u"a <> b < c <x\ny=1>d"), "a <> b d");   // one tag from the first "<"
    EXPECT_EQ(_strip_markup(u"x\u3000\u00A0y\u001Fz"), "x y z");
    EXPECT_EQ(_strip_markup(u"no closing <here at all"), "no closing <here at all");
}

TEST(StripRtf, RemovesControlsInOrderAndSurvivesUnclosedGroups) {
    // The hex escape and the numbered character are dropped, not decoded, which leaves Caf and the
    // fallback question mark. The font name stays, as the font table gets no special treatment.
    EXPECT_EQ(_strip_rtf(u"{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0\\fs24 Caf\\'e9 cr\\u-4064 ?\\par next\\~line}"),
              "Arial; Caf cr ? next line");
    // A hex escape is taken before a control word could see its letters;
    // a control symbol of an escaped backslash.
    EXPECT_EQ(_strip_rtf(u"\\\\'41x \\*\\b0x"), "x x");
    const QString open = QStringLiteral("{\\rtf1 {\\b bold {\\i deeper").repeated(2000);
    EXPECT_TRUE(_strip_rtf(open).startsWith(u"bold deeper bold"));
}

// ---- Documents by format ----------------------------------------------------

TEST(DocText, ReadsEveryFormatOfOneText) {
    TempTree tree;
    const QString text = plx_test::words_text(1500, 7);
    const QByteArray utf8 = text.toUtf8();
    // Cut at the first space from the middle on, which belongs to neither half, so the halves
    // joined by a space give the text again.
    const QString half1 = text.left(text.indexOf(u' ', text.size() / 2)), half2 = text.mid(half1.size() + 1);
    QStringList pages;   // 400 words a page fit on it
    const QStringList words = text.split(u' ');
    for (qsizetype w = 0; w < words.size(); w += 400) pages << words.mid(w, 400).join(u' ');
    // Some packages carry bait: a style sheet and a relationships part that do not belong to the
    // text, and a member name in capitals that does. Words such as a subject line or a font name
    // may come through, but must not move the signature far.
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"a.txt", utf8},
        {"a.md", utf8},
        {"a.eml", "Subject: x\r\n\r\n" + utf8},
        {"a.rtf", "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + utf8 + "\\par}"},
        {"a.html", "<html><body><p>" + half1.toUtf8() + "</p>\n<p>" + half2.toUtf8() + "</p></body></html>"},
        {"a.odt", plx_test::zip_parts({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                       {"content.xml", "<office:text><text:p>" + utf8 + "</text:p></office:text>"}})},
        {"a.epub", plx_test::zip_parts({{"OEBPS/ch1.XHTML", "<html><body>" + half1.toUtf8() + "</body></html>"},
                                        {"OEBPS/style.css", "body { color: red }"},
                                        {"OEBPS/ch2.htm", "<p>" + half2.toUtf8() + "</p>"}})},
        {"a.pptx", plx_test::zip_parts({{"ppt/slides/slide1.xml", "<p:sld><a:t>" + half1.toUtf8() + "</a:t></p:sld>"},
                                        {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
                                        {"ppt/slides/slide2.xml", "<p:sld><a:t>" + half2.toUtf8() + "</a:t></p:sld>"}})},
        {"a.docx", plx_test::docx_bytes(plx_test::w_para(half1) + plx_test::w_para(half2))},
        {"a.xlsx", plx_test::xlsx_bytes({"<row r=\"1\"><c t=\"s\"><v>0</v></c></row><row r=\"2\"><c t=\"inlineStr\">"
                                         "<is><t>" + half2 + "</t></is></c></row>"},
                                        {half1})},
        {"a.pdf", plx_test::pdf_bytes(pages)},
    };
    const auto expected = _simhash(text);
    ASSERT_TRUE(expected);
    for (const auto& f : files) {
        const QString got = _doc_text(tree.write(QString::fromLatin1(f.name), f.bytes));
        const auto sig = _simhash(got);
        ASSERT_TRUE(sig) << f.name << ": " << got.toStdString();
        // Half the limit, because distances add up: two formats each within half of it from the
        // text are within the whole of it from each other, so they can still be matched.
        EXPECT_LE(std::popcount(*sig ^ *expected), DOC_MAX_DIST / 2) << f.name << ": " << got.toStdString();
    }
    EXPECT_EQ(_doc_text(tree.path("a.txt")), _doc_text(tree.path("a.md")));
    EXPECT_EQ(_doc_text(tree.write("a.bin", utf8)), "");
}

TEST(DocText, DocxGivesTheFinalTextAfterTrackedChangesInBothReaders) {
    TempTree tree;
    // Holds what must not show: a tab stop in the paragraph's properties, which shares its element
    // name with the tab in the run, and deleted runs that hold an ordinary w:t, not just
    // w:delText.
    const QString body =
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
        "<w:r><w:t>kept</w:t><w:tab/><w:t>words</w:t></w:r>"
        "<w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>gone</w:delText><w:t>removed</w:t></w:r></w:del>"
        "<w:ins w:id=\"2\" w:author=\"a\"><w:r><w:t>inserted</w:t><w:noBreakHyphen/><w:t>text</w:t></w:r></w:ins>"
        "<w:del w:id=\"3\" w:author=\"a\"/></w:p>" +
        plx_test::w_para("second<w:br/>line") +
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell one</w:t></w:r></w:p><w:p><w:r><w:t>more</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:del w:id=\"4\"><w:r><w:t>x</w:t></w:r></w:del><w:r><w:t>cell two</w:t></w:r></w:p></w:tc>"
        "</w:tr></w:tbl>"
        "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
        "<w:footerReference w:type=\"even\" r:id=\"rIdF1\"/></w:sectPr></w:pPr></w:p>"
        "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF1\"/></w:sectPr>";
    // Cells follow all body paragraphs, so the empty paragraph written after the table gives the
    // blank line before the first cell. The first section's footer is of type even and does not
    // appear; the second section gives the inherited header and its own footer.
    const QString path = tree.write("t.docx", plx_test::docx_bytes(body, {plx_test::w_para("the header")},
                                                                    {plx_test::w_para("the footer")}));
    // Body paragraphs (the empty one too), cells, then per section its
    // header and footer; a section without its own header shows the last.
    EXPECT_EQ(_doc_text(path), "kept\twordsinserted-text\nsecond\nline\n\ncell one\nmore\ncell two\n"
                               "the header\nthe header\nthe footer");
    const QString fallback = detail::doc_text_with(path, {.docx = false});
    EXPECT_TRUE(fallback.contains(u"kept")) << fallback.toStdString();
    EXPECT_TRUE(fallback.contains(u"inserted")) << fallback.toStdString();
    EXPECT_FALSE(fallback.contains(u"removed") || fallback.contains(u"gone")) << fallback.toStdString();
    EXPECT_TRUE(fallback.contains(u"cell two")) << fallback.toStdString();
}

TEST(DocText, DocxFallbackDropsOnlyWholeDeletions) {
    // A deletion becomes a space, also when it is an empty element. w:delText starts with the same
    // letters but is a different element and stays.
    EXPECT_EQ(detail::drop_tracked_deletions("a<w:del w:id=\"1\">x\ny</w:del>b<w:del/>c<w:delText>k</w:delText>"),
              "a b c<w:delText>k</w:delText>");
    EXPECT_EQ(detail::drop_tracked_deletions("a<w:del>unclosed"), "a<w:del>unclosed");
}

TEST(DocText, XlsxGivesOneLinePerRowOfStoredValues) {
    TempTree tree;
    // Indices count from 0, so 1 is the second shared string, and 99, past the end, gives nothing.
    // A boolean shows as TRUE, a formula by its stored value and not its text, an error by its
    // code; the phonetic ruby text is dropped.
    const QString sheet1 =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\"><v>3.5</v></c><c r=\"C1\" t=\"b\"><v>1</v></c>"
        "<c r=\"D1\"><f>SUM(B1)</f><v>3.5</v></c><c r=\"E1\" t=\"s\"><v>99</v></c></row>"
        "<row r=\"3\"><c t=\"inlineStr\"><is><r><t>rich</t></r><r><t> text</t></r><rPh><t>ruby</t></rPh></is></c>"
        "<c t=\"str\"><f>A1</f><v>formula text</v></c><c t=\"e\"><v>#DIV/0!</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"/></row>";
    const QString path = tree.write("b.xlsx", plx_test::xlsx_bytes({sheet1, "<row><c><v>7</v></c></row>"},
                                                                   {"zero", "first"}));
    // Row 2 is missing, row 4 is empty: both empty lines.
    EXPECT_EQ(_doc_text(path), "first 3.5 TRUE 3.5\n\nrich text formula text #DIV/0!\n\n7");
    // Stripping the tags keeps what the reader sorts out: raw indices, formula texts and the ruby
    // text. The shared strings come last, as a part of their own.
    const QString fallback = detail::doc_text_with(path, {.xlsx = false});
    EXPECT_EQ(fallback, "1 3.5 1 SUM(B1) 3.5 99 rich text ruby A1 formula text #DIV/0! 7 zero first");
}

TEST(DocText, PdfGivesTheFirstFortyPagesOnlyAndNothingWithoutPoppler) {
    TempTree tree;
    QStringList pages;
    for (int i = 1; i <= 60; ++i) pages << QStringLiteral("page%1 says hello").arg(i);
    const QString path = tree.write("long.pdf", plx_test::pdf_bytes(pages));
    const QString text = _doc_text(path);
    EXPECT_TRUE(text.startsWith(u"page1 says hello")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"page40 says")) << text.toStdString();
    EXPECT_FALSE(text.contains(u"page41")) << text.toStdString();
    // Unlike DOCX and XLSX, a PDF has no second way to be read.
    EXPECT_EQ(detail::doc_text_with(path, {.pdf = false}), "");
}

// ---- Hostile documents ------------------------------------------------------

TEST(PdfStreams, OversizedWhenRawOrInflatedPastTheCap) {
    // One is a single byte over the cap once inflated, the other exactly on it. Runs of one
    // character shrink to a small fraction when stored, so their size in the file gives nothing
    // away.
    const QByteArray bomb = zlib_of(QByteArray(PDF_STREAM_MAX + 1, ' '));
    const QByteArray fits = zlib_of(QByteArray(PDF_STREAM_MAX, ' '));
    // The last two rows are bare streams with no PDF around them: the check finds streams in the
    // bytes and needs no cross-reference table. It also has to accept CR LF or a lone CR after the
    // keyword. A stream without an end and one that cannot be inflated do not count as oversized.
    const struct {
        const char* name;
        QByteArray pdf;
        bool oversized;
    } cases[] = {
        {"inflates_past_cap", plx_test::pdf_with_stream("/Filter/FlateDecode", bomb), true},
        {"inflates_to_cap", plx_test::pdf_with_stream("/Filter/FlateDecode", fits), false},
        {"raw_past_cap", plx_test::pdf_with_stream({}, QByteArray(PDF_STREAM_MAX + 1, 'x')), true},
        {"never_ends", plx_test::pdf_with_stream("/Filter/FlateDecode", bomb, false), false},
        {"bad_zlib", plx_test::pdf_with_stream({}, "\x78\x9C" + QByteArray(5000, '\xFF')), false},
        {"crlf_after_keyword", "stream\r\n" + bomb + "endstream", true},
        {"cr_after_keyword", "stream\r" + bomb + "endstream", true},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::pdf_streams_too_large_in(c.pdf), c.oversized) << c.name;
}

TEST(DocText, HostileFilesAreRefusedOrCutWithinTheirCaps) {
    TempTree tree;
    const QString words = plx_test::words_text(40, 3);
    // A DOCX whose document part inflates past the part cap: the reader is
    // never given it, and the fallback reads the first 2 MB.
    const QByteArray filler = "<w:p><w:r><w:t>" + words.toUtf8() + "</w:t></w:r></w:p>";
    const QByteArray huge = filler.repeated(int(OOXML_PART_CAP / filler.size()) + 2);
    const QString bomb_docx = tree.write("bomb.docx", plx_test::zip_parts({{"word/document.xml", huge}}));
    EXPECT_TRUE(_zip_part_oversized(bomb_docx, [](const QString&) { return true; }));
    const QString bomb_text = _doc_text(bomb_docx);
    EXPECT_TRUE(bomb_text.startsWith(words)) << bomb_text.left(80).toStdString();
    EXPECT_LE(bomb_text.size(), TEXT_LIMIT);

    // A PDF whose content stream inflates without bound: no text, and
    // poppler never sees it.
    EXPECT_EQ(_doc_text(tree.write("bomb.pdf", plx_test::pdf_with_stream(
                                                   "/Filter/FlateDecode", zlib_of(QByteArray(PDF_STREAM_MAX + 2, ' '))))),
              "");
    // A stream that never ends goes to poppler, which must neither hang nor
    // crash on it (whatever text it recovers).
    (void)_doc_text(tree.write("open.pdf", plx_test::pdf_with_stream({}, "BT /F1 10 Tf (never) Tj", false)));

    // Deeply nested XML: the reader refuses it rather than growing a stack.
    const QByteArray deep = QByteArray("<w:p>").repeated(100'000);
    // No value sets a refused document apart from one that is merely empty. Read as a whole
    // package, the same XML holds nothing but tags, so the text comes out empty.
    EXPECT_FALSE(detail::docx_body(deep, TEXT_LIMIT));
    EXPECT_EQ(_doc_text(tree.write("deep.docx", plx_test::docx_bytes(QString::fromLatin1(deep)))), "");
    EXPECT_FALSE(detail::xlsx_shared_strings("<sst>" + QByteArray("<si>").repeated(100'000), TEXT_LIMIT));

    // An RTF that never closes a group still gives its words.
    const QByteArray rtf = "{\\rtf1 " + QByteArray("{\\b ").repeated(50'000) + words.toUtf8();
    EXPECT_TRUE(_doc_text(tree.write("open.rtf", rtf)).endsWith(words));

    // A package of thousands of members: the first 2,000 passing the test.
    plx_test::Parts many;
    for (int i = 0; i < 5000; ++i) many.emplace_back(QStringLiteral("OEBPS/p%1.html").arg(i), "m" + QByteArray::number(i));
    const QString many_text = _doc_text(tree.write("many.epub", plx_test::zip_parts(many)));
    // The 2,000 are taken in the order of the ZIP; sorted by name, p10 would come before p2 and
    // the last one read would not be m1999.
    EXPECT_TRUE(many_text.endsWith(u" m1999")) << many_text.right(40).toStdString();

    // ZIP sizes that lie: the member claiming fewer bytes than it holds is
    // skipped, the honest one is read.
    auto liar = plx_test::zip_item("OEBPS/a.html", "<p>" + QByteArray(100'000, 'z') + "</p>");
    liar.declared = 10;
    const QString lying = tree.write(
        "lying.epub", plx_test::build_zip({liar, plx_test::zip_item("OEBPS/b.html", "<p>honest words</p>")}));
    EXPECT_EQ(_doc_text(lying), "honest words");
    // Members are cut at 2 MB, and reading stops once more than 8 MB were
    // read: four members of blank pages count 8,000,000 bytes, the fifth
    // passes the cap and is the last one read.
    plx_test::Parts big;
    for (int i = 0; i < 4; ++i) big.emplace_back(QStringLiteral("%1.html").arg(i), QByteArray(3'000'000, ' '));
    big.emplace_back("tail1.html", "tail1");
    big.emplace_back("tail2.html", "tail2");
    // The blank members collapse to nothing, so only what was read after them shows. tail1 brings
    // the count to 8,000,005, past the cap, so tail2 is left out.
    EXPECT_EQ(_zip_text(tree.write("big.epub", plx_test::zip_parts(big)), [](const QString&) { return true; }), "tail1");
    plx_test::Parts wide = {{"a.html", QByteArray(3'000'000, 'a')}, {"b.html", "b"}};
    EXPECT_EQ(_zip_text(tree.write("wide.epub", plx_test::zip_parts(wide)), [](const QString&) { return true; }),
              QString(TEXT_LIMIT, u'a'));
    // What cannot be opened as a ZIP counts as oversized, so the answer leans towards refusal.
    EXPECT_TRUE(_zip_part_oversized(tree.write("not.docx", "not a zip"), [](const QString&) { return true; }));
}

TEST(DocText, NamedPipesAreRefusedWithoutWaiting) {
    TempTree tree;
    // Opening a named pipe for reading normally waits for a writer, and reading waits for data, so
    // a reader that did not look at the kind of file first could hang here. The names cover the
    // different formats because they do not share one reader.
    for (const char* name : {"p.txt", "p.rtf", "p.html", "p.epub", "p.pdf", "p.docx", "p.xlsx", "p.eml", "p.ics"}) {
        plx_test::HeldFifo fifo(tree.path(QString::fromLatin1(name)));
        ASSERT_TRUE(fifo.ok());
        EXPECT_EQ(_doc_text(tree.path(QString::fromLatin1(name))), "") << name;
        EXPECT_FALSE(_pdf_streams_too_large(tree.path(QString::fromLatin1(name))));
    }
}

}  // namespace
