#pragma once
// The DbError an action throws; a test failure when it throws none.

#include "store/sqlite.h"

#include <gtest/gtest.h>

#include <functional>

namespace plx_test {

inline plx_store::DbError db_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const plx_store::DbError& e) {
        return e;
    }
    ADD_FAILURE() << "no DbError thrown";
    return plx_store::DbError(0, {});
}

}  // namespace plx_test
