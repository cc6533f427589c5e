/*
 * Builds the HTML page from the exported sets: build_html_report asks html_drawn_sets which sets
 * to draw, turns them one by one into sections of member_card figures, then makes the notes, the
 * head with the key figures, and the foot. A hook that says stop ends the build with nothing,
 * whatever was built so far. Plain text is escaped where it enters the markup, while finished
 * fragments and data URIs go in as they are. The key figures count the whole export, even when
 * just the largest sets are drawn.
 */
#include "ui/automation/report_html.h"

#include "core/display_format.h"
#include "core/log_file.h"
#include "i18n/i18n.h"
#include "ui/automation/report_records.h"
#include "ui/results/keeper.h"
#include "ui/services/time_texts.h"
#include "ui/theme/colours.h"
#include "ui/theme/palette.h"

#include <QUrl>

#include <algorithm>
#include <numeric>

namespace plx_ui {

using plx_models::PhotoInfo;
using plx_models::PhotoPtr;
using plx_theme::Token;

namespace {

QString esc(QStringView text) { return html_escape(text); }
QString tr_esc(const char* key) { return esc(plx_i18n::tr(key)); }

// Replaces each {field} in the text: "Set {n}" with n as "3" gives "Set 3". The value goes in
// unescaped, so the caller escapes the finished sentence. Calls are chained for two fields, and
// the second also searches what the first put in, so a value must not hold a later field's
// placeholder.
QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(u'{' + field.toString() + u'}', value);
}

// The colour variables of one palette.
QString palette_vars(const plx_theme::Palette& p) {
    // Gives one custom property such as --bg:VALUE; which the sheet reads back through var(--bg).
    // A name changed here must change in the sheet too.
    const auto v = [&](const char* name, const QString& colour) {
        return QStringLiteral("--%1:%2;").arg(QLatin1String(name), colour);
    };
    // On screen dim and faint share one token; they part only in the print rules, which set #444
    // and #666.
    return v("bg", p[Token::bg]) + v("surface", p[Token::surface]) + v("card", p[Token::card]) +
           v("border", p[Token::border]) + v("text", p[Token::text]) + v("dim", p[Token::text_dim]) +
           v("faint", p[Token::text_dim]) + v("accent", p[Token::accent]) + v("accent2", p[Token::accent2]) +
           v("ok", plx_theme::semantic_ink(u"ok", p)) + v("warn", plx_theme::semantic_ink(u"warn", p));
}

// The order of the blocks carries the meaning. The dark palette is the default, the light one
// overrides it inside its media query, and the print rules come last because their :root has the
// same specificity and wins by position. Print leaves the accent, ok and warn colours as the
// palette in force sets them.
QString style_sheet() {
    return QStringLiteral(":root{") + palette_vars(plx_theme::make_dark()) +
           QStringLiteral("}\n@media (prefers-color-scheme: light){:root{") + palette_vars(plx_theme::make_light()) +
           QStringLiteral(
               "}}\n"
               "*{box-sizing:border-box}\n"
               "body{margin:0;background:var(--bg);color:var(--text);"
               "font:14px/1.45 system-ui,-apple-system,'Segoe UI',Roboto,'Noto Sans',sans-serif}\n"
               ".wrap{max-width:1180px;margin:0 auto;padding:28px 20px 40px}\n"
               ".brand{display:flex;align-items:center;gap:12px;margin-bottom:18px}\n"
               ".brand img,.logo{width:44px;height:44px;border-radius:12px}\n"
               ".logo{display:flex;align-items:center;justify-content:center;color:#fff;font-weight:700;"
               "font-size:22px;background:linear-gradient(135deg,var(--accent),var(--accent2))}\n"
               ".name{font-weight:700;font-size:17px}.tag{color:var(--dim);font-size:12.5px}\n"
               "h1{margin:0 0 4px;font-size:28px;background:linear-gradient(90deg,var(--accent),var(--accent2));"
               "-webkit-background-clip:text;background-clip:text;color:transparent}\n"
               ".gen{color:var(--dim);font-size:12.5px;margin-bottom:20px}\n"
               ".kpis{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:12px;margin-bottom:18px}\n"
               ".kpi{background:var(--surface);border:1px solid var(--border);border-radius:12px;padding:14px 16px}\n"
               ".kpi b{display:block;font-size:24px}.kpi span{color:var(--dim);font-size:11px;letter-spacing:.06em}\n"
               ".kpi.hi b{background:linear-gradient(90deg,var(--accent),var(--accent2));-webkit-background-clip:text;"
               "background-clip:text;color:transparent}\n"
               ".note{color:var(--warn);border:1px solid var(--warn);border-radius:10px;padding:8px 12px;margin:0 0 12px}\n"
               ".set{background:var(--surface);border:1px solid var(--border);border-radius:14px;padding:14px;"
               "margin:14px 0;break-inside:avoid;page-break-inside:avoid}\n"
               ".head{display:flex;align-items:center;gap:10px;margin-bottom:12px;flex-wrap:wrap}\n"
               ".head h2{margin:0;font-size:16px}.pill{border:1px solid var(--accent);color:var(--accent);"
               "border-radius:999px;padding:1px 9px;font-size:12px}\n"
               ".copies{color:var(--dim);font-size:12.5px}.save{margin-inline-start:auto;color:var(--ok);font-weight:600}\n"
               ".cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(168px,1fr));gap:10px}\n"
               "figure{margin:0;position:relative;background:var(--bg);border:1px solid var(--border);"
               "border-radius:10px;overflow:hidden;break-inside:avoid;page-break-inside:avoid;transition:transform .12s}\n"
               "figure:hover{transform:translateY(-2px)}\n"
               "figure.keep{outline:2px solid var(--ok);outline-offset:-2px}\n"
               "figure img,.nothumb{display:block;width:100%;height:128px;object-fit:cover}\n"
               ".nothumb{display:flex;align-items:center;justify-content:center;background:var(--card);"
               "color:var(--faint);font-size:12px}\n"
               ".badge{position:absolute;top:6px;inset-inline-end:6px;border-radius:6px;padding:1px 6px;"
               "font-size:10.5px;font-weight:700;color:#fff;background:rgba(0,0,0,.62)}\n"
               ".badge.k{background:var(--ok)}\n"
               "figcaption{padding:7px 9px}\n"
               ".fn{white-space:nowrap;overflow:hidden;text-overflow:ellipsis;font-size:12.5px}\n"
               ".meta{color:var(--dim);font-size:11.5px}\n"
               "footer{margin-top:26px;color:var(--dim);font-size:12px}\n"
               "a{color:var(--accent)}\n"
               "@media print{:root{--bg:#fff;--surface:#fff;--card:#f2f2f2;--text:#111;--dim:#444;--faint:#666;"
               "--border:#ccc}body{background:#fff;color:#111}figure:hover{transform:none}}\n");
}

// The label is put in capitals before it is escaped, so the capitals never touch the entities.
QString kpi(const QString& value, const char* label_key, bool highlight) {
    return QStringLiteral("<div class=\"kpi%1\"><b>%2</b><span>%3</span></div>\n")
        .arg(highlight ? QStringLiteral(" hi") : QString(), esc(value),
             esc(plx_i18n::upper_all(plx_i18n::tr(label_key))));
}

// The thumb text goes into the src attribute unescaped, so it must be empty or a URI without a
// double quote; empty draws the "no preview" tile instead. Without show_keeper the card has
// neither outline nor badge, whatever is_keeper says.
QString member_card(const PhotoInfo& m, bool show_keeper, bool is_keeper, const QString& thumb, double now_secs) {
    QString figure = show_keeper && is_keeper ? QStringLiteral("<figure class=\"keep\">") : QStringLiteral("<figure>");
    if (!thumb.isEmpty()) figure += QStringLiteral("<img loading=\"lazy\" alt=\"\" src=\"%1\">").arg(thumb);
    else figure += QStringLiteral("<div class=\"nothumb\">%1</div>").arg(tr_esc("rep_no_preview"));
    if (show_keeper) {
        figure += is_keeper ? QStringLiteral("<span class=\"badge k\">\u2713 %1</span>").arg(tr_esc("rep_keep"))
                            : QStringLiteral("<span class=\"badge\">%1</span>").arg(tr_esc("rep_dup"));
    }
    // For "a/b.jpg" the slash is at 1 and the name starts at 2, "b.jpg". A path without a slash is
    // its own name.
    const qsizetype slash = m.path.lastIndexOf(u'/');
    const QStringView name = slash < 0 ? QStringView(m.path) : QStringView(m.path).mid(slash + 1);
    const QString meta = QStringLiteral("%1\u00d7%2 \u00b7 %3 \u00b7 %4")
                             .arg(m.width)
                             .arg(m.height)
                             .arg(plx_const::human_size(m.size), plx_const::_fmt_age(m.mtime, now_secs));
    // The three texts go in with one arg() call. A file called "a%2.jpg" keeps its name that way;
    // with chained calls the %2 inside it would be taken for the next marker.
    figure += QStringLiteral("<figcaption><div class=\"fn\" title=\"%1\">%2</div><div class=\"meta\">%3</div>"
                             "</figcaption></figure>\n")
                  .arg(esc(m.path), esc(name), esc(meta));
    return figure;
}

}  // namespace

