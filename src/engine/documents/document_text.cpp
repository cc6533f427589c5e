/*
 * Turns one file into at most TEXT_LIMIT characters of text, choosing the route by its extension.
 * _doc_text passes the build's capability flags to doc_text_with, which sends plain files through
 * a decoder into a TextSink that stops at its limit. RTF and HTML take the same path with twice
 * the limit and are then stripped. Packages are read member by member; DOCX and XLSX reach their
 * own readers after a size check, or fall back to _zip_text. Decoders and sinks live for one call,
 * so calls share nothing but the constant extension sets.
 */
#include "engine/documents/document_text.h"
#include "core/text_space.h"

#include "core/capabilities.h"
#include "core/log.h"
#include "engine/documents/document_office.h"
#include "engine/media/media_pass.h"
#include "platform/files.h"
#include "store/archive.h"
#include "store/zip_package.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <array>
#include <memory>
#include <mutex>

namespace plx_media {
namespace {

// The first read serves both the byte-order checks and the decoding, so the file is not rewound. A
// read of less than this is taken as the whole file.
constexpr qint64 HEAD_BYTES = 4096;
constexpr qint64 READ_CHUNK = 65'536;

bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What other tools of this trade collapse as white space.
bool is_space(char16_t c) { return plx_const::is_text_space(char32_t(c)); }

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_hex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Collapses white space to single spaces and trims, as text is appended.
class Collapser {
public:
    explicit Collapser(qsizetype reserve) { out_.reserve(reserve); }
    // A space is owed, not written: it appears when the next visible character arrives. That trims
    // the end, and the test for an empty output trims the start.
    void space() { pending_ = !out_.isEmpty(); }
    void put(char16_t c) {
        if (is_space(c)) return space();
        if (pending_) out_.append(u' ');
        pending_ = false;
        out_.append(QChar(c));
    }
    QString take() { return std::move(out_); }

private:
    QString out_;
    bool pending_ = false;
};

// Appends decoded characters until `limit` code points are held.
class TextSink {
public:
    explicit TextSink(qsizetype limit) : limit_(limit) {}
    bool full() const { return count_ >= limit_; }
    void put(char32_t cp) {
        if (full()) return;
        // Splits a character above U+FFFF into a surrogate pair; 0xD7C0 is 0xD800 less the 0x40
        // that 0x10000 contributes after the shift. U+1F600 gives 0xD7C0 + 0x7D = 0xD83D and
        // 0xDC00 | 0x200 = 0xDE00. The pair counts as one character against the limit.
        if (cp >= 0x10000) {
            out_.append(QChar(char16_t(0xD7C0 + (cp >> 10))));
            out_.append(QChar(char16_t(0xDC00 | (cp & 0x3FF))));
        } else {
            out_.append(QChar(char16_t(cp)));
        }
        ++count_;
    }
    QString take() { return std::move(out_); }

private:
    QString out_;
    qsizetype limit_;
    qsizetype count_ = 0;
};

// UTF-8 with errors dropped: each maximal part of a sequence that cannot be
// completed is skipped, then decoding resumes at the byte that broke it.
class Utf8Decoder {
public:
    // Decodes what it can of `bytes`; an incomplete sequence at the end waits
    // for the next call unless `last`.
    void feed(QByteArrayView bytes, bool last, TextSink& sink) {
        // Declared outside the branch because `bytes` is a view into it for the rest of the call.
        QByteArray joined;
        if (!carry_.isEmpty()) {
            joined = carry_ + bytes.toByteArray();
            carry_.clear();
            bytes = joined;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        while (i < n && !sink.full()) {
            const unsigned char b = p[i];
            if (b < 0x80) {
                sink.put(b);
                ++i;
                continue;
            }
            int need;
            // Bounds of the second byte, narrowed below for four lead bytes: E0 and F0 would
            // otherwise admit overlong forms, ED would admit surrogates, and F4 would admit values
            // above U+10FFFF. Later bytes use the full 80 to BF range.
            unsigned char lo = 0x80, hi = 0xBF;
            char32_t cp;
            if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                cp = b & 0x0F;
                if (b == 0xE0) lo = 0xA0;
                if (b == 0xED) hi = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                cp = b & 0x07;
                if (b == 0xF0) lo = 0x90;
                if (b == 0xF4) hi = 0x8F;
            } else {
                ++i;   // never a lead byte
                continue;
            }
            qsizetype k = 1;
            bool broken = false;
            for (; k <= need; ++k) {
                if (i + k >= n) break;
                const unsigned char c = p[i + k];
                const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
                if (c < min || c > max) {
                    broken = true;
                    break;
                }
                cp = (cp << 6) | (c & 0x3F);
            }
            // Here k counts the lead byte and the continuation bytes that were valid, so the byte
            // that broke the sequence is read again as a possible start. For E2 28, k is 1: E2 is
            // dropped and 28 becomes an opening parenthesis.
            if (broken) {
                i += k;   // the valid start of the sequence is dropped
                continue;
            }
            // At most three bytes are carried, the start of a four-byte sequence. With `last` set
            // they are dropped, since nothing can complete them.
            if (k <= need) {   // the data ends inside the sequence
                if (!last) carry_ = QByteArray(reinterpret_cast<const char*>(p + i), n - i);
                return;
            }
            sink.put(cp);
            i += need + 1;
        }
    }

private:
    QByteArray carry_;
};

// UTF-16 with errors dropped: an unpaired surrogate and a final odd byte.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool little_endian) : le_(little_endian) {}
    void feed(QByteArrayView bytes, bool last, TextSink& sink) {
        QByteArray joined;
        if (!carry_.isEmpty()) {
            joined = carry_ + bytes.toByteArray();
            carry_.clear();
            bytes = joined;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const qsizetype n = bytes.size();
        auto unit = [&](qsizetype at) {
            return char16_t(le_ ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1]);
        };
        qsizetype i = 0;
        while (i + 1 < n && !sink.full()) {
            const char16_t u = unit(i);
            // High halves are handled together with their partner below, so a low half met here
            // has none.
            if (is_low(u)) {
                i += 2;
                continue;
            }
            if (!is_high(u)) {
                sink.put(u);
                i += 2;
                continue;
            }
            if (i + 3 >= n) break;   // the pair may finish in the next block
            const char16_t v = unit(i + 2);
            if (is_low(v)) {
                // Each half gives ten bits above the 0x10000 base. For D83D DE00 that is 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                sink.put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00));
                i += 4;
            } else {
                i += 2;   // the lone high half goes; `v` is read again
            }
        }
        // What is left is an odd byte, a high half, or a high half and one byte. On the last call
        // it is dropped.
        if (!last && i < n && !sink.full()) carry_ = QByteArray(reinterpret_cast<const char*>(p + i), n - i);
    }

private:
    bool le_;
    QByteArray carry_;
};

}  // namespace

