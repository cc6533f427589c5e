#include "ui/kit/host/asker.h"

#include "i18n/i18n.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/modal.h"

#include <QAbstractButton>
#include <QLabel>

namespace plx_ui {

void _word_standard_buttons(QMessageBox* box) {
    // Qt words its standard buttons in English whatever the language: the
    // ones our boxes use take the catalogue's words.
    const std::pair<QMessageBox::StandardButton, const char*> own[] = {{QMessageBox::Ok, "ok"},
                                                                        {QMessageBox::Cancel, "cancel"},
                                                                        {QMessageBox::Close, "close"},
                                                                        {QMessageBox::Yes, "yes"},
                                                                        {QMessageBox::No, "no"}};
    for (const auto& [button, key] : own)
        if (QAbstractButton* b = box->button(button)) b->setText(plx_i18n::tr(key));
}

QMessageBox* BoxAsker::make_box(QWidget* parent, const AskRequest& request) {
    auto* box = new QMessageBox(request.icon, request.title, request.text, request.buttons, parent);
    box->setTextFormat(Qt::PlainText);
    if (!request.informative.isEmpty()) box->setInformativeText(request.informative);
    // QMessageBox makes both texts' labels open the links they show, and the
    // informative one takes its text as rich text when it looks like it:
    // both may hold a file name, so both are plain and open nothing.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        const QString name = label->objectName();
        if (name != u"qt_msgbox_label" && name != u"qt_msgbox_informativelabel") continue;
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse &
                                       ~Qt::LinksAccessibleByKeyboard);
    }
    if (request.default_button != QMessageBox::NoButton) box->setDefaultButton(request.default_button);
    _word_standard_buttons(box);
    for (const auto& [button, text] : request.button_texts)
        if (QAbstractButton* b = box->button(button)) b->setText(text);
    return box;
}

QMessageBox::StandardButton BoxAsker::ask(QWidget* parent, const AskRequest& request) {
    const int answer = _exec_dialog(make_box(parent, request));
    // exec answers the standard button for a box built with standard buttons.
    return request.buttons.testFlag(QMessageBox::StandardButton(answer)) ? QMessageBox::StandardButton(answer)
                                                                           : QMessageBox::NoButton;
}

Asker& asker_of(QWidget* widget) {
    static BoxAsker fallback;
    if (Asker* host = host_of<Asker>(widget)) return *host;
    return fallback;
}

}  // namespace plx_ui
