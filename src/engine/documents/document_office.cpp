/*
 * Extracts plain text from Word and spreadsheet packages by streaming through their XML parts,
 * with nesting depth and text length bounded. For Word, the main part gives paragraphs, table
 * cells and section references; relationships then turn those references into header and footer
 * parts, whose text comes last. For spreadsheets, the workbook gives the sheet order,
 * relationships give the part names, and the shared strings must be loaded before the rows that
 * point into them. Reading stops once enough text is gathered, and the package functions cut the
 * result to the exact limit. A main part that is absent or malformed gives an empty text.
 */
#include "engine/documents/document_office.h"

#include "engine/documents/document_text.h"
#include "store/zip_package.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cstdint>
#include <memory>

namespace plx_media::detail {
namespace {

using plx_archive::ZipPackage;

// Transitional and strict namespaces of the two formats.
bool is_w(QStringView ns) {
    // Elements are recognised by namespace URI, since the prefix is the document's own choice.
    return ns == u"http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
           ns == u"http://purl.oclc.org/ooxml/wordprocessingml/main";
}
bool is_r(QStringView ns) {
    return ns == u"http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
           ns == u"http://purl.oclc.org/ooxml/officeDocument/relationships";
}

// A text that stops growing well past `limit` characters: whatever follows
// would be cut anyway. Twice the limit in UTF-16 units always holds more
// than `limit` characters.
void append_capped(QString& text, QStringView more, qsizetype limit) {
    // With a limit of 100 the text may reach 202 units, at least 101 characters even if each takes
    // a surrogate pair. Room of 0 or less means the text is full and stays as it is.
    const qsizetype room = 2 * limit + 2 - text.size();
    if (room > 0) text.append(more.first(std::min(room, more.size())));
}

// A streaming read of one part with its depth bounded.
class XmlWalk {
public:
    // fromRawData does not copy, so the caller's bytes must outlive the walk.
    explicit XmlWalk(QByteArrayView xml)
        : bytes_(QByteArray::fromRawData(xml.data(), xml.size())), reader_(bytes_) {}
    // The next token; NoToken at the end, on an error and past the depth bound.
    QXmlStreamReader::TokenType next() {
        if (too_deep_ || reader_.atEnd()) return QXmlStreamReader::NoToken;
        const auto token = reader_.readNext();
        // The flag is sticky: once the bound is passed, later calls give NoToken and failed()
        // reports it.
        if (token == QXmlStreamReader::StartElement && ++depth_ > XML_DEPTH_MAX) {
            too_deep_ = true;
            return QXmlStreamReader::NoToken;
        }
        if (token == QXmlStreamReader::EndElement) --depth_;
        // Errors end the walk like a normal end does, so loops test for one token and ask failed()
        // afterwards which it was.
        if (token == QXmlStreamReader::Invalid) return QXmlStreamReader::NoToken;
        return token;
    }
    // True when the part could not be read whole; an early end is accepted
    // when the part was cut at its cap.
    bool failed(bool cut = false) const {
        // Excess depth is a failure even for a cut part; only a premature end is excused by the
        // cut.
        if (too_deep_) return true;
        if (!reader_.hasError()) return false;
        return !(cut && reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError);
    }
    int depth() const { return depth_; }
    QXmlStreamReader& reader() { return reader_; }

private:
    // Declared before reader_, because members are initialised in this order and the reader is
    // built on these bytes.
    QByteArray bytes_;
    QXmlStreamReader reader_;
    int depth_ = 0;
    bool too_deep_ = false;
};

// ---- Word ------------------------------------------------------------------

enum class Kind : std::uint8_t { Other, Document, Body, Para, CellPara, PPr, Table, Row, Cell, SectPr, Del, Text, Tabs };

// The final text of paragraphs and cells after tracked changes: w:t, w:tab,
// w:ptab, w:br, w:cr and w:noBreakHyphen without a w:del ancestor. Tab-stop
// definitions of paragraph properties are not content.
class WordText {
public:
    // `body`: the main part (document > body > paragraphs, tables, section
    // properties); otherwise a header or footer (root > paragraphs).
    WordText(bool body, qsizetype limit) : body_(body), limit_(limit) {}