namespace detail {

// Counts the UTF-16 units that are not low surrogates, so a pair counts once, through its high
// half.
qsizetype code_points(QStringView text) {
    qsizetype n = 0;
    for (const QChar c : text) n += !is_low(c.unicode());
    return n;
}

// The size is taken once, at the start, and bounds the buffer: bytes appended to the file
// meanwhile are not read, and a file that shrinks gives a shorter result. An empty file gives an
// empty array, which is distinct from the nothing of a read error.
std::optional<QByteArray> read_up_to(QFile& file, qint64 max_bytes) {
    const qint64 want = std::min(max_bytes, std::max<qint64>(file.size(), 0));
    QByteArray out(qsizetype(want), Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        const qint64 n = file.read(out.data() + got, want - got);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += n;
    }
    out.truncate(qsizetype(got));
    return out;
}

}  // namespace detail

using detail::code_points;
using detail::read_up_to;

const plx_const::ExtSet& _PLAIN_TEXT_EXTS() {
    static const plx_const::ExtSet s{".md",  ".cfg",  ".csv",  ".ini",  ".log",  ".org",  ".rst",  ".tex",     ".tsv",
                                     ".txt", ".xml",  ".yml",  ".conf", ".json", ".text", ".yaml", ".markdown"};
    return s;
}

