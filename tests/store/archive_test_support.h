/*
 * Gives each test its own directory and log and resets the archive module's shared state before
 * and after it. With the caches empty, a test starts from a cold module. The I/O counters are
 * running totals, so a test reads them before and after a call and compares the difference.
 */
#pragma once
// Shared set-up of the archive tests: a temp tree, a log capture, the member
// seam installed and every archive cache empty.

#include "store/archive.h"
#include "store/archive_detail.h"
#include "store/archive_fixtures.h"

#include "core/file_test_support.h"
#include "core/md5.h"
#include "support/temp_tree.h"

#include <QDir>

#include <gtest/gtest.h>

namespace plx_test {

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        plx_archive::install_member_access();
        plx_archive::detail::reset_caches_for_tests();
    }
    void TearDown() override {
        // A handler set by a test may capture that test's local objects, so it must not stay
        // installed for the next one.
        plx_archive::PROGRESS.clear();
        plx_archive::detail::reset_caches_for_tests();
    }

    QString put(const QString& name, const QByteArray& bytes) { return tree.write(name, bytes); }
    static QStringList names(const std::vector<plx_archive::MemberInfo>& members) {
        QStringList out;
        for (const auto& m : members) out << m.name;
        return out;
    }
    static int opens() { return plx_archive::detail::io_counters().archive_opens.load(); }
    static int stats() { return plx_archive::detail::io_counters().stats.load(); }
    static int probes() { return plx_archive::detail::io_counters().probe_reads.load(); }

    TempTree tree;
    LogCapture log;
};

}  // namespace plx_test
