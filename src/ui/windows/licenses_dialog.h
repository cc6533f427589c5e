#pragma once
// The open-source notices: the components this build is made of with their
// licences, web pages and roles, then the full licence texts of the notices
// file shipped beside the program. Reads one file, writes nothing. GUI thread.

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace plx_ui {

// The whole text of the notices file in `folder` (the program's folder when
// empty), read as UTF-8 with undecodable bytes replaced; the empty text when
// it is missing or cannot be read.
QString _read_notices_file(const QString& folder = {});

// The window's page: heading, intro, one table row pair per component and,
// when `notices` is not empty, the licence texts; every text escaped.
QString licenses_html(const QString& notices);

class LicensesDialog final : public QDialog {
    Q_OBJECT
public:
    // `notices_folder`: where the notices file is looked for (the program's
    // folder when empty).
    explicit LicensesDialog(QWidget* parent = nullptr, const QString& notices_folder = {});
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
};

}  // namespace plx_ui
