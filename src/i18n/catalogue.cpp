/*
 * Parses the per-language JSON tables, prepares their texts once, and answers lookups by language
 * index. load_builtin reads the embedded files through parse_table, stores the results and then
 * calls finish, which has to run after the last table is in place because its labels may fall back
 * to English. From then on the lookups only read: a text missing in one language comes from the
 * English table, and failing that the key itself is shown. Problems in a file are collected and
 * logged, and whatever could be parsed stays in use.
 */
#include "i18n/catalogue.h"

#include "core/log.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <set>

// Qt resources in a static library need an explicit reference to be linked in;
// the macro declares a global function, so this sits outside every namespace.
static void init_table_resources() { Q_INIT_RESOURCE(tables); }

namespace plx_i18n {
namespace {

using Json = nlohmann::json;

QString qstr(const std::string& s) { return QString::fromStdString(s); }

bool is_name_start(QChar c) { return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter()); }
bool is_name_char(QChar c) { return is_name_start(c) || (c.unicode() < 128 && c.isDigit()); }

// Length of the field name starting at `at`, 0 when none starts there.
qsizetype name_length(const QString& text, qsizetype at) {
    if (at >= text.size() || !is_name_start(text[at])) return 0;
    qsizetype end = at + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    return end - at;
}

}  // namespace

// An index outside the text returns it unchanged, so callers may pass the position after the last
// character. A surrogate pair is taken as one character of two units, and the piece is upper-cased
// as a string because the result can grow: "ß" becomes "SS".
QString upper_char_at(const QString& text, qsizetype at, bool turkish) {
    if (at < 0 || at >= text.size()) return text;
    const qsizetype len = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    const QString one = text.mid(at, len);
    const QString upper = turkish && one == QLatin1String("i") ? QStringLiteral("\u0130") : one.toUpper();
    return text.left(at) + upper + text.mid(at + len);
}

QStringList field_names(const QString& text) {
    QStringList names;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('{')) continue;
        if (const qsizetype len = name_length(text, i + 1)) names.append(text.mid(i + 1, len));
    }
    return names;
}

// Copies the text from left to right, turning doubled braces into single ones. With n = 5,
// "{{{n}}}" gives "{", then "5", then "}". Inserted values are not scanned again, so braces inside
// them stay as they are.
std::optional<QString> fill_fields(const QString& text, Fields fields, const QString* n_value) {
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == QLatin1Char('}')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('}')) {
                out += c;
                i += 2;
                continue;
            }
            return std::nullopt;
        }
        if (c != QLatin1Char('{')) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('{')) {
            out += c;
            i += 2;
            continue;
        }
        const qsizetype len = name_length(text, i + 1);
        if (len == 0 || i + 1 + len >= text.size() || text[i + 1 + len] != QLatin1Char('}'))
            return std::nullopt;   // positional, specified or unclosed fields are not ours
        const QString name = text.mid(i + 1, len);
        const QString* value = nullptr;
        for (const Field& f : fields)
            if (name == QLatin1String(f.name.data(), qsizetype(f.name.size()))) {
                value = &f.value.text();
                break;
            }
        if (!value && n_value && name == QLatin1String("n")) value = n_value;
        if (!value) return std::nullopt;
        out += *value;
        i += len + 2;
    }
    return out;
}

// For the text "{n} files" the row "{n} file" passes and "one file" does not, since it drops n. A
// text without fields accepts any row.
bool one_row_keeps_count(const QString& base, const QString& one) {
    const QStringList in_one = field_names(one);
    for (const QString& name : field_names(base))
        if (!in_one.contains(name)) return false;
    return true;
}