const plx_const::ExtSet& _HTML_EXTS() {
    static const plx_const::ExtSet s{".htm", ".html", ".razor", ".xhtml", ".cshtml"};
    return s;
}

bool pdf_text_available() { return plx_const::fixed_capabilities().HAS_PDFIUM; }

// Mostly Latin text in UTF-16 has a zero in nearly every high byte, which lies at odd offsets in
// little-endian and at even offsets in big-endian. A full 4,096-byte head has 2,048 bytes on each
// side, so little-endian needs at least 1,229 zeros at odd offsets and at most 102 at even ones.
// Below 16 bytes there is too little to judge by.
std::optional<const char*> _sniff_bomless_utf16(QByteArrayView head) {
    head = head.first(std::min<qsizetype>(head.size(), HEAD_BYTES));
    const qsizetype half = head.size() / 2;
    if (half < 8) return std::nullopt;
    qsizetype even = 0, odd = 0;
    for (qsizetype i = 0; i < head.size(); ++i)
        if (head[i] == 0) ++((i & 1) ? odd : even);
    // At least 60 % on one side and at most 5 % on the other, in integers.
    if (odd * 10 >= half * 6 && even * 20 <= half) return "utf-16-le";
    if (even * 10 >= half * 6 && odd * 20 <= half) return "utf-16-be";
    return std::nullopt;
}

QString _read_text(const QString& path, qsizetype limit) {
    QFile file;
    if (limit <= 0 || !plx_platform::open_regular_for_read(path, file)) return {};
    QByteArray head = file.read(HEAD_BYTES);
    // An empty head without an error is an empty file; it goes on and gives an empty text.
    if (head.isEmpty() && file.error() != QFileDevice::NoError) return {};
    const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
    enum class Enc { Utf8, Le, Be } enc = Enc::Utf8;
    qsizetype skip = 0;
    if (head.size() >= 2 && h[0] == 0xFF && h[1] == 0xFE) {
        enc = Enc::Le;
        skip = 2;
    } else if (head.size() >= 2 && h[0] == 0xFE && h[1] == 0xFF) {
        enc = Enc::Be;
        skip = 2;
    } else if (head.size() >= 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF) {
        skip = 3;
    } else if (const auto sniffed = _sniff_bomless_utf16(head)) {
        enc = QByteArrayView(*sniffed) == "utf-16-le" ? Enc::Le : Enc::Be;
    }
    TextSink sink(limit);
    Utf8Decoder utf8;
    Utf16Decoder utf16(enc == Enc::Le);
    // One decoder must see all blocks in order, because it carries a character split between two
    // blocks over to the next call. `last` tells it that no more bytes follow.
    auto feed = [&](QByteArrayView bytes, bool last) {
        if (enc == Enc::Utf8) utf8.feed(bytes, last, sink);
        else utf16.feed(bytes, last, sink);
    };
    QByteArrayView first(head);
    first = first.sliced(skip);
    QByteArray chunk;
    bool more = head.size() == HEAD_BYTES;
    feed(first, !more);
    while (more && !sink.full()) {
        chunk = file.read(READ_CHUNK);
        // The end is noticed by an empty read, so the decoder gets one final empty block with
        // `last` set. A read error also looks like an empty block: the text decoded so far is
        // kept.
        more = !chunk.isEmpty();
        feed(chunk, !more);
    }
    return sink.take();
}