    bool read(QByteArrayView xml) {
        XmlWalk walk(xml);
        QXmlStreamReader& r = walk.reader();
        for (auto token = walk.next(); token != QXmlStreamReader::NoToken; token = walk.next()) {
            if (token == QXmlStreamReader::StartElement) start(r);
            else if (token == QXmlStreamReader::EndElement) end();
            else if (token == QXmlStreamReader::Characters && in_text_ > 0 && dels_ == 0 && collecting())
                append_capped(current_, r.text(), limit_);
            // Leaving early skips the rest of the part, so an error further on goes unseen and the
            // read still counts as a success.
            if (done_) break;
        }
        return done_ || !walk.failed();
    }

    QStringList paragraphs, cells;
    std::vector<HeaderFooterRefs> sections;

private:
    // The stack holds the kind of each open element; at the root there is no parent and Other
    // stands in.
    Kind parent() const { return stack_.empty() ? Kind::Other : stack_.back(); }
    bool collecting() const { return para_open_ || cell_open_; }

    void start(QXmlStreamReader& r) {
        const bool w = is_w(r.namespaceUri());
        const QStringView name = r.name();
        const Kind up = parent();
        Kind kind = Kind::Other;
        if (w) {
            // The kind depends on the parent as well as the name. A paragraph nested inside
            // another one, as in a text box, is not a Para, so its text joins the outer paragraph.
            // A table inside a cell is likewise Other, and its paragraphs become lines of the
            // outer cell.
            if (body_ && stack_.empty() && name == u"document") kind = Kind::Document;
            else if (body_ && up == Kind::Document && name == u"body") kind = Kind::Body;
            else if (name == u"p" && ((body_ && up == Kind::Body) || (!body_ && stack_.size() == 1))) kind = Kind::Para;
            else if (name == u"p" && cell_open_) kind = Kind::CellPara;
            else if (body_ && up == Kind::Body && name == u"tbl") kind = Kind::Table;
            else if (up == Kind::Table && name == u"tr") kind = Kind::Row;
            else if (up == Kind::Row && name == u"tc") kind = Kind::Cell;
            else if (body_ && name == u"sectPr" && (up == Kind::Body || (up == Kind::PPr && top_para_ppr())))
                kind = Kind::SectPr;
            else if (name == u"pPr") kind = Kind::PPr;
            else if (name == u"del") kind = Kind::Del;
            else if (name == u"t") kind = Kind::Text;
            else if (name == u"tabs") kind = Kind::Tabs;
        }
        // Pushed for unknown and foreign elements too, because end() pops once for each closing
        // tag.
        stack_.push_back(kind);
        switch (kind) {
        case Kind::Para:
            para_open_ = true;
            current_.clear();
            return;
        case Kind::Cell:
            cell_open_ = true;
            current_.clear();
            return;
        case Kind::SectPr:
            // Added when the section opens, so that sections.back() is the one whose references
            // are being read.
            sections.emplace_back();
            return;
        // These are counters, not flags, because such elements can nest and closing an inner one
        // must not end the outer one.
        case Kind::PPr: ++pprs_; return;
        case Kind::Del: ++dels_; return;
        case Kind::Text: ++in_text_; return;
        case Kind::Tabs: ++tabs_; return;
        default: break;
        }
        if (!w) return;
        if (up == Kind::SectPr && (name == u"headerReference" || name == u"footerReference")) {
            // Attributes may come in either order, so both are collected before the type is
            // judged.
            const auto attrs = r.attributes();
            QString type, id;
            for (const auto& a : attrs) {
                if (is_w(a.namespaceUri()) && a.name() == u"type") type = a.value().toString();
                else if (is_r(a.namespaceUri()) && a.name() == u"id") id = a.value().toString();
            }
            // References of other types, such as first-page or even-page ones, are passed over.
            if (type == u"default") (name == u"headerReference" ? sections.back().header_id : sections.back().footer_id) = id;
            return;
        }
        // Past this point the element stands for a character, which needs an open paragraph or
        // cell and no enclosing deletion.
        if (!collecting() || dels_ > 0) return;
        // The same element name is used for tab characters in runs and for tab stops in
        // properties; the two counters tell them apart.
        if ((name == u"tab" && tabs_ == 0 && pprs_ == 0) || name == u"ptab") append_capped(current_, u"\t", limit_);
        else if (name == u"br" || name == u"cr") append_capped(current_, u"\n", limit_);
        else if (name == u"noBreakHyphen") append_capped(current_, u"-", limit_);
    }

