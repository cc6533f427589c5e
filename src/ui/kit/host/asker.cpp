#include "ui/kit/host/asker.h"

#include "ui/kit/host/host_lookup.h"
#include "ui/kit/modal.h"

#include <QAbstractButton>

namespace plx_ui {

QMessageBox::StandardButton BoxAsker::ask(QWidget* parent, const AskRequest& request) {
    auto* box = new QMessageBox(request.icon, request.title, request.text, request.buttons, parent);
    box->setTextFormat(Qt::PlainText);
    if (!request.informative.isEmpty()) box->setInformativeText(request.informative);
    if (request.default_button != QMessageBox::NoButton) box->setDefaultButton(request.default_button);
    for (const auto& [button, text] : request.button_texts)
        if (QAbstractButton* b = box->button(button)) b->setText(text);
    const int answer = _exec_dialog(box);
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