QString html_escape(QStringView text) {
    QString out = text.toString().toHtmlEscaped();
    // toHtmlEscaped() leaves the single quote alone. It is replaced last, because an earlier
    // replacement would have the & of &#x27; escaped again: "it's" becomes "it&#x27;s".
    return out.replace(u'\'', QStringLiteral("&#x27;"));
}

// Below or at the limit the list comes back in its own order; beyond it the order is by size.
// `truncated` is written in both cases and must not be null, and max_sets must not be negative.
std::vector<SetPtr> html_drawn_sets(const std::vector<SetPtr>& sets, const LinkReader& reader, bool* truncated,
                                    int max_sets) {
    *truncated = qsizetype(sets.size()) > max_sets;
    if (!*truncated) return sets;
    // The bytes are worked out once per set before sorting, since the comparison would otherwise
    // ask the reader again and again for the same set.
    std::vector<std::int64_t> bytes(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) bytes[i] = _group_reclaimable(*sets[i], reader);
    std::vector<std::size_t> order(sets.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Indices are sorted, not the sets, so bytes[] stays lined up with `sets`. With bytes 5, 9, 9,
    // 1 and a limit of 2, indices 1 and 2 are drawn in that order, because the stable sort keeps
    // equal sets as they came.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return bytes[a] > bytes[b]; });
    std::vector<SetPtr> drawn;
    drawn.reserve(std::size_t(max_sets));
    // Running to max_sets stays in range because a truncated list is longer than that.
    for (std::size_t i = 0; i < std::size_t(max_sets); ++i) drawn.push_back(sets[order[i]]);
    return drawn;
}

// `in.sets` must not be null and has to stay unchanged for the whole build, including while the
// hooks run, because it is held by reference.
std::optional<HtmlPage> build_html_report(const HtmlReportInputs& in, const HtmlBuildHooks& hooks) {
    const std::vector<SetPtr>& sets = *in.sets;
    bool truncated = false;
    const std::vector<SetPtr> drawn = html_drawn_sets(sets, in.link_reader, &truncated, in.max_sets);
    // Counted over the exported sets, not the drawn ones, so that this figure fits the number of
    // sets and the totals beside it.
    std::int64_t files = 0;
    for (const SetPtr& set : sets) files += std::int64_t(set->size());
    // Ages and the clock text share this one moment, in seconds with a fraction: 1500 ms is 1.5.
    const double now_secs = double(in.now.toMSecsSinceEpoch()) / 1000.0;

    // Each section is encoded as soon as it is built, so the end of the build
    // only joins bytes (the page's last stretch without an event turn).
    QByteArray body;
    // A starting size only: 5000 sets reserve 30,720,000 bytes, and the array still grows if the
    // thumbnails need more.
    body.reserve(qsizetype(drawn.size()) * 6144);   // about a page's bytes per set with its thumbnails
    int set_no = 0;
    for (const SetPtr& set : drawn) {
        // Called before the count goes up, so the first set reports 0 done.
        if (hooks.before_set && !hooks.before_set(set_no)) return std::nullopt;
        ++set_no;
        const PhotoPtr keeper = _pick_best(*set, in.rule);
        // The keeper is marked just in sets from which something may be removed. In the others, or
        // when no keeper was picked, the cards stay plain.
        const bool show_keeper = _group_is_removable(*set) && keeper;
        QString cards;
        int member_no = 0;
        for (const PhotoPtr& m : *set) {
            // Asks at members 9, 17, 25 and so on; a set of 20 asks twice. The first member is
            // left out because before_set has just run.
            if (++member_no % 8 == 1 && member_no > 1 && hooks.between_members && !hooks.between_members())
                return std::nullopt;
            const QString thumb = hooks.thumb_uri ? hooks.thumb_uri(m->path) : QString();
            cards += member_card(*m, show_keeper, m == keeper, thumb, now_secs);
        }
        const int copies = int(set->size());
        // Sets are numbered as drawn, so on a truncated page set 1 is the one with the most
        // reclaimable bytes, not the first of the export. The cards are finished markup and go in
        // unescaped, in the same arg() call as the other texts, so a % sign in a file name is not
        // read as a marker.
        body += plx_log::encode_escaped(QStringLiteral("<section class=\"set\"><div class=\"head\"><h2>%1</h2><span class=\"pill\">%2</span>"
                               "<span class=\"copies\">%3</span><span class=\"save\">\u2193 %4</span></div>\n"
                               "<div class=\"cards\">\n%5</div></section>\n")
                    .arg(esc(fill(plx_i18n::tr("rep_set"), u"n", plx_i18n::group_num(set_no))),
                         esc(_relationship_label(*set).first),
                         esc(plx_i18n::tr_n("rep_copies", copies, {{"n", plx_i18n::group_num(copies)}})),
                         esc(fill(plx_i18n::tr("rep_recoverable"), u"size",
                                  plx_const::human_size(_group_reclaimable(*set, in.link_reader)))),
                         cards));
    }

    QString notes;
    const auto note = [&notes](const QString& text) { notes += QStringLiteral("<p class=\"note\">%1</p>\n").arg(esc(text)); };
    if (truncated) {
        note(fill(fill(plx_i18n::tr("rep_truncated"), u"n", plx_i18n::group_num(in.max_sets)), u"total",
                  plx_i18n::group_num(qsizetype(sets.size()))));
    }
    // With 120 sets in the scan and 45 exported the note names 45 of 120. It can stand next to the
    // truncation note, since one is about filtering and the other about drawing.
    if (in.scan_sets > std::int64_t(sets.size())) {
        note(fill(fill(plx_i18n::tr("rep_scope_filtered"), u"n", plx_i18n::group_num(qsizetype(sets.size()))),
                  u"total", plx_i18n::group_num(in.scan_sets)));
    }
    if (in.partial_scan) note(plx_i18n::tr("pill_partial"));

    const QString product = REPORT_PRODUCT.toString();
    // The brand URI goes in unescaped, like the thumbnails; without one the tile shows the first
    // letter of the product.
    const QString brand = in.brand_uri.isEmpty()
                              ? QStringLiteral("<div class=\"logo\">%1</div>").arg(esc(product.left(1)))
                              : QStringLiteral("<img src=\"%1\" alt=\"%2\">").arg(in.brand_uri, esc(product));
    const QString when = _ui_locale().toString(in.now.toLocalTime().date(), QStringLiteral("dd MMM yyyy")) +
                         QStringLiteral(" \u00b7 ") + _clock_text(plx_json::Value(now_secs));
    const QString lang = plx_i18n::current_language().isEmpty() ? QStringLiteral("en") : plx_i18n::current_language();
    // The host is just the visible text at the end of the foot; the link itself carries the full
    // address.
    const QString host = QUrl(in.site).host();

    QString page;
    // The dir attribute also steers the layout: the sheet places the badge and the recoverable
    // size with inline-start and inline-end, so both change sides in a right-to-left language.
    page += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\" dir=\"%2\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                           "<title>%3</title>\n<style>\n")
                .arg(esc(lang), plx_i18n::is_rtl() ? QStringLiteral("rtl") : QStringLiteral("ltr"),
                     esc(product + QStringLiteral(" \u2014 ") + plx_i18n::tr("rep_title")));
    page += style_sheet();
    page += QStringLiteral("</style>\n</head>\n<body>\n<div class=\"wrap\">\n<header>\n<div class=\"brand\">%1<div>"
                           "<div class=\"name\">%2</div><div class=\"tag\">%3</div></div></div>\n"
                           "<h1>%4</h1>\n<div class=\"gen\">%5</div>\n</header>\n")
                .arg(brand, esc(product), tr_esc("rep_tagline"), tr_esc("rep_title"),
                     esc(fill(plx_i18n::tr("rep_generated"), u"when", when)));
    page += QStringLiteral("<div class=\"kpis\">\n");
    page += kpi(plx_const::human_size(in.totals.bytes), "rep_kpi_space", true);
    page += kpi(plx_i18n::group_num(qsizetype(sets.size())), "rep_kpi_sets", false);
    page += kpi(plx_i18n::group_num(in.totals.extras), "rep_kpi_extra", false);
    page += kpi(plx_i18n::group_num(files), "rep_kpi_files", false);
    page += QStringLiteral("</div>\n");
    page += notes;
    const QByteArray head = plx_log::encode_escaped(page);
    const QByteArray foot = plx_log::encode_escaped(
        QStringLiteral("<footer>%1 <a href=\"%2\">%3</a> \u00b7 %4</footer>\n</div>\n</body>\n</html>\n")
            .arg(tr_esc("rep_generated_by"), esc(in.site), esc(product), esc(host)));
    // The body is moved out, and head and foot share their bytes by reference count, so no part of
    // the page is copied here.
    return HtmlPage{head, std::move(body), foot};
}

}  // namespace plx_ui