    void end() {
        if (stack_.empty()) return;
        const Kind kind = stack_.back();
        stack_.pop_back();
        switch (kind) {
        case Kind::Para:
            para_open_ = false;
            // Room is judged before the paragraph is added, so the one that crosses the limit is
            // still kept. With a limit of 100, paragraphs of 60 and 50 characters count 61 and
            // then 112, and the second ends the read.
            keep(paragraphs, para_chars_, para_chars_ <= limit_);
            // Paragraphs come first in the text: once they pass the limit
            // nothing later can show.
            if (para_chars_ > limit_) done_ = true;
            return;
        case Kind::CellPara:
            append_capped(current_, u"\n", limit_);   // paragraphs of a cell, one a line
            return;
        case Kind::Cell:
            cell_open_ = false;
            // Each cell paragraph left a newline behind it; the last one goes, so "a" and "b" give
            // "a\nb\n" and then "a\nb".
            if (current_.endsWith(u'\n')) current_.chop(1);
            // Cells without room are dropped but the read goes on, since paragraphs further down
            // still come before the cells in the final text.
            keep(cells, cell_chars_, para_chars_ + cell_chars_ <= limit_);
            return;
        case Kind::PPr: --pprs_; return;
        case Kind::Del: --dels_; return;
        case Kind::Text: --in_text_; return;
        case Kind::Tabs: --tabs_; return;
        default: return;
        }
    }

    void keep(QStringList& into, qsizetype& chars, bool room) {
        if (room) {
            // The extra 1 stands for the newline that will join this entry to the next.
            chars += code_points(current_) + 1;
            into << current_;
        }
        // Cleared even when the text was not kept, or it would run into the next entry.
        current_.clear();
    }

    // The pPr just opened is a direct child of a body paragraph.
    bool top_para_ppr() const { return stack_.size() >= 2 && stack_[stack_.size() - 2] == Kind::Para; }

