#pragma once
// Undo and redo on temporary trees: real removals through the per-file
// loop, then undo and redo through a controller whose window is the plain
// host, which records what it was told.

#include "ui/removal/removal_test_support.h"
#include "ui/removal/undo_controller.h"
#include "ui/removal/undo_host.h"
#include "ui/services/quarantine_index.h"

#include <gtest/gtest.h>

namespace plx_test {

class UndoFixture : public ::testing::Test {
protected:
    RemovalSandbox sandbox;
    TempTree tree;
    LogCapture log;
    FaultyActions actions;
    plx_ui::UndoStacks stacks;
    plx_ui::PlainUndoHost host;
    plx_ui::UndoController undo{stacks, host, &actions, [] { return 1000.0; }};

    void SetUp() override {
        plx_i18n::set_language("en");
        QDir().mkpath(sandbox.data_home());
    }

    // Removes the files by the route as the removal road would, pushes the
    // batch and remembers the files for the re-add.
    plx_ui::BatchPtr remove(const QStringList& files, Route route, const QString& keeper_or_dest = {}) {
        plx_ui::RemovalRequest req;
        plx_models::PhotoList infos;
        for (const QString& f : files) {
            req.cards.push_back(card_of(f));
            infos.push_back(photo_of(f));
        }
        std::vector<plx_models::PhotoSet> sets;
        if (route == Route::Link) {
            plx_models::PhotoList members{photo_of(keeper_or_dest)};
            members.insert(members.end(), infos.begin(), infos.end());
            sets.push_back(plx_models::PhotoSet::plain(members));
        }
        take_route(req, route, keeper_or_dest, sets);
        plx_ui::RemovalEnvironment env;
        env.actions = &actions;
        const plx_ui::RemovalOutcome out = plx_ui::_perform_removals(req, env);
        EXPECT_EQ(out.removed.size(), files.size()) << out.failures.join('\n').toStdString();
        undo._remember_for_readd(infos);
        stacks.redo_stack().clear();
        return stacks._push_undo(std::make_shared<plx_ui::DeleteBatch>(out.batch), 1.0);
    }

    QString trash_file(const QString& name) const { return sandbox.trash() + "/files/" + name; }
    QStringList toast_texts(const QString& kind) const {
        QStringList out;
        for (const auto& [k, text] : host.toasts)
            if (k == kind) out << text;
        return out;
    }
    static QStringList log_words(const QString& batch) {
        QStringList out;
        for (const plx_ui::LogRecord& r : log_records())
            if (r.batch == batch) out << r.action + " " + plx_const::base_name(r.path);
        return out;
    }
};

}  // namespace plx_test
