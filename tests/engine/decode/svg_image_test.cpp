/*
 * Tests the way an SVG file becomes a picture: decompression where needed, conversion of the
 * markup to UTF-8, emptying of references that lead outside the document, and rendering onto a
 * square canvas. The first tests call the text and gzip steps directly on bytes. Rendering needs a
 * GUI application, which this process does not have, so the later tests write files and pass their
 * paths to a child process; its printed lines, exit code and saved PNG files are what comes back.
 * In the child, the first render on the main thread makes the application and later ones use the
 * same one.
 */
#include "engine/decode/svg_image.h"

#include "engine/decode/image_open.h"
#include "engine/decode/svg_markup.h"
#include "image_fixtures.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringEncoder>

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <thread>

namespace plx_hashing {
namespace {

// ---- fixtures ------------------------------------------------------------------

QByteArray encoded(const QString& text, QStringConverter::Encoding encoding, bool mark) {
    // Without the flag no byte-order mark is written, and the bytes begin with the wide "<" that
    // the wide_lt cases are recognised by.
    QStringEncoder encode(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encode(text);
}

QByteArray gzip(const QByteArray& data, int level = 9) {
    z_stream z{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer. This call has to come
    // before deflateBound, which then allows for the wrapper too, so one deflate with Z_FINISH has
    // room for the whole stream.
    deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray red_png() {
    QImage red(8, 8, QImage::Format_RGB888);
    red.fill(Qt::red);
    return plx_test::encode_png(red);
}

// A red square over the left half of a 20 × 20 document, plus `extra`.
QString svg_text(const QString& extra = {}, const QString& declaration = {}) {
    return declaration +
           QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"20\" height=\"20\"><rect width=\"10\" height=\"20\" fill=\"#ff0000\"/>") +
           extra + QStringLiteral("</svg>");
}

// ---- markup --------------------------------------------------------------------

struct Utf8Case {
    const char* name;
    QByteArray input;
    QByteArray expected;
};

// The last character needs a surrogate pair in UTF-16 but one unit in UTF-32, so the cases also
// cover joining the pair into one four-byte UTF-8 character.
const QString WIDE_TEXT = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><svg>\u00e9\U0001F600</svg>");
const QByteArray WIDE_UTF8 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg>\u00e9\U0001F600</svg>").toUtf8();

std::vector<Utf8Case> utf8_cases() {
    using E = QStringConverter;
    // Byte strings with zeros in them are given with their length. In the surrogate case the nine
    // bytes read as "<", D800, "<", DC00 and a left-over byte, so three replacement characters (EF
    // BF BD) come out. In the UTF-32 case the units are "<", 0x110000, 0xD800 and two bytes of a
    // cut unit: too large, a surrogate and incomplete, each replaced by one character.
    return {
        {"utf8_unchanged", "<svg/>", "<svg/>"},
        {"single_byte_declaration_left_to_the_parser", "<?xml encoding='latin-1'?><svg>\xe9</svg>",
         "<?xml encoding='latin-1'?><svg>\xe9</svg>"},
        {"utf16le_mark", encoded(WIDE_TEXT, E::Utf16LE, true), WIDE_UTF8},
        {"utf16be_mark", encoded(WIDE_TEXT, E::Utf16BE, true), WIDE_UTF8},
        {"utf16le_wide_lt", encoded(WIDE_TEXT, E::Utf16LE, false), WIDE_UTF8},
        {"utf16be_wide_lt", encoded(WIDE_TEXT, E::Utf16BE, false), WIDE_UTF8},
        {"utf32le_mark", encoded(WIDE_TEXT, E::Utf32LE, true), WIDE_UTF8},
        {"utf32be_mark", encoded(WIDE_TEXT, E::Utf32BE, true), WIDE_UTF8},
        {"utf32le_wide_lt", encoded(WIDE_TEXT, E::Utf32LE, false), WIDE_UTF8},
        {"utf32be_wide_lt", encoded(WIDE_TEXT, E::Utf32BE, false), WIDE_UTF8},
        {"single_quote_kept", encoded(QStringLiteral("<?xml encoding='utf-16le'?><a/>"), E::Utf16LE, false),
         "<?xml encoding='UTF-8'?><a/>"},
        {"no_declaration", encoded(QStringLiteral("<a/>"), E::Utf16BE, true), "<a/>"},
        // A second mark is a character of the text, not removed again.
        {"second_mark_kept", QByteArray("\xFF\xFE\xFF\xFE<\x00", 6), "\xEF\xBB\xBF<"},
        {"lone_surrogates_and_odd_byte", QByteArray("<\x00\x00\xD8<\x00\x00\xDC>", 9),
         "<\xEF\xBF\xBD<\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"utf32_out_of_range_and_cut", QByteArray("<\x00\x00\x00\x00\x00\x11\x00\x00\xD8\x00\x00>\x00", 14),
         "<\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
}

TEST(SvgMarkup, WideEncodingsBecomeUtf8AndTheDeclarationSaysSo) {
    for (const Utf8Case& c : utf8_cases())
        EXPECT_EQ(_svg_markup_to_utf8(c.input), c.expected) << c.name;
}

TEST(SvgMarkup, EncodingDeclarationIsTheFirstThatMatches) {
    // The name is looked for only between "<?xml" and the next ">", in any letter case and with
    // spaces allowed around "=". So in the fourth case the first declaration ends without a name
    // and the second gives "b", while in the sixth the ">" comes before a quoted value and no new
    // declaration follows.
    struct Case {
        const char* markup;
        const char* name;   // null: none found
    } cases[] = {
        {"<?xml version='1.0' encoding = \"ascii\"?>", "ascii"},
        {"<?XML ENCODING='x'?>", "x"},
        {"<?xml encoding=\"a'>", nullptr},                 // quotes do not pair
        {"<?xml version='1'?><?xml encoding='b'?>", "b"},  // a ">" ends the first
        {"<?xml encoding='c'?><?xml encoding='d'?>", "c"},
        {"<?xml encoding=>encoding='e'", nullptr},
        {"<svg encoding='f'/>", nullptr},
    };
    for (const Case& c : cases) {
        const QByteArray markup(c.markup);
        const auto span = xml_encoding_name(markup);
        if (!c.name) {
            EXPECT_FALSE(span) << c.markup;
            continue;
        }
        ASSERT_TRUE(span) << c.markup;
        EXPECT_EQ(markup.mid(span->begin, span->end - span->begin), QByteArray(c.name)) << c.markup;
    }
}

TEST(SvgMarkup, ExternalReferencesAreEmptiedAndInternalOnesKept) {
    // Only what stands between the quotes is removed; the name, its prefix and the spacing stay. A
    // value ends at the kind of quote that opened it, so the apostrophe in "it's.png" is part of
    // it. In the case with a quote left open in the text, the value runs from there to the next
    // double quote and takes in </text><image xlink:href=, which leaves href="" followed by
    // /x.png"/>.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<image xlink:href=\"pic.png\"/>", "<image xlink:href=\"\"/>"},
        {"<image HREF = '/etc/x.png'/>", "<image HREF = ''/>"},
        {"<image XLink:Href=\"file:///x\"/>", "<image XLink:Href=\"\"/>"},
        {"<image other:href=\"x\"/>", "<image other:href=\"\"/>"},
        {"<image href=\"it's.png\"/>", "<image href=\"\"/>"},
        {"<image xlink:href=\"data:image/png;base64,AAAA\"/>", "<image xlink:href=\"data:image/png;base64,AAAA\"/>"},
        {"<use xlink:href=\"  #shape\"/>", "<use xlink:href=\"  #shape\"/>"},
        {"<image href='DATA:x'/>", "<image href='DATA:x'/>"},
        {"<a href>text</a>", "<a href>text</a>"},
        {"<image href=\"unterminated", "<image href=\"unterminated"},
        // A kept value is searched too: what the XML reader sees as the
        // real reference after it is emptied.
        {"<text>href=\"#</text><image xlink:href=\"/x.png\"/>", "<text>href=\"#</text><image xlink:href=\"\"/>"},
        // Text that looks like a reference loses what lies between its
        // quotes, which cannot bring back a reference that was inside.
        {"<text>href=\"</text><image xlink:href=\"/x.png\"/>", "<text>href=\"\"/x.png\"/>"},
        {"<image href=\"a\" xlink:href=\"b\"/>", "<image href=\"\" xlink:href=\"\"/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svg_without_external_references(QByteArray(c.in)), QByteArray(c.out)) << c.in;
}

TEST(SvgMarkup, DeclaredEncodingsAreDecodedBeforeTheSearch) {
    // UTF-7 writes the quotes of a reference as "+ACI-": a byte search would
    // not see the value that the XML reader decodes.
    const QByteArray utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?><svg><image xlink:href=+ACI-/x.png+ACI-/></svg>";
    EXPECT_EQ(prepare_svg_markup(utf7),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg><image xlink:href=\"\"/></svg>"));
    // A UTF-8 byte-order mark wins over the declaration.
    EXPECT_EQ(prepare_svg_markup("\xEF\xBB\xBF<?xml encoding='UTF-7'?><a/>"),
              QByteArray("\xEF\xBB\xBF<?xml encoding='UTF-8'?><a/>"));
    // In Latin-1 the byte E9 is é, which is C3 A9 in UTF-8. The declared name has to change with
    // the bytes, or the XML reader would decode those two as Latin-1 again.
    EXPECT_EQ(prepare_svg_markup("<?xml encoding='latin1'?><a t='\xe9'/>"),
              QByteArray("<?xml encoding='UTF-8'?><a t='\xc3\xa9'/>"));
    // A name no decoder knows is left for the XML reader to refuse.
    EXPECT_EQ(prepare_svg_markup("<?xml encoding='no-such'?><a/>"), QByteArray("<?xml encoding='no-such'?><a/>"));
}

// ---- SVGZ and the caps ---------------------------------------------------------

TEST(Svgz, DecompressesWithinTheCapAndRefusesBeyondIt) {
    const QByteArray text = svg_text().toUtf8();
    EXPECT_EQ(std::get<QByteArray>(svgz_decompress(gzip(text))), text);
    // Members one after the other, zero padding at the end.
    EXPECT_EQ(std::get<QByteArray>(svgz_decompress(gzip("<svg>") + gzip("</svg>") + QByteArray(4, '\0'))),
              QByteArray("<svg></svg>"));
    EXPECT_EQ(std::get<QByteArray>(svgz_decompress(gzip(QByteArray(SVG_MAX_BYTES, ' ')))).size(), SVG_MAX_BYTES);

    const ImageError too_large{ERROR_VALUE, QStringLiteral("SVGZ decompresses too large")};
    const QByteArray bomb = gzip(QByteArray(SVG_MAX_BYTES + 1, ' '));
    // The file itself is small, so the refusal has to come from the size of the output.
    EXPECT_LT(bomb.size(), 1 << 20);
    EXPECT_EQ(std::get<ImageError>(svgz_decompress(bomb)), too_large);

    const QByteArray whole = gzip(text);
    // In turn: half a stream, a gzip trailer short of its last four bytes, which hold the length,
    // bytes other than zero after the end, and a correct two-byte signature followed by nonsense.
    // Each gives a decode error, not the too-large one.
    for (const QByteArray& damaged : {whole.left(whole.size() / 2), whole.left(whole.size() - 4), whole + "garbage",
                                      QByteArray("\x1F\x8B") + QByteArray(40, 'x')}) {
        const auto result = svgz_decompress(damaged);
        ASSERT_TRUE(std::holds_alternative<ImageError>(result));
        EXPECT_EQ(std::get<ImageError>(result).kind, QLatin1String(ERROR_DECODE));
    }
}

TEST(Svgz, CapsAreCheckedBeforeRenderingNeedsAnApplication) {
    plx_test::TempTree tree;
    QByteArray big = svg_text().toUtf8();
    // Spaces after the closing tag bring the file to one byte over the cap without making the
    // markup invalid. This process has no GUI application, so getting the size error and not the
    // GUI one shows that the size is checked first.
    big.append(QByteArray(SVG_MAX_BYTES + 1 - big.size(), ' '));
    EXPECT_EQ(std::get<ImageError>(_svg_to_pil(tree.write("big.svg", big))),
              (ImageError{ERROR_VALUE, QStringLiteral("SVG markup too large")}));
    big.chop(1);   // exactly the cap: read, then refused only for want of a GUI application here
    EXPECT_TRUE(std::get<ImageError>(_svg_to_pil(tree.write("cap.svg", big))).message.contains("GUI"));
    EXPECT_EQ(std::get<ImageError>(_svg_to_pil(tree.write("bomb.svgz", gzip(QByteArray(SVG_MAX_BYTES + 1, ' '))))),
              (ImageError{ERROR_VALUE, QStringLiteral("SVGZ decompresses too large")}));
    EXPECT_EQ(std::get<ImageError>(_svg_to_pil(tree.path("missing.svg"))).kind, QLatin1String(ERROR_UNREADABLE));
}

// ---- rendering, in a process without an application ------------------------------

// Renders every path argument; a rendered picture is saved beside its file as
// ".png", a failure printed as "name<TAB>kind<TAB>message". "watch=<file>"
// arguments are watched: how often each was opened is printed last, as
// "opened<TAB>name<TAB>count".
PLX_CHILD_BODY_WITHOUT_APPLICATION(svg_render) {
    // Non-blocking, because the events are read only after all rendering, and a read with nothing
    // waiting has to return at once instead of hanging the child.
    const int watcher = inotify_init1(IN_NONBLOCK);
    std::map<int, QString> watched;
    for (const QString& a : args) {
        if (!a.startsWith(QLatin1String("watch="))) continue;
        watched[inotify_add_watch(watcher, QFile::encodeName(a.mid(6)).constData(), IN_OPEN)] = a.mid(6);
    }
    for (const QString& a : args) {
        if (a.startsWith(QLatin1String("watch="))) continue;
        auto result = _svg_to_pil(a);
        if (auto* error = std::get_if<ImageError>(&result))
            std::printf("%s\t%s\t%s\n", qPrintable(QFileInfo(a).fileName()), qPrintable(error->kind),
                        qPrintable(error->message));
        else
            std::get<QImage>(result).save(a + QStringLiteral(".png"));
    }
    std::map<QString, int> opened;
    // The buffer is aligned for inotify_event because the events are read in place. If no watched
    // file was opened, read answers -1 and the loop below does not run.
    alignas(inotify_event) char events[64 * 1024];
    const ssize_t n = read(watcher, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        ++opened[watched[event->wd]];
        // Events can differ in length: the fixed part is followed by len bytes of name, and
        // skipping only the fixed part would land inside the name.
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    // Going over the watched files rather than the events makes a file that was never opened print
    // a count of 0, as opened[path] creates a missing entry with that value.
    for (const auto& [wd, path] : watched)
        std::printf("opened\t%s\t%d\n", qPrintable(QFileInfo(path).fileName()), opened[path]);
    std::fflush(stdout);
    return 0;
}

class SvgRender : public ::testing::Test {
protected:
    // Renders the files in a fresh process; answers its output.
    QByteArray render(const QStringList& paths) {
        const plx_test::ChildResult r = plx_test::run_child("svg_render", paths);
        EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
        // Qt's own warnings about the documents go to the same stream.
        QByteArray ours;
        // Only lines that start with "qt." and empty ones are dropped, so an unexpected message
        // from anywhere else makes the caller's comparison fail. An empty answer means that no
        // file reported an error.
        for (const QByteArray& line : r.output.split('\n'))
            if (!line.isEmpty() && !line.startsWith("qt.")) ours += line + '\n';
        return ours;
    }
    QImage rendered(const QString& path) {
        QImage image(path + QStringLiteral(".png"));
        return image.convertToFormat(QImage::Format_RGB888);
    }
    plx_test::TempTree tree;
};

QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }
constexpr QRgb RED = 0xFFFF0000, WHITE = 0xFFFFFFFF;

TEST_F(SvgRender, EveryEncodingAndFormRendersOnTheWholeSquare) {
    using E = QStringConverter;
    const QString declared = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    const struct {
        const char* file;
        QByteArray bytes;
    } files[] = {
        {"plain.svg", svg_text().toUtf8()},
        {"utf16le_mark_declared.svg", encoded(svg_text({}, declared), E::Utf16LE, true)},
        {"utf16be.svg", encoded(svg_text(), E::Utf16BE, false)},
        {"utf32le.svg", encoded(svg_text(), E::Utf32LE, false)},
        {"utf32be_mark.svg", encoded(svg_text(), E::Utf32BE, true)},
        {"compressed.svgz", gzip(svg_text().toUtf8())},
        // The document fills the square whatever its aspect ratio.
        {"wide.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100'>"
                     "<rect width='100' height='100' fill='red'/></svg>"},
    };
    QStringList paths;
    for (const auto& f : files) paths << tree.write(QString::fromLatin1(f.file), f.bytes);
    EXPECT_EQ(render(paths), QByteArray());
    for (const QString& path : paths) {
        const QImage image = rendered(path);
        ASSERT_EQ(image.size(), QSize(SVG_CANVAS, SVG_CANVAS)) << path.toStdString();
        // The red half has to end between x = 120 and x = 135 in each file. wide.svg is twice as
        // wide as high; if its shape were kept it would fill only a band across the middle, and
        // the corner at (5, 5) would not be red.
        EXPECT_EQ(at(image, 5, 5), RED) << path.toStdString();
        EXPECT_EQ(at(image, 120, 250), RED) << path.toStdString();
        EXPECT_EQ(at(image, 135, 5), WHITE) << path.toStdString();
        EXPECT_EQ(at(image, 250, 250), WHITE) << path.toStdString();
    }
}

TEST_F(SvgRender, OnlyInlineDataAndInDocumentReferencesAreFollowed) {
    const QString picture = tree.write("red.png", red_png());
    const QString outside = QStringLiteral("<image x=\"10\" width=\"10\" height=\"10\" xlink:href=\"%1\"/>");
    const QString inline_data = QStringLiteral("<image x=\"10\" y=\"10\" width=\"10\" height=\"10\" "
                                               "xlink:href=\"data:image/png;base64,%1\"/>")
                                    .arg(QString::fromLatin1(red_png().toBase64()));
    const QString by_id = QStringLiteral("<defs><rect id=\"r\" width=\"5\" height=\"5\" fill=\"red\"/></defs>"
                                         "<use x=\"15\" y=\"15\" xlink:href=\"#r\"/>");
    const QString utf7_outside = QStringLiteral("<image x=\"10\" width=\"10\" height=\"10\" xlink:href=\"%1\"/>");
    QByteArray utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";
    // Each double quote of the document, the ones around the reference included, becomes +ACI-.
    // The declaration is left out of the replacement so that the encoding can still be read from
    // it.
    utf7 += svg_text(utf7_outside.arg(picture)).toUtf8().replace("\"", "+ACI-");
    const QStringList paths = {
        tree.write("refs.svg", svg_text(outside.arg(picture) + inline_data + by_id).toUtf8()),
        tree.write("file_url.svg", svg_text(outside.arg(QStringLiteral("file://") + picture)).toUtf8()),
        tree.write("utf7.svg", utf7),
    };
    // The document itself is watched too, to show that the watch sees opens.
    EXPECT_EQ(render(QStringList(paths) << QStringLiteral("watch=") + picture << QStringLiteral("watch=") + paths[0]),
              QByteArray("opened\tred.png\t0\nopened\trefs.svg\t1\n"));
    const QImage refs = rendered(paths[0]);
    EXPECT_EQ(at(refs, 192, 64), WHITE);    // the outside picture: not drawn
    EXPECT_EQ(at(refs, 192, 192), RED);     // inline data
    EXPECT_EQ(at(refs, 200, 220), RED);     // "#r"
    EXPECT_EQ(at(rendered(paths[1]), 192, 64), WHITE);
    EXPECT_EQ(at(rendered(paths[2]), 192, 64), WHITE);
    // The red half shows that the UTF-7 document was decoded and drawn, so the white on the right
    // is not just that of an empty picture.
    EXPECT_EQ(at(rendered(paths[2]), 5, 5), RED);
}

TEST_F(SvgRender, HostileMarkupGivesItsErrorWithoutCrashing) {
    QByteArray laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>";
    // Entities b to k each hold ten references to the one before, so &k; would expand to 10^10
    // copies of the text of a, from a document of under a thousand bytes.
    for (char e = 'b'; e <= 'k'; ++e) {
        laughs += QByteArray("<!ENTITY ") + e + " '";
        for (int k = 0; k < 10; ++k) laughs += QByteArray("&") + char(e - 1) + ";";
        laughs += "'>";
    }
    laughs += "]><svg xmlns='http://www.w3.org/2000/svg'><text>&k;</text></svg>";
    QByteArray nested = "<svg xmlns='http://www.w3.org/2000/svg'>";
    // This markup is well formed; what makes it hard is its depth, as code that calls itself once
    // a level could run out of stack.
    for (int i = 0; i < 100000; ++i) nested += "<g>";
    for (int i = 0; i < 100000; ++i) nested += "</g>";
    nested += "</svg>";
    const QByteArray gz = gzip(svg_text().toUtf8());
    const struct {
        const char* file;
        QByteArray bytes;
        const char* printed;
    } cases[] = {
        {"laughs.svg", laughs, "laughs.svg\tValueError\tinvalid SVG"},
        {"nested.svg", nested, "nested.svg\tValueError\tinvalid SVG"},
        {"broken.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>", "broken.svg\tValueError\tinvalid SVG"},
        {"empty.svg", "", "empty.svg\tValueError\tinvalid SVG"},
        {"cut.svgz", gz.left(gz.size() / 2), "cut.svgz\tDecodeError\tcompressed SVG data is damaged or cut short"},
    };
    QStringList paths;
    QByteArray expected;
    for (const auto& c : cases) {
        paths << tree.write(QString::fromLatin1(c.file), c.bytes);
        expected += QByteArray(c.printed) + '\n';
    }
    EXPECT_EQ(render(paths), expected);
}

// The application: made once, on the main thread, offscreen unless the
// environment names a platform.
PLX_CHILD_BODY_WITHOUT_APPLICATION(svg_application) {
    // The variable has to be settled before the first render, because Qt reads it when the
    // application is made.
    if (args.value(1) == QLatin1String("unset")) unsetenv("QT_QPA_PLATFORM");
    else setenv("QT_QPA_PLATFORM", "minimal", 1);
    std::variant<QImage, ImageError> off_main;
    std::thread([&] { off_main = _svg_to_pil(args[0]); }).join();
    // The thread has been joined, so its result can be read here. A render off the main thread has
    // to fail and leave no application behind; the exit codes 10 to 13 tell the parent which step
    // went wrong.
    if (!std::holds_alternative<ImageError>(off_main) || QCoreApplication::instance()) return 10;
    if (!std::holds_alternative<QImage>(_svg_to_pil(args[0]))) return 11;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return 12;
    if (!std::holds_alternative<QImage>(_svg_to_pil(args[0])) || QCoreApplication::instance() != app) return 13;
    std::printf("%s %s\n", qgetenv("QT_QPA_PLATFORM").constData(), qPrintable(QGuiApplication::platformName()));
    std::printf("%s\n", qPrintable(QFileInfo(QCoreApplication::arguments().value(0)).fileName()));
    return 0;
}

TEST_F(SvgRender, ApplicationIsMadeOnceOnTheMainThreadAndOffscreenOnlyWhenUnset) {
    const QString path = tree.write("a.svg", svg_text().toUtf8());
    const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    plx_test::ChildResult r = plx_test::run_child("svg_application", {path, QStringLiteral("unset")});
    EXPECT_TRUE(r.exited_with(0)) << r.exit_code << r.output.toStdString();
    EXPECT_TRUE(r.output.endsWith("offscreen offscreen\n" + program + "\n")) << r.output.toStdString();
    // A platform already named in the environment is kept: minimal stays minimal.
    r = plx_test::run_child("svg_application", {path, QStringLiteral("set")});
    EXPECT_TRUE(r.exited_with(0)) << r.exit_code << r.output.toStdString();
    EXPECT_TRUE(r.output.endsWith("minimal minimal\n" + program + "\n")) << r.output.toStdString();
}

}  // namespace
}  // namespace plx_hashing