// A "<" opens a tag only when a ">" follows with at least one character between them. In "a < b"
// with no later ">", and in "<>", the characters stay as text.
QString _strip_markup(QStringView text) {
    Collapser out(text.size());
    const qsizetype n = text.size();
    qsizetype next_close = -1;   // the next ">" at or after the scan, or n when none
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'<') {
            // The position found is reused until the scan passes it. Without this, a long run of
            // "<" with no ">" would search to the end of the text for each one, making the time
            // quadratic.
            if (next_close < i + 1) {
                next_close = text.indexOf(u'>', i + 1);
                if (next_close < 0) next_close = n;
            }
            if (next_close < n && next_close > i + 1) {
                out.space();
                i = next_close;
                continue;
            }
        }
        out.put(c);
    }
    return out.take();
}

// Three passes, each over the result of the one before. "{\b caf\'e9}" becomes "{\b caf }" once
// the hex escape is a space, then "{ caf }" without its control word, and "caf" after the braces
// and the collapsing. The escaped character itself is not decoded, so accented letters written
// this way become gaps.
QString _strip_rtf(QStringView text) {
    const qsizetype n0 = text.size();
    // Hex escapes: \'hh.
    QString a;
    a.reserve(n0);
    for (qsizetype i = 0; i < n0; ++i) {
        if (text[i] == u'\\' && i + 3 < n0 && text[i + 1] == u'\'' && is_hex(text[i + 2].unicode()) &&
            is_hex(text[i + 3].unicode())) {
            a.append(u' ');
            i += 3;
            continue;
        }
        a.append(text[i]);
    }
    // Control words: \letters, an optional "-" and digits, one optional space.
    QString b;
    b.reserve(a.size());
    const qsizetype n1 = a.size();
    for (qsizetype i = 0; i < n1; ++i) {
        if (a[i] == u'\\' && i + 1 < n1 && is_ascii_letter(a[i + 1].unicode())) {
            qsizetype j = i + 1;
            while (j < n1 && is_ascii_letter(a[j].unicode())) ++j;
            if (j < n1 && a[j] == u'-') ++j;
            while (j < n1 && a[j].isDigit()) ++j;
            if (j < n1 && a[j] == u' ') ++j;
            b.append(u' ');
            // The loop's own increment then lands on j, the first character after the control
            // word.
            i = j - 1;
            continue;
        }
        b.append(a[i]);
    }
    // Frees the first buffer before the third one is reserved.
    a = QString();
    // Control symbols: a backslash and any one other character; then braces
    // and white space.
    Collapser out(b.size());
    const qsizetype n2 = b.size();
    for (qsizetype i = 0; i < n2; ++i) {
        const char16_t c = b[i].unicode();
        if (c == u'\\' && i + 1 < n2 && !is_ascii_letter(b[i + 1].unicode())) {
            out.space();
            // A surrogate pair after the backslash is skipped whole, so that no lone low half
            // stays in the text.
            i += (is_high(b[i + 1].unicode()) && i + 2 < n2 && is_low(b[i + 2].unicode())) ? 2 : 1;
            continue;
        }
        if (c == u'{' || c == u'}') {
            out.space();
            continue;
        }
        out.put(c);
    }
    return out.take();
}

// The limits are tested after a member is added, so the sums may overshoot by one member before
// the final cut. Four members of 2,000,000 bytes reach ZIP_RAW_MAX exactly and the loop goes on; a
// fifth that yields any bytes ends it.
QString _zip_text(const QString& path, const MemberTest& test, const std::function<QString(QString)>& drop) {
    auto package = plx_archive::ZipPackage::open(path, std::size_t(plx_archive::MAX_MEMBERS));
    if (!package) return {};
    QStringList parts;
    qsizetype chars = 0;
    std::int64_t raw = 0;
    int members = 0;
    const QStringList& names = package->names();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!test(names[i])) continue;
        ++members;
        auto part = package->read(i, ZIP_MEMBER_MAX, true);
        // Bytes a failed member made the decompressor produce count too: a
        // package of members that fail late must not cost unbounded work.
        raw += std::min(part.produced, ZIP_MEMBER_MAX);
        if (part.status != plx_archive::ZipPackage::Status::Failed) {
            // The byte count works as a limit that cannot cut anything, since UTF-8 gives at most
            // one character per byte.
            QString text = detail::decode_utf8_lossy(part.bytes, part.bytes.size());
            part.bytes = QByteArray();
            // `drop` has to run before the markup is stripped: it finds its elements by their
            // tags.
            if (drop) text = drop(std::move(text));
            text = _strip_markup(text);
            if (!text.isEmpty()) {
                chars += code_points(text);
                parts << std::move(text);
            }
        }
        if (chars > TEXT_LIMIT || members >= ZIP_MEMBERS_MAX || raw > ZIP_RAW_MAX) break;
    }
    return detail::cut_chars(parts.join(u' '), TEXT_LIMIT);
}