    bool body_;
    qsizetype limit_;
    std::vector<Kind> stack_;
    // One buffer is enough: body paragraphs and tables are siblings, so a paragraph and a cell are
    // never open at the same time.
    QString current_;
    bool para_open_ = false, cell_open_ = false, done_ = false;
    int pprs_ = 0, dels_ = 0, in_text_ = 0, tabs_ = 0;
    qsizetype para_chars_ = 0, cell_chars_ = 0;
};

// A part of the package whole, at most `cap` bytes; nothing when absent or
// unreadable or larger.
std::optional<QByteArray> read_part(ZipPackage& package, const QString& name, std::int64_t cap) {
    const qsizetype at = package.find(name);
    if (at < 0) return std::nullopt;
    auto part = package.read(at, cap);
    // A part that was cut at the cap is refused here as well, because its XML would be incomplete.
    if (part.status != ZipPackage::Status::Ok) return std::nullopt;
    return std::move(part.bytes);
}

// `target` seen from `folder`, normalised; nothing when it leaves the package.
std::optional<QString> resolve_target(const QString& folder, const QString& target) {
    // A leading slash means the package root; otherwise the folder, which must end in a slash,
    // goes in front. From "word/", "header1.xml" gives "word/header1.xml" and "../media/a" gives
    // "media/a".
    const QString joined = target.startsWith(u'/') ? target.mid(1) : folder + target;
    QStringList kept;
    for (const QString& seg : joined.split(u'/')) {
        if (seg.isEmpty() || seg == u".") continue;
        if (seg == u"..") {
            // Nothing is left to step out of, so the target would lie above the package root.
            if (kept.isEmpty()) return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept << seg;
    }
    if (kept.isEmpty()) return std::nullopt;
    return kept.join(u'/');
}

// ---- Spreadsheets ----------------------------------------------------------

QString cell_text(QStringView type, const QString& value, const QString& inline_text, const QStringList& shared) {
    // Tested before the empty value, because inline strings carry their text outside the value
    // element.
    if (type == u"inlineStr") return inline_text;
    if (value.isEmpty()) return {};
    if (type == u"s") {
        bool ok = false;
        // The value is a zero-based index into the shared strings; one that is not a number or is
        // out of range gives an empty cell.
        const qlonglong i = value.trimmed().toLongLong(&ok);
        return ok && i >= 0 && i < shared.size() ? shared[qsizetype(i)] : QString();
    }
    if (type == u"b") return value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Numbers, dates and errors as stored: the shortest text the writer
    // chose, the same whichever program wrote the copy.
    return value;
}

}  // namespace

std::optional<DocxBody> docx_body(QByteArrayView xml, qsizetype limit) {
    WordText text(true, limit);
    if (!text.read(xml)) return std::nullopt;
    return DocxBody{std::move(text.paragraphs), std::move(text.cells), std::move(text.sections)};
}

std::optional<QStringList> docx_part_paragraphs(QByteArrayView xml, qsizetype limit) {
    // In this mode paragraphs are the direct children of the root, and no cells or sections are
    // collected.
    WordText text(false, limit);
    if (!text.read(xml)) return std::nullopt;
    return std::move(text.paragraphs);
}

std::optional<std::vector<std::pair<QString, QString>>> read_relationships(QByteArrayView xml, const QString& folder,
                                                                           QStringView type_suffix) {
    XmlWalk walk(xml);
    std::vector<std::pair<QString, QString>> out;
    QXmlStreamReader& r = walk.reader();
    for (auto token = walk.next(); token != QXmlStreamReader::NoToken; token = walk.next()) {
        if (token != QXmlStreamReader::StartElement || r.name() != u"Relationship") continue;
        const auto attrs = r.attributes();
        // External targets lie outside the package, so there is no part to read.
        if (attrs.value(QLatin1StringView("TargetMode")) == u"External") continue;
        // Comparing the end of the type accepts it under both the transitional and the strict
        // prefix.
        if (!type_suffix.isEmpty() && !attrs.value(QLatin1StringView("Type")).endsWith(type_suffix)) continue;
        // A target that cannot be resolved costs just its own entry, while malformed XML rejects
        // the whole list.
        if (auto target = resolve_target(folder, attrs.value(QLatin1StringView("Target")).toString()))
            out.emplace_back(attrs.value(QLatin1StringView("Id")).toString(), std::move(*target));
    }
    if (walk.failed()) return std::nullopt;
    return out;
}

std::optional<QStringList> xlsx_shared_strings(QByteArrayView xml, qsizetype max_chars) {
    XmlWalk walk(xml);
    QXmlStreamReader& r = walk.reader();
    QStringList out;
    QString current;
    int in_si = 0, in_t = 0, in_rph = 0;
    for (auto token = walk.next(); token != QXmlStreamReader::NoToken; token = walk.next()) {
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = r.name();
            if (name == u"si") {
                ++in_si;
                current.clear();
            } else if (name == u"t") {
                ++in_t;
            } else if (name == u"rPh") {
                ++in_rph;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = r.name();
            if (name == u"si" && in_si > 0) {
                // An empty string is added too: cells refer to strings by position, and leaving
                // one out would shift those after it.
                if (--in_si == 0) out << current;
            } else if (name == u"t" && in_t > 0) {
                --in_t;
            } else if (name == u"rPh" && in_rph > 0) {
                --in_rph;
            }
        } else if (token == QXmlStreamReader::Characters && in_si > 0 && in_t > 0 && in_rph == 0) {
            // The cap applies to each string separately, not to the whole table.
            append_capped(current, r.text(), max_chars);
        }
    }
    if (walk.failed()) return std::nullopt;
    return out;
}

std::optional<QStringList> xlsx_sheet_ids(QByteArrayView xml) {
    XmlWalk walk(xml);
    QXmlStreamReader& r = walk.reader();
    QStringList ids;
    for (auto token = walk.next(); token != QXmlStreamReader::NoToken; token = walk.next()) {
        if (token != QXmlStreamReader::StartElement || r.name() != u"sheet") continue;
        // Ids are gathered in workbook order, which becomes the order of the sheets in the text.
        for (const auto& a : r.attributes())
            if (is_r(a.namespaceUri()) && a.name() == u"id") ids << a.value().toString();
    }
    if (walk.failed()) return std::nullopt;
    return ids;
}

void RowText::newline() {
    // The newline goes before a row, not after it, so the text neither starts with a separator nor
    // ends with a spare one.
    if (!first_) {
        out_.append(u'\n');
        ++chars_;
    }
    first_ = false;
}

void RowText::add_row(QStringView text) {
    if (full()) return;
    newline();
    // The same bound as in append_capped. The newline has already been added, so a row without
    // room still takes its line.
    const qsizetype room = 2 * limit_ + 2 - out_.size();
    if (room <= 0) return;
    text = text.first(std::min(room, text.size()));
    out_.append(text);
    chars_ += code_points(text);
}

void RowText::add_empty_rows(qint64 count) {
    // Checking full() on each step keeps a huge gap in row numbers from running far past the
    // limit.
    for (; count > 0 && !full(); --count) newline();
}

bool xlsx_sheet_rows(QByteArrayView xml, const QStringList& shared, bool cut, RowText& out) {
    XmlWalk walk(xml);
    QXmlStreamReader& r = walk.reader();
    qint64 last_row = 0;
    QString row, type, value, inline_text;
    bool in_row = false, in_cell = false;
    int in_v = 0, in_is = 0, in_t = 0, in_rph = 0;
    for (auto token = walk.next(); token != QXmlStreamReader::NoToken && !out.full(); token = walk.next()) {
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = r.name();
            if (name == u"row" && !in_row) {
                in_row = true;
                row.clear();
                bool ok = false;
                const qint64 number = r.attributes().value(QLatin1StringView("r")).toLongLong(&ok);
                // A number that is missing or does not rise is replaced by the next one. After row
                // 4, row 7 gives at = 7 and two empty rows, for 5 and 6; a repeated 4 is taken as
                // 5 and adds none.
                const qint64 at = ok && number > last_row ? number : last_row + 1;
                out.add_empty_rows(at - last_row - 1);
                last_row = at;
            } else if (name == u"c" && in_row && !in_cell) {
                in_cell = true;
                type = r.attributes().value(QLatin1StringView("t")).toString();
                value.clear();
                inline_text.clear();
            } else if (in_cell) {
                if (name == u"v") ++in_v;
                else if (name == u"is") ++in_is;
                else if (name == u"t") ++in_t;
                else if (name == u"rPh") ++in_rph;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = r.name();
            if (name == u"row" && in_row && !in_cell) {
                in_row = false;
                out.add_row(row);
            } else if (name == u"c" && in_cell) {
                in_cell = false;
                // Reset with the cell, so that a count left over cannot affect the next one.
                in_v = in_is = in_t = in_rph = 0;
                const QString text = cell_text(type, value, inline_text, shared);
                // Empty cells add no space, so filled cells are one space apart however many lie
                // between them.
                if (!text.isEmpty()) {
                    if (!row.isEmpty()) row.append(u' ');
                    row.append(text);
                    // Each cell is capped on its own, but a row can hold many, so the row needs a
                    // bound too.
                    if (row.size() > 4 * TEXT_LIMIT) row.truncate(4 * TEXT_LIMIT);
                }
            } else if (in_cell) {
                if (name == u"v" && in_v > 0) --in_v;
                else if (name == u"is" && in_is > 0) --in_is;
                else if (name == u"t" && in_t > 0) --in_t;
                else if (name == u"rPh" && in_rph > 0) --in_rph;
            }
        } else if (token == QXmlStreamReader::Characters && in_cell) {
            // The value and the inline string are kept apart because the cell's type, applied when
            // it closes, decides which one counts.
            if (in_v > 0) append_capped(value, r.text(), TEXT_LIMIT);
            else if (in_is > 0 && in_t > 0 && in_rph == 0) append_capped(inline_text, r.text(), TEXT_LIMIT);
        }
    }
    // Stopping on a full text is a success, although the rest of the sheet was not checked.
    if (out.full()) return true;
    // Holds the cells that were closed before the cut; the one still open is lost.
    if (in_row && cut) out.add_row(row);   // the last row the cut part began
    return !walk.failed(cut);
}

QString docx_package_text(ZipPackage& package, qsizetype limit) {
    const auto main = read_part(package, QStringLiteral("word/document.xml"), OOXML_PART_CAP);
    if (!main) return {};
    auto body = docx_body(*main, limit);
    if (!body) return {};
    QStringList texts;
    qsizetype total = 0;
    auto add = [&](const QString& text) {
        // Counts the joining newline too. Returning true tells the caller to finish, with the
        // crossing text already included.
        total += code_points(text) + 1;
        texts << text;
        return total > limit;
    };
    auto finish = [&] { return cut_chars(texts.join(u'\n'), limit); };
    for (const QString& t : body->paragraphs)
        if (add(t)) return finish();
    for (const QString& t : body->cells)
        if (add(t)) return finish();

    // When the relationships cannot be read this stays empty, and the body text is returned
    // without headers and footers.
    QHash<QString, QString> parts;   // relationship id → part name
    if (const auto rels = read_part(package, QStringLiteral("word/_rels/document.xml.rels"), OOXML_PART_CAP))
        if (const auto list = read_relationships(*rels, QStringLiteral("word/")))
            for (const auto& [id, target] : *list) parts.insert(id, target);
    // Sections often share a part, so each is parsed once; an unreadable one is remembered as an
    // empty list.
    QHash<QString, QStringList> parsed;   // part name → its paragraphs
    auto paragraphs_of = [&](const QString& part) -> const QStringList& {
        auto it = parsed.find(part);
        if (it == parsed.end()) {
            QStringList paras;
            if (const auto xml = read_part(package, part, OOXML_PART_CAP))
                paras = docx_part_paragraphs(*xml, limit).value_or(QStringList());
            it = parsed.insert(part, std::move(paras));
        }
        return *it;
    };
    // A section without its own header or footer shows the previous one's.
    QString header, footer;
    for (const HeaderFooterRefs& section : body->sections) {
        // An id that leads to no part is treated like a missing one and leaves the earlier header
        // in force.
        if (const auto it = parts.constFind(section.header_id); !section.header_id.isEmpty() && it != parts.cend())
            header = *it;
        if (const auto it = parts.constFind(section.footer_id); !section.footer_id.isEmpty() && it != parts.cend())
            footer = *it;
        for (const QString* part : {&header, &footer}) {
            if (part->isEmpty()) continue;
            // The reference points into the hash, and an insert could invalidate it. The loop body
            // must therefore not call paragraphs_of.
            for (const QString& t : paragraphs_of(*part))
                if (add(t)) return finish();
        }
    }
    return finish();
}

QString xlsx_package_text(ZipPackage& package, qsizetype limit) {
    const auto workbook = read_part(package, QStringLiteral("xl/workbook.xml"), OOXML_PART_CAP);
    if (!workbook) return {};
    const auto ids = xlsx_sheet_ids(*workbook);
    if (!ids) return {};
    QHash<QString, QString> sheets;
    if (const auto rels = read_part(package, QStringLiteral("xl/_rels/workbook.xml.rels"), OOXML_PART_CAP))
        if (const auto list = read_relationships(*rels, QStringLiteral("xl/"), u"/worksheet"))
            for (const auto& [id, target] : *list) sheets.insert(id, target);
    QStringList shared;
    if (package.find(QStringLiteral("xl/sharedStrings.xml")) >= 0) {
        const auto xml = read_part(package, QStringLiteral("xl/sharedStrings.xml"), OOXML_PART_CAP);
        // A workbook may have no shared strings, but if they are there and unreadable, cells would
        // silently lose their text, so the result is empty.
        if (!xml) return {};
        auto strings = xlsx_shared_strings(*xml, limit);
        if (!strings) return {};
        shared = std::move(*strings);
    }
    RowText rows(limit);
    std::int64_t inflated = 0;
    for (const QString& id : *ids) {
        const auto it = sheets.constFind(id);
        // Sheets whose relationship is not a worksheet were filtered out above and are skipped
        // here.
        if (it == sheets.cend()) continue;
        const qsizetype at = package.find(*it);
        if (at < 0) continue;
        // Worksheets are not checked before: a larger one is read up to the
        // part cap, which holds far more than the text limit.
        auto part = package.read(at, OOXML_PART_CAP, true);
        // Counted before the status is looked at, so failed reads also use up the budget for
        // inflated bytes.
        inflated += part.produced;
        if (part.status == ZipPackage::Status::Failed) continue;
        // Malformed XML discards the rows of earlier sheets as well, whereas a part that could not
        // be read is merely skipped.
        if (!xlsx_sheet_rows(part.bytes, shared, part.status == ZipPackage::Status::Cut, rows)) return {};
        if (rows.full() || inflated > OOXML_CHECK_TOTAL) break;
    }
    return cut_chars(rows.take(), limit);
}

}  // namespace plx_media::detail
