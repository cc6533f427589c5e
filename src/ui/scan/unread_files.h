#pragma once
// The files a scan could not read: the reason texts the window shows for
// the worker's register of failures, and the dialog that lists the named
// ones. GUI thread only.

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class QLabel;
class QTableWidget;

namespace plx_ui {

// Reason code -> count text key and the word the dialog shows.
struct UnreadReason {
    std::u16string_view reason;
    const char* count_key;
    const char* word_key;
};
inline constexpr std::array<UnreadReason, 3> UNREAD_REASONS = {{
    {u"locked", "rw_why_locked", "rw_word_locked"},
    {u"broken", "rw_why_broken", "rw_word_broken"},
    {u"gone", "rw_why_gone", "rw_word_gone"},
}};

using UnreadPairs = std::vector<std::pair<QString, std::int64_t>>;
using UnreadRows = std::vector<std::pair<QString, QString>>;   // (path, reason) as the worker keeps them

// The count texts of the known reasons, in the summary's order, joined by
// "  ·  "; reasons the table does not know are left out.
QString _unread_reason_line(const UnreadPairs& pairs);
// The dialog's word for a reason; the code itself when it has none.
QString _unread_word(const QString& reason);

class UnreadFilesDialog final : public QDialog {
public:
    static constexpr std::array<const char*, 3> COLS = {"rw_col_reason", "rw_col_file", "rw_col_folder"};

    // `cap` is the most rows the worker names.
    UnreadFilesDialog(UnreadRows rows, std::int64_t total, QWidget* parent = nullptr, int cap = 500);

    // One line per row in the worker's order: the reason code, a tab, the
    // path; made safe for the clipboard.
    QString copy_text() const;
    void copy_list() const;

    QLabel* head() const { return head_; }
    QTableWidget* table() const { return table_; }
    // The capped or unnamed note; null when every file is named.
    QLabel* note() const { return note_; }

private:
    UnreadRows rows_;
    QLabel* head_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace plx_ui
