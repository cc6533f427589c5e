// Feature code finds the window's hosts among its widget's ancestors, and the
// recording fakes stand in for the window there.

#include "support/widget_application.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/host/picker.h"
#include "ui/support/recording_hosts.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Each lookup climbs the parents until one has the wanted role. The label's direct parent is a
// picker, so the search for an asker has to pass over it to reach the outer one.
TEST(HostLookup, TheNearestAncestorServesAndTheSystemOtherwise) {
    plx_test::RecordingAsker asker;
    // Parenting gives the picker to the asker and the label to the picker, so both go when the
    // asker leaves the scope.
    auto* picker = new plx_test::RecordingPicker;   // a host nested inside another
    picker->setParent(&asker);
    auto* inner = new QLabel(picker);
    QLabel alone;

    EXPECT_EQ(&plx_ui::asker_of(inner), &asker);
    EXPECT_EQ(&plx_ui::picker_of(inner), picker);
    // A role with no host and no system fallback gives null, unlike the asker and the picker
    // below.
    EXPECT_EQ(plx_ui::host_of<plx_ui::ProtectionHost>(inner), nullptr);
    EXPECT_NE(dynamic_cast<plx_ui::BoxAsker*>(&plx_ui::asker_of(&alone)), nullptr);
    EXPECT_NE(dynamic_cast<plx_ui::NativePicker*>(&plx_ui::picker_of(nullptr)), nullptr);

    // One scripted answer serves one question. The second ask finds none left, yet is still
    // recorded.
    asker.answers = {QMessageBox::Yes};
    plx_ui::AskRequest request;
    request.title = QStringLiteral("Remove?");
    EXPECT_EQ(plx_ui::asker_of(inner).ask(inner, request), QMessageBox::Yes);
    EXPECT_EQ(plx_ui::asker_of(inner).ask(inner, request), QMessageBox::NoButton);   // nothing scripted: closed
    ASSERT_EQ(asker.asked.size(), 2u);
    EXPECT_EQ(asker.asked[0].title, QStringLiteral("Remove?"));

    picker->answers = {QStringLiteral("/photos")};
    EXPECT_EQ(plx_ui::picker_of(inner).pick_folder(inner, QStringLiteral("Add"), {}), QStringLiteral("/photos"));
    EXPECT_EQ(plx_ui::picker_of(inner).pick_save_file(inner, QStringLiteral("Save"), {}, {}), QString());
    EXPECT_EQ(picker->asked, QStringList({"folder: Add", "save: Save"}));
}