// Inflates the members to learn their real size instead of relying on a declared one. A failure of
// any kind answers true, which sends the callers to the bounded _zip_text.
bool _zip_part_oversized(const QString& path, const MemberTest& test) {
    auto package = plx_archive::ZipPackage::open(path, std::size_t(plx_archive::MAX_MEMBERS));
    if (!package) return true;
    std::int64_t total = 0;
    const QStringList& names = package->names();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].endsWith(u'/') || !test(names[i])) continue;
        const auto part = package->read(i, OOXML_PART_CAP);
        if (part.status != plx_archive::ZipPackage::Status::Ok) return true;
        // Thirteen parts at the 40,000,000-byte cap add up to 520,000,000 and pass; a fourteenth
        // brings the sum above OOXML_CHECK_TOTAL.
        total += part.produced;
        if (total > OOXML_CHECK_TOTAL) return true;
    }
    return false;
}

bool _pdf_streams_too_large(const QString& path) {
    QFile file;
    if (!plx_platform::open_regular_for_read(path, file)) return false;
    const auto head = read_up_to(file, PDF_SCAN_MAX);
    return head && detail::pdf_streams_too_large_in(*head);
}

namespace {

// EPUB member names are compared without regard to case, the others exactly. The last line answers
// for every extension other than .pptx and .epub, so a new entry in is_package_ext needs its own
// rule here unless it keeps its text in content.xml.
bool is_text_member(const QString& ext, const QString& name) {
    if (ext == u".pptx") return name.startsWith(u"ppt/slides/slide") && name.endsWith(u".xml");
    if (ext == u".epub") {
        const QString lower = name.toLower();
        return lower.endsWith(u".xhtml") || lower.endsWith(u".html") || lower.endsWith(u".htm");
    }
    return name == u"content.xml";   // .odt, .ods, .odp
}

bool is_package_ext(const QString& ext) {
    return ext == u".pptx" || ext == u".odt" || ext == u".ods" || ext == u".odp" || ext == u".epub";
}

// The reader runs only after every .xml member has passed the size check. Otherwise the main
// document part alone is read, cut at ZIP_MEMBER_MAX, with tracked deletions removed so that
// deleted wording does not count as text. A package that cannot be opened fails the check, fails
// again in _zip_text, and ends as an empty text.
QString docx_text(const QString& path, bool reader) {
    if (reader && !_zip_part_oversized(path, [](const QString& n) { return n.toLower().endsWith(u".xml"); })) {
        auto package = plx_archive::ZipPackage::open(path, std::size_t(plx_archive::MAX_MEMBERS));
        return package ? detail::docx_package_text(*package, TEXT_LIMIT) : QString();
    }
    return _zip_text(
        path, [](const QString& n) { return n == u"word/document.xml"; }, detail::drop_tracked_deletions);
}

QString xlsx_text(const QString& path, bool reader) {
    if (reader && !_zip_part_oversized(path, [](const QString& n) { return n == u"xl/sharedStrings.xml"; })) {
        auto package = plx_archive::ZipPackage::open(path, std::size_t(plx_archive::MAX_MEMBERS));
        return package ? detail::xlsx_package_text(*package, TEXT_LIMIT) : QString();
    }
    // The fallback strips the raw XML of the shared strings and the worksheets, in archive order,
    // without resolving which cell uses which string.
    return _zip_text(path, [](const QString& n) {
        return n == u"xl/sharedStrings.xml" || (n.startsWith(u"xl/worksheets/") && n.endsWith(u".xml"));
    });
}

}  // namespace