TableLoad parse_table(const QByteArray& json, bool is_english) {
    TableLoad load;
    auto& problems = load.problems;
    std::vector<std::set<std::string>> seen;   // keys of each open object
    // Watches the keys as they are read, because the finished object holds a repeated key only
    // once. One set per open object lets the same key appear in different objects. The callback
    // returns true throughout, so it reports a duplicate but removes nothing.
    const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) seen.emplace_back();
        else if (event == Json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
        else if (event == Json::parse_event_t::key && !seen.empty() && parsed.is_string()) {
            if (!seen.back().insert(parsed.get<std::string>()).second)
                problems.append(QStringLiteral("duplicate key \"%1\"").arg(qstr(parsed.get<std::string>())));
        }
        return true;
    };
    // The false turns off exceptions: a syntax error gives a discarded value, tested next.
    Json doc = Json::parse(json.constData(), json.constData() + json.size(), watch, false);
    if (doc.is_discarded() || !doc.is_object()) {
        problems.append(QStringLiteral("not a JSON object"));
        return load;
    }
    auto& entries = load.table.entries;
    if (auto it = doc.find("texts"); it != doc.end() && it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            if (!value.is_string()) {
                problems.append(QStringLiteral("\"%1\" is not a text").arg(qstr(key)));
                continue;
            }
            const auto hash = key.find('#');
            if (hash == std::string::npos) {
                entries[key].text = qstr(value.get<std::string>());
                continue;
            }
            const std::string_view suffix = std::string_view(key).substr(hash + 1);
            const int form = suffix == "one" ? 0 : suffix == "few" ? 1 : suffix == "many" ? 2 : -1;
            if (form < 0) {
                problems.append(QStringLiteral("\"%1\" has an unknown plural suffix").arg(qstr(key)));
                continue;
            }
            // "file#few" goes to rows[1] of "file". The base text and its rows may come in either
            // order, as operator[] creates the entry on first sight.
            entries[key.substr(0, hash)].rows[std::size_t(form)] = qstr(value.get<std::string>());
        }
    } else {
        problems.append(QStringLiteral("no \"texts\" object"));
    }
    // A file without tooltips is accepted silently, unlike one without texts.
    if (auto it = doc.find("tooltips"); it != doc.end()) {
        if (is_english && it->is_array()) {
            for (const auto& value : *it)
                if (value.is_string()) load.table.tooltip_english.append(qstr(value.get<std::string>()));
                else problems.append(QStringLiteral("a tooltip that is not a text"));
        } else if (!is_english && it->is_object()) {
            for (const auto& [english, value] : it->items())
                if (value.is_string()) load.table.tooltips.insert(qstr(english), qstr(value.get<std::string>()));
                else problems.append(QStringLiteral("tooltip \"%1\" is not a text").arg(qstr(english)));
        } else {
            problems.append(QStringLiteral("\"tooltips\" has the wrong shape"));
        }
    }
    return load;
}

Catalogue::Catalogue() : tables_(LANGUAGES().size()) {}

// Copies the stretches between control fields and puts label(key) in place of each. "Press
// {ctl_go} now" with the label "Start" gives "Press Start now". A field that is never closed ends
// the loop and is copied as it stands.
QString name_controls(const QString& text, const std::function<QString(std::string_view)>& label) {
    if (!text.contains(CONTROL_FIELD)) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(CONTROL_FIELD, from);
        const qsizetype close = at < 0 ? -1 : text.indexOf(QLatin1Char('}'), at);
        if (close < 0) break;
        const QString key = text.mid(at + CONTROL_FIELD.size(), close - at - CONTROL_FIELD.size());
        out += QStringView(text).mid(from, at - from);
        out += label(key.toStdString());
        from = close + 1;
    }
    out += QStringView(text).mid(from);
    return out;
}

void Catalogue::finish() {
    for (std::size_t lang = 0; lang < tables_.size(); ++lang) {
        auto& entries = tables_[lang].entries;
        // Controls named by their key take the label the window shows in this
        // language; the labels themselves name no control.
        const auto label = [this, lang](std::string_view key) { return tr(int(lang), key); };
        for (auto& [key, entry] : entries) {
            entry.text = name_controls(entry.text, label);
            for (QString& row : entry.rows) row = name_controls(row, label);
        }
        // The part after the summary line's middle dot starts with a capital
        // wherever the language has cases.
        if (auto it = entries.find(std::string_view("group_meta")); it != entries.end()) {
            QString& text = it->second.text;
            const qsizetype dot = text.indexOf(QChar(0x00B7));
            if (dot >= 0) {
                qsizetype at = dot + 1;
                while (at < text.size() && text[at].isSpace()) ++at;
                text = upper_char_at(text, at, LANGUAGES()[lang].code == QLatin1String("tr"));
            }
        }
        // Runs after the control names are filled, as field_names would otherwise count a "ctl_"
        // name as a field and the "#one" row would have to repeat it.
        for (auto& [key, entry] : entries) {
            const QString& one = entry.rows[std::size_t(Form::One)];
            if (one.isEmpty()) continue;
            const QString base = entry.text.isEmpty() ? QString::fromStdString(key) : entry.text;
            entry.one_keeps_count = one_row_keeps_count(base, one);
        }
    }
}

