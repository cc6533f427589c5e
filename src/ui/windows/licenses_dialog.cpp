/*
 * Builds the licences window from the inside out: the notices text is read from disk, rendered
 * together with the component table into one HTML string, and shown in a text browser. The
 * constructor runs this chain once, so the page keeps the language and palette colours it was
 * opened with. Translated texts, component fields and the notices pass through the escaping helper
 * before they meet the markup.
 */
#include "ui/windows/licenses_dialog.h"

#include "core/version.h"
#include "i18n/i18n.h"
#include "ui/kit/open_feedback.h"
#include "ui/services/components_table.h"
#include "ui/services/desktop_open.h"
#include "ui/theme/colours.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

// "&", "<" and ">" as entities: every text that enters the page.
QString esc(QStringView text) {
    QString out;
    // A lower bound only: the text grows past it when a character becomes an entity.
    out.reserve(text.size());
    // One pass over the source, so the ampersand that starts an entity just written is not escaped
    // a second time.
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<')) out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>')) out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}

}  // namespace

// Tries the folders in order, and the first one that holds the file decides: if it cannot be
// opened or read there, the result is empty and later folders are not tried.
QString _read_notices_file(const QString& folder) {
    const QStringList folders = folder.isEmpty() ? program_data_folders() : QStringList{folder};
    for (const QString& dir : folders) {
        QFile file(QDir(dir).filePath(THIRD_PARTY_NOTICES_FILE.toString()));
        if (!file.exists()) continue;
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        // readAll reports no failure itself and may return just a part, so the error state is
        // checked to keep a cut-off text off the page.
        if (file.error() != QFileDevice::NoError) return {};
        QStringDecoder utf8(QStringDecoder::Utf8);   // undecodable bytes become U+FFFD
        return utf8.decode(bytes);
    }
    return {};
}

QString licenses_html(const QString& notices) {
    const QString text = _pal(plx_theme::Token::text);
    const QString dim = _pal(plx_theme::Token::text_dim);
    const QString accent = _pal(plx_theme::Token::accent);
    QString html;
    html += QStringLiteral("<h3 style=\"margin:0 0 4px 0;\">%1 %2</h3>")
                .arg(esc(plx_i18n::tr("app_full_name")), esc(QString::fromLatin1(plx_const::APP_VERSION)));
    html += QStringLiteral("<p style=\"color:%1; margin-bottom:10px;\">%2</p>").arg(text, esc(plx_i18n::tr("licenses_intro")));
    html += QStringLiteral("<table style=\"border-collapse:collapse; font-size:12px;\">");
    for (const ThirdPartyComponent& row : THIRD_PARTY_LICENSES) {
        const QString address = esc(row.address);
        html += QStringLiteral(
                    "<tr><td valign=\"top\" style=\"padding:3px 12px 3px 0;\"><b>%1</b><br>"
                    "<span style=\"color:%2;\">%3</span></td>"
                    "<td valign=\"top\" style=\"padding:3px 12px; white-space:nowrap;\">%4</td></tr>")
                    .arg(esc(row.component), dim, esc(row.role), esc(row.licence));
        // %1 stands twice here: the address is both the link's target and its visible text.
        html += QStringLiteral(
                    "<tr><td colspan=\"2\" style=\"padding-bottom:6px;\">"
                    "<a href=\"%1\" style=\"color:%2;\">%1</a></td></tr>")
                    .arg(address, accent);
    }
    html += QStringLiteral("</table>");
    // An empty text covers a missing and an unreadable file alike; the page then ends after the
    // table, without rule or heading.
    if (!notices.isEmpty()) {
        html += QStringLiteral("<hr><h4 style=\"margin:12px 0 4px 0;\">%1</h4>").arg(esc(plx_i18n::tr("licenses_full")));
        // Both places are filled by one arg call, so a %1 or %2 that occurs in the notices stays
        // as written. Chained calls would replace it.
        html += QStringLiteral("<pre style=\"white-space:pre-wrap; font-size:11px; color:%1;\">%2</pre>")
                    .arg(text, esc(notices));
    }
    return html;
}

LicensesDialog::LicensesDialog(QWidget* parent, const QString& notices_folder) : QDialog(parent) {
    setWindowTitle(plx_i18n::tr("licenses_title"));
    setMinimumSize(600, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(10);

    browser_ = new QTextBrowser(this);
    // Links go to the system's browser through the program's opener, and the
    // page stays where it is.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { open_web_url(url, this); });
    browser_->setHtml(licenses_html(_read_notices_file(notices_folder)));
    column->addWidget(browser_, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(plx_i18n::tr("close"), this);
    close->setObjectName(QStringLiteral("Ghost"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    column->addLayout(row);
}

}  // namespace plx_ui