QString _doc_text(const QString& path) {
    const auto& caps = plx_const::fixed_capabilities();
    return detail::doc_text_with(path, {.pdf = caps.HAS_PDFIUM, .docx = caps.HAS_DOCX, .xlsx = caps.HAS_XLSX});
}

namespace detail {

QString doc_text_with(const QString& path, const DocReaders& readers) {
    try {
        const QString ext = lower_ext(path);
        if (_PLAIN_TEXT_EXTS().contains(ext)) return _read_text(path, TEXT_LIMIT);
        // Twice the limit is read because stripping shrinks the text: up to 400,000 raw characters
        // are taken to fill 200,000. The cut comes last, so that markup does not use up the
        // allowance.
        if (ext == u".rtf") return cut_chars(_strip_rtf(_read_text(path, 2 * TEXT_LIMIT)), TEXT_LIMIT);
        if (_HTML_EXTS().contains(ext)) return cut_chars(_strip_markup(_read_text(path, 2 * TEXT_LIMIT)), TEXT_LIMIT);
        if (is_package_ext(ext))
            return _zip_text(path, [&ext](const QString& name) { return is_text_member(ext, name); });
        if (ext == u".pdf") return readers.pdf ? detail::pdf_text(path) : QString();
        if (ext == u".docx") return docx_text(path, readers.docx);
        if (ext == u".xlsx") return xlsx_text(path, readers.xlsx);
        // Reached by extensions that no branch above claimed; their content is read as plain text,
        // whatever it is.
        if (plx_const::DOC_TEXT_EXTS().contains(ext)) return _read_text(path, TEXT_LIMIT);
    } catch (...) {
        // A library that throws (out of memory included) leaves the file to
        // exact matching.
    }
    return {};
}

QString decode_utf8_lossy(QByteArrayView bytes, qsizetype limit) {
    TextSink sink(limit);
    Utf8Decoder().feed(bytes, true, sink);
    return sink.take();
}

QString decode_utf16_lossy(QByteArrayView bytes, bool little_endian, qsizetype limit) {
    TextSink sink(limit);
    Utf16Decoder(little_endian).feed(bytes, true, sink);
    return sink.take();
}

QString cut_chars(QString text, qsizetype limit) {
    // A text never has more characters than UTF-16 units, so this short cut needs no counting.
    if (text.size() <= limit) return text;
    qsizetype seen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (is_low(text[i].unicode())) continue;
        // The cut falls at the start of the first character too many, so a pair is not split. With
        // a limit of 1 and a surrogate pair followed by "a", the low half is passed over and the
        // text is cut at index 2.
        if (seen == limit) {
            text.truncate(i);
            return text;
        }
        ++seen;
    }
    return text;
}