// lang must be a valid index, as it is not checked. An empty text in the chosen language falls
// through to English, whose entry is returned whatever it holds; the key comes back when English
// has no such entry.
QString Catalogue::tr(int lang, std::string_view key) const {
    const auto& here = tables_[std::size_t(lang)].entries;
    if (auto it = here.find(key); it != here.end() && !it->second.text.isEmpty()) return it->second.text;
    const auto& en = tables_[ENGLISH].entries;
    if (auto it = en.find(key); it != en.end()) return it->second.text;
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

QString Catalogue::tr_n(int lang, std::string_view key, const Count& count, Fields fields) const {
    // The language that supplies the text also supplies its plural rows and rule.
    int source = lang;
    const auto& here = tables_[std::size_t(lang)].entries;
    const Entry* entry = nullptr;
    if (auto it = here.find(key); it != here.end() && !it->second.text.isEmpty()) {
        entry = &it->second;
    } else {
        // With a key missing in Russian, a count of 21 is judged by the English rule, which gives
        // no form, and keeps the English base text; the Russian rule would have picked "one".
        source = ENGLISH;
        const auto& en = tables_[ENGLISH].entries;
        if (auto e = en.find(key); e != en.end()) entry = &e->second;
    }
    QString chosen = entry ? entry->text : QString::fromUtf8(key.data(), qsizetype(key.size()));
    if (entry) {
        const std::string_view form = plural_form(LANGUAGES()[std::size_t(source)].code, count);
        const int f = form == "one" ? 0 : form == "few" ? 1 : form == "many" ? 2 : -1;
        if (f >= 0) {
            const QString& row = entry->rows[std::size_t(f)];
            // Some rules give "one" for counts other than 1, such as 21 in Russian. The "#one" row
            // is then used only if it shows every field of the text, so that a row saying "one
            // file" does not stand for 21.
            if (!row.isEmpty() && (f != 0 || count.is_one() || entry->one_keeps_count)) chosen = row;
        }
    }
    // The count serves a {n} that the caller did not supply. If a field has no value, the text is
    // returned with its braces rather than lost.
    const QString n_text = count.text();
    if (auto filled = fill_fields(chosen, fields, &n_text)) return *filled;
    return chosen;
}

QString Catalogue::trt(int lang, const QString& english) const {
    // The English wording is the key, so its control names are filled here.
    return name_controls(tables_[std::size_t(lang)].tooltips.value(english, english),
                         [this, lang](std::string_view key) { return tr(lang, key); });
}

Catalogue Catalogue::load_builtin() {
    // Has to come first: until the resource is registered, the ":/" paths below find no file.
    init_table_resources();
    Catalogue cat;
    const auto& languages = LANGUAGES();
    for (std::size_t lang = 0; lang < languages.size(); ++lang) {
        QFile file(QStringLiteral(":/i18n/tables/%1.json").arg(languages[lang].code));
        if (!file.exists()) continue;   // not translated yet: every lookup falls back to English
        if (!file.open(QIODevice::ReadOnly)) {
            PLX_ERROR("[i18n] cannot read the %1 table", languages[lang].code);
            continue;
        }
        TableLoad load = parse_table(file.readAll(), lang == ENGLISH);
        for (const QString& problem : load.problems)
            PLX_ERROR("[i18n] %1 table: %2", languages[lang].code, problem);
        cat.tables_[lang] = std::move(load.table);
    }
    cat.finish();
    return cat;
}

const Catalogue& catalogue() {
    // finish uses the member lookups, not the free ones that go through catalogue(), since
    // re-entering this initialisation would be undefined.
    static const Catalogue built = Catalogue::load_builtin();
    return built;
}

}  // namespace plx_i18n
