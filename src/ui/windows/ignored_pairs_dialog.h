#pragma once
// The manager of the pairs the user marked "not duplicates": newest first,
// filtered by a literal part of a path, and released one by one or by the
// selection. It reads and changes the ignored-pairs store only through the
// store's own operations, on the GUI thread (at most 2,000 rows and 40 pair
// thumbnails per reload). Outcomes go to the parent window's toast.

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace plx_ui {

class IgnoredPairsDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 3> COLS = {"col_pair", "col_when", "col_back"};
    static constexpr int BACK = 2;
    static constexpr int MAX_THUMBS = 40;
    static constexpr int THUMB_W = 40;
    static constexpr int THUMB_H = 30;
    static constexpr int SEARCH_DEBOUNCE_MS = 150;

    explicit IgnoredPairsDialog(QWidget* parent = nullptr);

    void done(int code) override;

    QLineEdit* filter_field() const { return filter_; }
    QTableWidget* table() const { return table_; }
    QLabel* empty_note() const { return empty_; }
    QLabel* count_label() const { return count_; }
    QPushButton* unignore_button() const { return unignore_; }
    QTimer* debounce_timer() const { return debounce_; }
    int reloads() const { return reloads_; }

    void _reload();
    void _on_cell(int row, int column);
    void _unignore();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using Pair = std::pair<QString, QString>;
    void _add_row(const QString& a, const QString& b, std::optional<qint64> ts, bool thumbs);
    void _update_count(int shown);
    void _remove(const std::vector<Pair>& pairs);
    void _stop_debounce();

    QLineEdit* filter_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* unignore_ = nullptr;
    QTimer* debounce_ = nullptr;
    bool unreadable_ = false;
    int reloads_ = 0;
};

// A side's shown name: its file name, followed by "  (folder)" when the
// other side has the same file name.
QString _side(const QString& self, const QString& other);

// Both sides' card thumbnails side by side on a transparent 86 × 30 picture;
// nothing when neither side gave a usable image.
std::optional<QPixmap> _pair_pixmap(const QString& a, const QString& b);

}  // namespace plx_ui