// Works on the raw bytes by looking for the stream keywords, without parsing PDF objects. Each
// body is first measured as stored, then, when it starts like zlib data, inflated into a scratch
// buffer that is overwritten each round: the size is counted and the output is not kept.
bool pdf_streams_too_large_in(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    std::array<unsigned char, 65'536> scratch;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype at = bytes.indexOf(QByteArrayView("stream"), pos);
        if (at < 0) return false;
        qsizetype body = at + 6;
        if (body + 1 < n && bytes[body] == '\r' && bytes[body + 1] == '\n') body += 2;
        else if (body < n && (bytes[body] == '\n' || bytes[body] == '\r')) body += 1;
        const qsizetype end = bytes.indexOf(QByteArrayView("endstream"), body);
        if (end < 0) return false;
        const qsizetype length = end - body;
        // This test also keeps the length within what zlib's 32-bit input counter can hold below.
        if (length > PDF_STREAM_MAX) return true;
        const auto b0 = static_cast<unsigned char>(length >= 2 ? bytes[body] : 0);
        const auto b1 = static_cast<unsigned char>(length >= 2 ? bytes[body + 1] : 0);
        // 0x78 followed by one of these four bytes is a usual zlib header. Bodies that start
        // otherwise are judged by their stored length alone.
        if (b0 == 0x78 && (b1 == 0x9C || b1 == 0x01 || b1 == 0xDA || b1 == 0x5E)) {
            z_stream z{};
            if (inflateInit(&z) == Z_OK) {
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + body));
                z.avail_in = uInt(length);
                std::int64_t produced = 0;
                bool over = false;
                for (;;) {
                    z.next_out = scratch.data();
                    z.avail_out = uInt(scratch.size());
                    const int rc = inflate(&z, Z_NO_FLUSH);
                    produced += std::int64_t(scratch.size() - z.avail_out);
                    if (produced > PDF_STREAM_MAX) {
                        over = true;
                        break;
                    }
                    // Used-up input ends the loop only if the output buffer has room left; a full
                    // buffer may mean that zlib still holds output, so another round is needed. An
                    // error ends the loop too, with the bytes produced until then already counted.
                    if (rc == Z_STREAM_END || (rc != Z_OK) || (z.avail_in == 0 && z.avail_out != 0)) break;
                }
                inflateEnd(&z);
                if (over) return true;
            }
        }
        pos = end + 9;
    }
    return false;
}

// `from` marks the start of the text not yet copied and `at` the scan. In "a<w:del x/>b" the
// element spans 1 to 11: "a" and a space are copied, both marks move to 11, and the tail "b" makes
// "a b".
QString drop_tracked_deletions(QString xml) {
    const QStringView open = u"<w:del";
    // Remembering a failed search keeps the time linear: if no closing tag follows one position,
    // none follows a later one, so the rest of the text is not searched again for each opening
    // tag.
    bool closes_left = true;   // false once no closing tag follows the scan
    QString out;
    qsizetype from = 0, at = 0;
    auto is_word = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    // The closing tag: "</w:del", optional white space, ">".
    auto close_end = [&](qsizetype start) -> qsizetype {
        // "</w:delText>" starts with the same letters but has no ">" after them, so it is passed
        // over and the search goes on.
        for (qsizetype c = xml.indexOf(u"</w:del", start); c >= 0; c = xml.indexOf(u"</w:del", c + 1)) {
            qsizetype k = c + 7;
            while (k < xml.size() && is_space(xml[k].unicode())) ++k;
            if (k < xml.size() && xml[k] == u'>') return k + 1;
        }
        return -1;
    };
    while ((at = xml.indexOf(open, at)) >= 0) {
        const qsizetype after = at + open.size();
        // A longer tag name such as "<w:delText" only shares the prefix and is not the element
        // itself.
        if (after < xml.size() && is_word(xml[after])) {
            at = after;
            continue;
        }
        const qsizetype gt = xml.indexOf(u'>', after);
        if (gt < 0) break;
        qsizetype end = -1;
        if (xml[gt - 1] == u'/') end = gt + 1;
        else if (closes_left) end = close_end(gt + 1);
        closes_left = closes_left && end >= 0;
        // An element without a closing tag loses nothing here: its tag and content stay in the
        // text, and the scan moves past the name.
        if (end < 0) {
            at = after;
            continue;
        }
        out.append(QStringView(xml).sliced(from, at - from));
        out.append(u' ');
        from = at = end;
    }
    // Each removal moves `from` past a tag, so 0 means that nothing was dropped and the input can
    // be returned without a copy.
    if (from == 0) return xml;
    out.append(QStringView(xml).sliced(from));
    return out;
}

}  // namespace detail
}  // namespace plx_media
