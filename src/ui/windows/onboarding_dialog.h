#pragma once
// The three-page welcome tour: scanning a folder, tuning the match strength,
// reviewing and removing safely (with the list of what the program handles).
// Its one call out is page 1's button, the window's folder picker (through
// FolderPickHost on the parent). No signals, no result. GUI thread.

#include <QDialog>

#include <QString>

#include <array>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace plx_ui {

// The text keys of the feature chips of the last page, in order.
inline constexpr std::array<const char*, 8> ONBOARDING_FEATURES = {
    "photos",         "videos",          "audio",          "documents",
    "ob_feat_delete", "ob_feat_saveout", "ob_feat_export", "ob_feat_savescan",
};

// The labels the window shows on the controls the tour names, by the field
// the tour's texts hold them in ({add}, {scan}, …): the tour reads them from
// the same texts, so the two never name a control differently.
std::vector<std::pair<QString, QString>> tour_control_labels();
// A page's text with those fields filled in (rich text).
QString tour_body(const char* key);

class OnboardingDialog final : public QDialog {
    Q_OBJECT
public:
    explicit OnboardingDialog(QWidget* main = nullptr);

    int page() const { return page_; }
    QStackedWidget* stack() const { return stack_; }
    QLabel* dots() const { return dots_; }
    QPushButton* skip_button() const { return skip_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* choose_button() const { return choose_; }
    // The chips of the feature list, in order.
    const std::vector<QLabel*>& chips() const { return chips_; }
    // The title label of each page.
    const std::vector<QLabel*>& titles() const { return titles_; }

    void go_back();
    void go_next();

private:
    QWidget* build_page(int index);
    void update_chrome();

    QWidget* main_;
    int page_ = 0;
    QStackedWidget* stack_ = nullptr;
    QLabel* dots_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* choose_ = nullptr;
    std::vector<QLabel*> chips_;
    std::vector<QLabel*> titles_;
};

}  // namespace plx_ui
