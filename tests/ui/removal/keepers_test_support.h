#pragma once
// A fake window for renaming and gathering over a sandbox (HOME and
// XDG_DATA_HOME inside it, so the bin is a temporary one): sets of real
// files shown as cards, protected paths, the gather's options answered,
// the warnings strip recorded, and undo through the real controller.

#include "core/models.h"
#include "i18n/i18n.h"
#include "ui/removal/gather.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/removal_test_support.h"
#include "ui/removal/renamer.h"
#include "ui/removal/road_test_support.h"
#include "ui/removal/undo_controller.h"
#include "ui/removal/undo_host.h"
#include "ui/results/result_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace plx_test {

struct Warning {
    QString text, action;
    std::function<void()> fire;
};

class SetsHost : public FakeRoadHost {
public:
    using FakeRoadHost::FakeRoadHost;
    QSet<QString> protected_paths;
    std::optional<std::pair<QString, QString>> options{{QStringLiteral("folder"), QStringLiteral("move")}};
    std::optional<bool> asked_all_archived;
    std::vector<Warning> warnings;
    bool away = false, scheduled = false, roots_lost = false;

    bool _path_is_protected(const QString& p) override { return protected_paths.contains(p); }
    std::optional<std::pair<QString, QString>> _ask_consolidate_options(bool all_archived) override {
        asked_all_archived = all_archived;
        return options;
    }
    void _show_warning(const QString& text, const QString& action, std::function<void()> fire) override {
        warnings.push_back({text, action, std::move(fire)});
    }
    bool _window_away() const override { return away; }
    bool _scheduled_scan_context() const override { return scheduled; }
    bool _scan_roots_lost() const override { return roots_lost; }
};

class KeepersFixture : public ::testing::Test {
public:
    RemovalSandbox sandbox;
    TempTree tree;
    plx_ui::ResultModel model;
    SetsHost host{model};
    FaultyActions actions;
    std::unique_ptr<plx_ui::RemovalRoad> road;
    plx_ui::PlainUndoHost undo_host;
    std::unique_ptr<plx_ui::UndoController> undo;

    void SetUp() override {
        plx_i18n::set_language("en");
        QDir().mkpath(sandbox.data_home());
        plx_ui::RoadSeams s;
        s.actions = &actions;
        s.repoint_ignored_pairs = [](const QHash<QString, QString>&) {};
        s.keep_awake = [](bool) { return true; };
        road = std::make_unique<plx_ui::RemovalRoad>(model, host, s);
        undo = std::make_unique<plx_ui::UndoController>(host.stacks, undo_host, nullptr, [] { return 1000.0; });
        host.folder_list = {tree.root()};
    }

    // A file of `size` bytes (its name repeated): sizes pick the keeper
    // under the fake window's "largest" rule.
    QString file(const QString& rel, int size) {
        QByteArray b = rel.toUtf8();
        while (b.size() < size) b += rel.toUtf8();
        return tree.write(rel, b.left(size));
    }

    // Plain sets of the given files, then the files without copies; all
    // are the scan's records, and the sets are shown as cards.
    void scan(const std::vector<QStringList>& sets, const QStringList& singles = {},
              const std::vector<std::pair<QString, QStringList>>& labelled = {}) {
        std::vector<plx_models::PhotoSet> out;
        auto infos = std::make_shared<plx_models::PhotoList>();
        for (const QStringList& paths : sets) {
            plx_models::PhotoList members;
            for (const QString& p : paths) {
                members.push_back(photo_of(p));
                infos->push_back(members.back());
            }
            out.push_back(plx_models::PhotoSet::plain(members));
        }
        for (const auto& [label, paths] : labelled) {
            plx_models::PhotoList members;
            for (const QString& p : paths) {
                members.push_back(photo_of(p));
                infos->push_back(members.back());
            }
            out.push_back(plx_models::PhotoSet::related(members, label));
        }
        for (const QString& p : singles) infos->push_back(photo_of(p));
        model.current_groups = plx_ui::make_set_list(std::move(out));
        model._dup_groups = model.current_groups;
        model.scanned_infos = infos;
        host.show_sets();
    }

    // Undoes every batch on the stack.
    void undo_all() {
        while (host.stacks.can_undo()) undo->undo_last();
    }
};

}  // namespace plx_test
